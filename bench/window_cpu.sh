#!/bin/sh
# How much CPU a window run takes while it waits: kelv plays, in a window under
# Xvfb, (1) a game that only waits for a click, and (2) a page that ends in a
# click mark with a three-cell animated click cursor (160 ms a cell). For each
# the CPU time is read from /proc/PID/stat over about 5 s of wall time. Prints
#   RESULT<TAB>figure<TAB>share of one core<TAB>goal
# Usage: sh bench/window_cpu.sh BUILD_DIR
set -eu
build=$(cd "${1:-build}" && pwd)

if [ "${KELV_WINDOW_CPU_INSIDE:-}" != 1 ]; then
  if ! command -v xvfb-run >/dev/null 2>&1; then
    echo "window_cpu: xvfb-run is not installed; no X server to run a window on" >&2
    exit 1
  fi
  # A lost race for a display number with another X server is retried.
  err=$(mktemp)
  status=0
  for attempt in 1 2 3; do
    status=0
    KELV_WINDOW_CPU_INSIDE=1 xvfb-run -a -s "-screen 0 1280x1024x24" sh "$0" "$build" 2>"$err" || status=$?
    cat "$err" >&2
    grep -q "Xvfb failed to start" "$err" || break
    sleep "$attempt"
  done
  rm -f "$err"
  exit "$status"
fi

work=$(mktemp -d)
pid=""
cleanup() {
  if [ -n "$pid" ]; then kill "$pid" 2>/dev/null || true; wait "$pid" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT INT TERM

cpu_ticks() {
  # Fields 14 and 15 of /proc/PID/stat (after the parenthesised name): user
  # and system time in clock ticks.
  sed 's/^.*) //' "/proc/$1/stat" | awk '{ print $12 + $13 }'
}
now_s() { date +%s.%N; }

# measure GAME_DIR FIGURE: plays the game in a window and prints its line.
measure() {
  "$build/kelv" --save-dir "$work/save" "$1" >"$work/out" 2>&1 &
  pid=$!
  sleep 1.5   # start-up (window, fonts) is not waiting
  if ! kill -0 "$pid" 2>/dev/null; then
    echo "window_cpu: kelv ended early:" >&2
    cat "$work/out" >&2
    exit 1
  fi
  t0=$(now_s); c0=$(cpu_ticks "$pid")
  sleep 5
  t1=$(now_s); c1=$(cpu_ticks "$pid")
  kill "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
  pid=""
  hz=$(getconf CLK_TCK)
  share=$(awk -v c0="$c0" -v c1="$c1" -v t0="$t0" -v t1="$t1" -v hz="$hz" \
    'BEGIN { printf "%.4f", (c1 - c0) / hz / (t1 - t0) }')
  printf 'RESULT\t%s: CPU share of one core\t%s\t< 0.02\n' "$2" "$share"
}

# (1) A game whose start waits for a click and does nothing else.
mkdir "$work/idle"
printf '*define\r\ngame\r\n*start\r\nclick\r\nend\r\n' >"$work/idle/0.txt"

# (2) A page ending in a click mark; the click cursor is three 16 x 16 cells
# side by side, a 24-bit BMP.
mkdir "$work/cursor"
python3 - "$work/cursor/cursor0.bmp" <<'PY'
import struct, sys
w, h = 48, 16
stride = (w * 3 + 3) & ~3
rows = b""
for y in range(h):
    row = b""
    for x in range(w):
        cell = x // 16
        row += bytes([(0, 0, 255), (0, 255, 0), (255, 0, 0)][cell])
    rows += row + b"\0" * (stride - w * 3)
size = 54 + len(rows)
head = b"BM" + struct.pack("<IHHI", size, 0, 0, 54)
info = struct.pack("<IiiHHIIiiII", 40, w, h, 1, 24, 0, len(rows), 0, 0, 0, 0)
open(sys.argv[1], "wb").write(head + info + rows)
PY
printf '*define\r\ngame\r\n*start\r\nsetcursor 0,":l/3,160,2;cursor0.bmp",0,0\r\n\xc4\xe3\xba\xc3\xa1\xa3@\r\nclick\r\nend\r\n' >"$work/cursor/0.txt"

measure "$work/cursor" "window run at a click wait"
measure "$work/idle" "window run waiting for input"
