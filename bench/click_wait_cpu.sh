#!/bin/sh
# How much CPU a window run takes while it waits at a click wait: kelv plays,
# in a window under Xvfb, a page that ends in a click mark with a three-cell
# animated click cursor (160 ms a cell) and then a click; the CPU time is read
# from /proc/PID/stat over about 5 s of wall time. Prints
#   RESULT<TAB>figure<TAB>share of one core<TAB>goal
# Usage: sh bench/click_wait_cpu.sh BUILD_DIR
set -eu
build=$(cd "${1:-build}" && pwd)

if [ "${KELV_CLICK_CPU_INSIDE:-}" != 1 ]; then
  if ! command -v xvfb-run >/dev/null 2>&1; then
    echo "click_wait_cpu: xvfb-run is not installed; no X server to run a window on" >&2
    exit 1
  fi
  # A lost race for a display number with another X server is retried.
  err=$(mktemp)
  status=0
  for attempt in 1 2 3; do
    status=0
    KELV_CLICK_CPU_INSIDE=1 xvfb-run -a -s "-screen 0 1280x1024x24" sh "$0" "$build" 2>"$err" || status=$?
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

mkdir "$work/game"
# The click cursor: three 16 x 16 cells side by side, a 24-bit BMP.
python3 - "$work/game/cursor0.bmp" <<'PY'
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
printf '*define\r\ngame\r\n*start\r\nsetcursor 0,":l/3,160,2;cursor0.bmp",0,0\r\n\xc4\xe3\xba\xc3\xa1\xa3@\r\nclick\r\nend\r\n' >"$work/game/0.txt"

"$build/kelv" --save-dir "$work/save" "$work/game" >"$work/out" 2>&1 &
pid=$!

cpu_ticks() {
  # Fields 14 and 15 of /proc/PID/stat (after the parenthesised name): user
  # and system time in clock ticks.
  sed 's/^.*) //' "/proc/$1/stat" | awk '{ print $12 + $13 }'
}
now_s() { date +%s.%N; }

sleep 1.5   # start-up (window, fonts) is not waiting
if ! kill -0 "$pid" 2>/dev/null; then
  echo "click_wait_cpu: kelv ended early:" >&2
  cat "$work/out" >&2
  exit 1
fi
t0=$(now_s); c0=$(cpu_ticks "$pid")
sleep 5
t1=$(now_s); c1=$(cpu_ticks "$pid")
hz=$(getconf CLK_TCK)
share=$(awk -v c0="$c0" -v c1="$c1" -v t0="$t0" -v t1="$t1" -v hz="$hz" \
  'BEGIN { printf "%.4f", (c1 - c0) / hz / (t1 - t0) }')
printf 'RESULT\twindow run at a click wait: CPU share of one core\t%s\t< 0.02\n' "$share"
