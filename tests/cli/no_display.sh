#!/bin/sh
# Without a display a window run ends at once with a message that points to
# --headless, instead of playing in a window nobody can see. Usage: sh
# no_display.sh BIN_DIR
set -u
KELV="$1/kelv"
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT
mkdir "$WORK/game"
printf '*define\ngame\n*start\nclick\nend\n' > "$WORK/game/0.txt"
env -u DISPLAY -u WAYLAND_DISPLAY -u SDL_VIDEODRIVER XDG_RUNTIME_DIR="$WORK" \
  timeout 20 "$KELV" "$WORK/game" >"$WORK/out" 2>"$WORK/err"
status=$?
if [ "$status" -eq 0 ] || [ "$status" -eq 124 ]; then
  echo "FAIL a window run without a display: exit $status"; cat "$WORK/err"; exit 1
fi
grep -q -- "--headless" "$WORK/err" || { echo "FAIL the message does not point to --headless"; cat "$WORK/err"; exit 1; }
echo "ok no display"
