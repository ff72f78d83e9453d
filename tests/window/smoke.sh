#!/bin/sh
# Window smoke test of the SDL backend, under Xvfb.
#
#   sh tests/window/smoke.sh BIN_DIR
#
# kelv_window_probe opens the window at --scale 2 with a known picture. The
# test checks that the renderer's read-back equals the front buffer pixel for
# pixel, that an X-level screenshot (xwd) shows the same picture, that real X
# clicks, wheel steps and keys (xdotool) arrive as engine events at the right
# game pixels, that the menu bar opens and posts its commands, that F11 and
# Alt+Enter post the full-screen commands and the letterbox is laid out, and
# that a message box answers from the keyboard without letting input through
# to the game. Exit status 77 (skipped) when there is no Xvfb or xdotool.
# Screenshots are left in BIN_DIR/window-smoke/ for a person to look at.
set -u
bin=$(cd "${1:?usage: smoke.sh BIN_DIR}" && pwd)
here=$(cd "$(dirname "$0")" && pwd)

if [ "${KELV_SMOKE_INSIDE:-}" != 1 ]; then
  for tool in xvfb-run xdotool xwd python3; do
    if ! command -v "$tool" >/dev/null 2>&1; then
      echo "SKIP: $tool is not installed (the window test needs xvfb, xdotool, x11-apps, python3)"
      exit 77
    fi
  done
  # xvfb-run -a can lose a race for a display number with another X server
  # starting at the same moment; that is retried, nothing else is.
  err=$(mktemp)
  for attempt in 1 2 3; do
    KELV_SMOKE_INSIDE=1 xvfb-run -a -s "-screen 0 1280x1024x24" sh "$0" "$bin" 2>"$err"
    status=$?
    cat "$err" >&2
    grep -q "Xvfb failed to start" "$err" || break
    sleep "$attempt"
  done
  rm -f "$err"
  exit "$status"
fi

probe="$bin/kelv_window_probe"
tool="$here/xwd_tool.py"
shots="$bin/window-smoke"
rm -rf "$shots"
mkdir -p "$shots"
out=""
fail=0
seen=0
pid=""

