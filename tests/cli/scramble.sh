#!/bin/sh
# kelv-scramble: --help, make and undo round trip, other keys, usage errors,
# and the scrambled fixtures of the script game tests are what it makes.
# Usage: sh scramble.sh BIN_DIR
set -u
TOOL="$1/kelv-scramble"
DATA="$(cd "$(dirname "$0")/../games/script/data" && pwd)"
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT
failures=0
fail() { echo "FAIL $*"; failures=$((failures + 1)); }

"$TOOL" --help | grep -q "make|undo zat|dat IN OUT" || fail "--help"

for pair in "zat zat-plain.txt kvscene.zat" "zat zat-crlf-plain.txt crlf.zat" \
            "dat dat-plain.txt kvscene.dat" "dat np01-plain.txt 01.np"; do
  set -- $pair
  "$TOOL" make "$1" "$DATA/$2" "$WORK/out" || fail "make $1 $2"
  cmp -s "$WORK/out" "$DATA/$3" || fail "make $1 $2 differs from the fixture $3"
  "$TOOL" undo "$1" "$DATA/$3" "$WORK/back" || fail "undo $1 $3"
  cmp -s "$WORK/back" "$DATA/$2" || fail "undo $1 $3 does not give $2 back"
done
"$TOOL" --key-zat 0x33 make zat "$DATA/zat-key33-plain.txt" "$WORK/k33" && cmp -s "$WORK/k33" "$DATA/key33.zat" \
  || fail "--key-zat 0x33"
# The two forms use different keys.
"$TOOL" make zat "$DATA/zat-plain.txt" "$WORK/z" && "$TOOL" make dat "$DATA/zat-plain.txt" "$WORK/d" &&
  ! cmp -s "$WORK/z" "$WORK/d" || fail "zat and dat keys are the same"

"$TOOL" make zip a b 2>/dev/null; [ $? -eq 2 ] || fail "unknown form: exit status"
"$TOOL" --key-dat 300 make dat a b 2>/dev/null; [ $? -eq 2 ] || fail "key out of range: exit status"
"$TOOL" make zat "$WORK/missing" "$WORK/x" 2>/dev/null; [ $? -eq 1 ] || fail "missing input: exit status"

if [ "$failures" -ne 0 ]; then
  echo "$failures failed"
  exit 1
fi
echo "ok   kelv-scramble"
