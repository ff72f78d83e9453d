#!/bin/sh
# The demo's pictures are the output of its generator: drawing them again
# gives the committed files byte for byte, and every picture the script names
# exists. Usage: sh demo_pictures.sh BIN_DIR (the binary is not needed).
set -u
HERE=$(cd "$(dirname "$0")/../.." && pwd)
DEMO="$HERE/examples/demo"
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT
failures=0

python3 "$DEMO/make_pictures.py" "$WORK" >/dev/null || { echo "FAIL the generator did not run"; exit 1; }
for f in "$WORK"/*; do
  name=$(basename "$f")
  if ! cmp -s "$f" "$DEMO/$name"; then
    echo "FAIL $name differs from the generator's output (run examples/demo/make_pictures.py)"
    failures=$((failures + 1))
  fi
done
# Names of pictures in the script (GBK; the names themselves are ASCII).
for name in $(grep -a -o '[A-Za-z0-9_]*\.\(png\|bmp\)' "$DEMO/0.txt" | sort -u); do
  [ -f "$DEMO/$name" ] || { echo "FAIL the script names $name, which is missing"; failures=$((failures + 1)); }
done
[ "$failures" -eq 0 ] && echo "ok demo pictures" || exit 1
