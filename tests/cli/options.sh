#!/bin/sh
# Command-line handling of kelv: usage errors exit 2 with a message, --help
# and --version exit 0. Usage: sh options.sh BIN_DIR
set -u
KELV="$1/kelv"
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT
failures=0

# expect STATUS PATTERN(stdout+stderr) ARGS...
expect() {
  want=$1; pattern=$2; shift 2
  "$KELV" "$@" >"$WORK/out" 2>&1
  got=$?
  if [ "$got" -ne "$want" ]; then
    echo "FAIL kelv $*: exit $got, expected $want"; cat "$WORK/out"; failures=$((failures + 1))
  elif ! grep -q -- "$pattern" "$WORK/out"; then
    echo "FAIL kelv $*: output lacks '$pattern'"; cat "$WORK/out"; failures=$((failures + 1))
  else
    echo "ok   kelv $*"
  fi
}

mkdir "$WORK/game"
expect 2 "unknown option '--bogus'" --headless --bogus "$WORK/game"
expect 2 "does not exist" --headless "$WORK/no-such-game"
expect 2 "does not exist" --headless "$WORK/game/missing"
expect 2 "bad value '256' for --key-zat" --headless --key-zat 256 "$WORK/game"
expect 2 "bad value 'x' for --scale" --scale x "$WORK/game"
expect 2 "option --dump needs a value" --headless --dump
expect 2 "more than one game directory" --headless "$WORK/game" "$WORK/game"
expect 2 "cannot read the input file" --headless --input "$WORK/none.txt" "$WORK/game"
printf '*define\ngame\n*start\nend\n' > "$WORK/game/0.txt"
expect 0 "kelv: save directory $WORK/saves" --headless --verbose --save-dir "$WORK/saves" "$WORK/game"
expect 0 "Usage: kelv" --help
expect 0 "^kelv [0-9]" --version

if [ "$failures" -ne 0 ]; then
  echo "$failures failed"
  exit 1
fi
