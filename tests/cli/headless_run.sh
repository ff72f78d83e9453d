#!/bin/sh
# A headless run to its end: the input is used up at an input wait, the run
# ends with status 0 and reason input-exhausted and writes the dump; a
# malformed input file is a usage error naming its line. Usage: sh
# headless_run.sh BIN_DIR
set -u
KELV="$1/kelv"
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT
failures=0
fail() { echo "FAIL $*"; failures=$((failures + 1)); }

mkdir "$WORK/game"
# A game that waits for a click once it is started.
printf '*define\ngame\n*start\nclick\nend\n' > "$WORK/game/0.txt"

"$KELV" --headless --dump "$WORK/dump.json" "$WORK/game" 2>"$WORK/err"
status=$?
[ "$status" -eq 0 ] || { fail "headless run: exit $status"; cat "$WORK/err"; }
python3 - "$WORK/dump.json" <<'PY' || fail "dump contents"
import json, re, sys
d = json.load(open(sys.argv[1], encoding="utf-8"))
assert d["exit"]["reason"] == "input-exhausted", d["exit"]
assert d["exit"]["status"] == 0, d["exit"]
assert isinstance(d["virtual_ms"], int) and d["virtual_ms"] >= 0, d["virtual_ms"]
s = d["screen"]
assert (s["width"], s["height"]) == (640, 480), s
assert re.fullmatch(r"[0-9a-f]{64}", s["sha256"]), s
print("ok   dump:", d["exit"]["reason"], d["virtual_ms"], s["sha256"][:16])
PY

printf 'click\n\nwheel sideways\n' > "$WORK/bad.txt"
"$KELV" --headless --input "$WORK/bad.txt" --dump "$WORK/dump2.json" "$WORK/game" 2>"$WORK/err"
status=$?
[ "$status" -eq 2 ] || fail "malformed input: exit $status, expected 2"
grep -q "bad.txt:3: expected: wheel up|down" "$WORK/err" || { fail "malformed input: message"; cat "$WORK/err"; }
[ "$status" -eq 2 ] && echo "ok   malformed input line: $(cat "$WORK/err")"

if [ "$failures" -ne 0 ]; then
  echo "$failures failed"
  exit 1
fi
