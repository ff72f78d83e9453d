#!/bin/sh
# How much CPU a window run takes while the game only waits for input: starts
# kelv in a window under Xvfb on a game that waits for a click, reads its CPU
# time from /proc/PID/stat over about 5 s of wall time and prints
#   RESULT<TAB>figure<TAB>share of one core<TAB>goal
# Usage: sh bench/idle_cpu.sh BUILD_DIR
set -eu
build=$(cd "${1:-build}" && pwd)

if [ "${KELV_IDLE_CPU_INSIDE:-}" != 1 ]; then
  if ! command -v xvfb-run >/dev/null 2>&1; then
    echo "idle_cpu: xvfb-run is not installed; no X server to run a window on" >&2
    exit 1
  fi
  # A lost race for a display number with another X server is retried.
  err=$(mktemp)
  for attempt in 1 2 3; do
    KELV_IDLE_CPU_INSIDE=1 xvfb-run -a -s "-screen 0 1280x1024x24" sh "$0" "$build" 2>"$err"
    status=$?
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

# A game whose start waits for a click and does nothing else.
mkdir "$work/game"
printf '*define\r\ngame\r\n*start\r\nclick\r\nend\r\n' >"$work/game/0.txt"

"$build/kelv" --save-dir "$work/save" "$work/game" >"$work/out" 2>&1 &
pid=$!

cpu_ticks() {
  # Fields 14 and 15 of /proc/PID/stat (after the parenthesised name): user
  # and system time in clock ticks.
  sed 's/^.*) //' "/proc/$1/stat" | awk '{ print $12 + $13 }'
}
now_s() { date +%s.%N; }

sleep 1.5   # start-up (window, fonts) is not idling
if ! kill -0 "$pid" 2>/dev/null; then
  echo "idle_cpu: kelv ended early:" >&2
  cat "$work/out" >&2
  exit 1
fi
t0=$(now_s); c0=$(cpu_ticks "$pid")
sleep 5
t1=$(now_s); c1=$(cpu_ticks "$pid")
hz=$(getconf CLK_TCK)
share=$(awk -v c0="$c0" -v c1="$c1" -v t0="$t0" -v t1="$t1" -v hz="$hz" \
  'BEGIN { printf "%.4f", (c1 - c0) / hz / (t1 - t0) }')
printf 'RESULT\twindow run waiting for input: CPU share of one core\t%s\t< 0.02\n' "$share"