finish() {
  if [ -n "$pid" ] && kill -0 "$pid" 2>/dev/null; then kill "$pid"; fi
  [ -n "$pid" ] && wait "$pid" 2>/dev/null
  if [ "$fail" -ne 0 ]; then
    for f in "$shots"/*.out; do
      echo "--- $(basename "$f")"; cat "$f"; echo "--- its stderr"; cat "${f%.out}.err"
    done
    exit 1
  fi
  echo "window smoke test passed"
  exit 0
}

# Waits up to 5 s for a line after the last matched one that equals $1
# (a basic regular expression for the whole line).
expect() {
  i=0
  while [ $i -lt 100 ]; do
    n=$(tail -n +$((seen + 1)) "$out" | grep -n -x -m1 -- "$1" | cut -d: -f1)
    if [ -n "$n" ]; then
      seen=$((seen + n))
      return 0
    fi
    sleep 0.05
    i=$((i + 1))
  done
  echo "FAIL: no line '$1' after line $seen of $(basename "$out")"
  fail=1
  return 1
}

# The next line starting with $1 (after the last matched one) must be $2:
# nothing of that kind came in between.
expect_next() {
  i=0
  while [ $i -lt 100 ]; do
    line=$(tail -n +$((seen + 1)) "$out" | grep -n -m1 -- "^$1" )
    if [ -n "$line" ]; then
      seen=$((seen + ${line%%:*}))
      if [ "${line#*:}" != "$2" ]; then
        echo "FAIL: expected '$2', got '${line#*:}'"
        fail=1
        return 1
      fi
      return 0
    fi
    sleep 0.05
    i=$((i + 1))
  done
  echo "FAIL: no line starting '$1' (wanted '$2') after line $seen of $(basename "$out")"
  fail=1
  return 1
}

# Starts the probe in the background for one part of the test; its output
# goes to NAME.out and NAME.err.
start_probe() {
  name=$1
  shift
  out="$shots/$name.out"
  seen=0
  "$probe" "$@" >"$out" 2>"$shots/$name.err" &
  pid=$!
}

stop_probe() {
  kill "$pid" 2>/dev/null
  wait "$pid" 2>/dev/null
  pid=""
}

field() { awk -v k="$1" -v n="$2" '$1 == k { print $n; exit }' "$out"; }
# Centre of the last reported rectangle of an entry or item (a menu's first
# frame is laid out before its width is known).
centre() { awk -v k="$1" -v id="$2" '$1 == k && $2 == id { c = sprintf("%d %d", $3 + $5 / 2, $4 + $6 / 2) } END { print c }' "$out"; }

# --- 1. picture, read-back and X-level screenshot at scale 2 ---------------
start_probe main --scale 2 --size 320x240 --ppm "$shots/expected.ppm" --timeout-ms 60000
expect "READY" || finish
if ! grep -q -x "READBACK OK 320x240" "$out"; then
  echo "FAIL: renderer read-back differs from the front buffer"
  fail=1
fi
wid=$(field WINDOW 2)
bar=$(awk '$1 == "GEOMETRY" { print $13; exit }' "$out")
geometry=$(grep -m1 '^GEOMETRY' "$out")
case "$geometry" in
  "GEOMETRY window "*" 640 "$((480 + bar))" game 0 $bar 640 480 bar $bar fullscreen 0") ;;
  *) echo "FAIL: unexpected window layout: $geometry"; fail=1 ;;
esac
if [ "$bar" -le 0 ]; then echo "FAIL: no menu bar strip"; fail=1; fi
xwd -id "$wid" -silent -out "$shots/window.xwd"
python3 "$tool" png "$shots/window.xwd" "$shots/window.png"
if ! python3 "$tool" compare "$shots/window.xwd" "$shots/expected.ppm" 0 "$bar" 2; then
  echo "FAIL: the X window does not show the front buffer"
  fail=1
fi

for l in "WARP ok 123 45" "CLIPBOARD ok" "CURSOR ok" 'GLYPHS missing ""'; do
  if ! grep -q -x "$l" "$out"; then echo "FAIL: no '$l'"; fail=1; fi
done

# --- 2. clicks at window positions land on game pixels ----------------------
# window x, window y below the strip -> game x, game y (each game pixel is 2x2)
for c in "0 0 0 0" "1 1 0 0" "2 3 1 1" "101 139 50 69" "639 479 319 239" "320 240 160 120"; do
  set -- $c
  xdotool mousemove --window "$wid" "$1" $(($2 + bar)) click 1
  expect_next "EVENT down" "EVENT down left $3 $4"
  expect_next "EVENT up" "EVENT up left $3 $4"
done
xdotool mousemove --window "$wid" 200 $((100 + bar)) click 3
expect_next "EVENT down" "EVENT down right 100 50"
expect_next "EVENT up" "EVENT up right 100 50"
xdotool click 4
expect_next "EVENT wheel" "EVENT wheel 1 100 50"
xdotool click 5 click 5
expect_next "EVENT wheel" "EVENT wheel -1 100 50"
expect_next "EVENT wheel" "EVENT wheel -1 100 50"

# A click on the strip where no menu is belongs to the bar, not to the game.
xdotool mousemove --window "$wid" 630 $((bar / 2)) click 1
xdotool mousemove --window "$wid" 10 $((bar + 10)) click 1
expect_next "EVENT down" "EVENT down left 5 5"

# --- 3. keys and characters --------------------------------------------------
xdotool key a shift+b Return Escape space BackSpace Tab 7
for c in 97 66 13 27 32 8 9 55; do expect_next "EVENT char" "EVENT char $c"; done
for k in "keydown A" "keyup A" "keydown SHIFT" "keydown B" "keydown RETURN" "keyup ESC" "keydown 7"; do
  if ! grep -q -x "EVENT $k" "$out"; then echo "FAIL: no 'EVENT $k'"; fail=1; fi
done

# --- 4. the menu bar: open "屏幕", choose "全屏" -------------------------------
before_menu=$seen
set -- $(centre ENTRY 0)
xdotool mousemove --window "$wid" "$1" "$2" click 1
expect "ITEM 40002 .*" || finish
sleep 0.2
xwd -id "$wid" -silent -out "$shots/menu-open.xwd"
python3 "$tool" png "$shots/menu-open.xwd" "$shots/menu-open.png"
set -- $(centre ITEM 40002)
xdotool mousemove --window "$wid" "$1" "$2"
sleep 0.1
xdotool click 1
expect "EVENT command 40002"
# 640×480 scaled to fit 1280×1024: 1280×960, centred, black above and below.
expect "GEOMETRY window .* game 0 32 1280 960 bar 0 fullscreen 1"
# In full screen the bar shows while the pointer is near the top, and after
# Alt. (Without a window manager the X window keeps its place, but SDL's
# pointer positions are still relative to it.)
xdotool mousemove --window "$wid" 300 5
expect "OVERLAY 1"
xdotool mousemove --window "$wid" 300 300
expect "OVERLAY 0"
xdotool mousemove --window "$wid" 300 19
expect "OVERLAY 1"
xdotool mousemove --window "$wid" 300 300
expect "OVERLAY 0"
xdotool key alt
expect "OVERLAY 1"
xdotool key F11
expect "EVENT command 40003"
expect "GEOMETRY window .* 640 $((480 + bar)) game 0 $bar 640 480 bar $bar fullscreen 0"
xdotool key alt+Return
expect "EVENT command 40002"
expect "GEOMETRY .* fullscreen 1"
xdotool key alt+Return
expect "EVENT command 40003"
expect "GEOMETRY .* fullscreen 0"
sleep 0.2
xdotool mousemove --window "$wid" 101 $((139 + bar)) click 1
expect "EVENT down left 50 69"
# The clicks on the menu and its item were the bar's: the game saw none.
seen=$before_menu
expect_next "EVENT down" "EVENT down left 50 69"
xwd -id "$wid" -silent -out "$shots/window-again.xwd"
if ! python3 "$tool" compare "$shots/window-again.xwd" "$shots/expected.ppm" 0 "$bar" 2; then
  echo "FAIL: the picture is wrong after full screen and back"
  fail=1
fi

# --- 5. "退出" on the bar posts 40001 -----------------------------------------
set -- $(centre ITEM 40001)
xdotool mousemove --window "$wid" "$1" "$2" click 1
expect "EVENT command 40001"
expect "BYE done"
wait "$pid"
status=$?
pid=""
if [ "$status" -ne 0 ]; then echo "FAIL: probe exit status $status"; fail=1; fi

# --- 6. a message box: keys answer it, input does not reach the game --------
for k in "Return yes" "Escape no"; do
  set -- $k
  start_probe "message-box-$2" --scale 1 --size 320x240 --message-box --timeout-ms 20000
  expect "GEOMETRY .*" || finish
  wid=$(field WINDOW 2)
  bar=$(awk '$1 == "GEOMETRY" { print $13; exit }' "$out")
  sleep 0.5
  xwd -id "$wid" -silent -out "$shots/message-box.xwd"
  python3 "$tool" png "$shots/message-box.xwd" "$shots/message-box-$2.png"
  xdotool mousemove --window "$wid" 20 100 click 1
  xdotool key "$1"
  expect "ANSWER $2"
  expect "READY"
  xdotool mousemove --window "$wid" 30 $((bar + 30)) click 1
  # The first button event after the box is this click, not the one made
  # while the box was up.
  expect_next "EVENT down" "EVENT down left 30 30"
  stop_probe
done

# --- 7. a storm of presents: coalesced, and the last one shown before a wait blocks
start_probe storm --scale 1 --size 320x240 --storm --ppm "$shots/storm.ppm" --timeout-ms 20000
expect "STORM WAITING" || finish
# Well inside the wait's first quarter second, when nothing but the flush
# before blocking could have shown the last frame.
sleep 0.1
wid=$(field WINDOW 2)
xwd -id "$wid" -silent -out "$shots/storm.xwd"
expect "READY"
bar=$(awk '$1 == "GEOMETRY" { print $13; exit }' "$out")
if ! python3 "$tool" compare "$shots/storm.xwd" "$shots/storm.ppm" 0 "$bar" 1; then
  echo "FAIL: the last frame before the wait is not on screen"
  fail=1
fi
set -- $(awk '$1 == "STORM" && $2 == "frames" { print $3, $5, $7; exit }' "$out")
echo "storm: $1 frames, $2 presents in $3 ms"
# At most one present per 4 ms, and still presenting while frames keep coming.
if [ $# -ne 3 ] || [ "$2" -gt $(($3 / 4 + 3)) ] || [ "$2" -lt 3 ] || [ "$1" -le "$2" ]; then
  echo "FAIL: $2 presents for $1 frames in $3 ms (want at least 3, at most one per 4 ms)"
  fail=1
fi
stop_probe

# --- 8. text input (an active field): IME text arrives as GBK characters ----
start_probe text-input --scale 1 --size 320x240 --text-input --timeout-ms 20000
expect "READY" || finish
wid=$(field WINDOW 2)
xdotool mousemove --window "$wid" 100 100
xdotool type "a中"
xdotool key Return
expect_next "EVENT char" "EVENT char 97"
expect_next "EVENT char" "EVENT char $((0xD6D0))"
expect_next "EVENT char" "EVENT char 13"
stop_probe

# --- 9. an inserted menu item with new characters shows and posts its command
start_probe inserted --scale 1 --size 640x480 --insert-menu --timeout-ms 20000
expect "READY" || finish
wid=$(field WINDOW 2)
set -- $(centre ENTRY 1)
xdotool mousemove --window "$wid" "$1" "$2" click 1
expect "ITEM 40100 .*" || finish
sleep 0.2
xwd -id "$wid" -silent -out "$shots/inserted.xwd"
python3 "$tool" png "$shots/inserted.xwd" "$shots/inserted.png"
set -- $(centre ITEM 40100)
xdotool mousemove --window "$wid" "$1" "$2"
sleep 0.1
xdotool click 1
expect "EVENT command 40100"
if ! grep -q -x 'GLYPHS missing ""' "$out"; then echo "FAIL: inserted menu text lacks glyphs"; fail=1; fi
stop_probe

# --- 10. the audio device: SDL's dummy driver pulls frames through the core --
out="$shots/audio.out"
SDL_AUDIODRIVER=dummy "$probe" --size 64x48 --audio --timeout-ms 1 >"$out" 2>"$shots/audio.err"
line=$(grep '^AUDIO' "$out")
set -- $line
if [ "$3" != 1 ] || [ "$5" != 1 ] || [ "$7" != 44100 ] || [ "$9" -le 0 ]; then
  echo "FAIL: audio device: $line"
  fail=1
fi
# Without a usable driver the core falls back to its null sink, which the
# clock moves: the pull still happens.
out="$shots/null-sink.out"
SDL_AUDIODRIVER=none-such "$probe" --size 64x48 --audio --timeout-ms 1 >"$out" 2>"$shots/null-sink.err"
line=$(grep '^AUDIO' "$out")
set -- $line
if [ "$3" != 1 ] || [ "$5" != 0 ] || [ "$9" -le 0 ]; then
  echo "FAIL: null sink fallback: $line"
  fail=1
fi

finish
