#!/bin/sh
# The game-test runner: it works with a relative --bin-dir (as the README
# gives it), passes a case whose expectations hold and fails one whose
# expectations do not. Usage: sh game_runner.sh BIN_DIR
set -u
RUNNER="$(cd "$(dirname "$0")/../.." && pwd)/scripts/run-game-tests"
BIN="$(cd "$1" && pwd)"
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT
failures=0
fail() { echo "FAIL $*"; failures=$((failures + 1)); }

cat > "$WORK/ok.test" <<'T'
--- file 0.txt
*define
game
*start
click
end
--- input
click
--- expect reason end
T
cat > "$WORK/wrong.test" <<'T'
--- file 0.txt
*define
game
*start
click
end
--- expect reason end
T

cd "$(dirname "$BIN")" || exit 1
rel="$(basename "$BIN")"
python3 "$RUNNER" --bin-dir "$rel" "$WORK/ok.test" >"$WORK/out" 2>&1 \
  || { fail "relative --bin-dir: a passing case failed"; cat "$WORK/out"; }
python3 "$RUNNER" --bin-dir "$rel" "$WORK/wrong.test" >"$WORK/out" 2>&1 \
  && fail "a case expecting the wrong exit reason passed"
grep -q "exit reason 'input-exhausted', expected 'end'" "$WORK/out" \
  || { fail "the failing case does not say why"; cat "$WORK/out"; }

if [ "$failures" -ne 0 ]; then
  echo "$failures failed"
  exit 1
fi
echo "ok   game runner"
