#!/bin/sh
# Single instance, under Xvfb: while a game runs in a window, a second kelv on
# the same game shows the start-up message, opens no window and no text log
# of its own and ends with status 0; a headless run beside it takes no lock
# and runs.
# Exit status 77 (skipped) without xvfb-run or flock.
#
#   sh tests/window/single_instance.sh BIN_DIR
set -u
bin=$(cd "${1:?usage: single_instance.sh BIN_DIR}" && pwd)

if [ "${KELV_SMOKE_INSIDE:-}" != 1 ]; then
  for tool in xvfb-run flock; do
    if ! command -v "$tool" >/dev/null 2>&1; then
      echo "SKIP: $tool is not installed"
      exit 77
    fi
  done
  err=$(mktemp)
  for attempt in 1 2 3; do
    KELV_SMOKE_INSIDE=1 xvfb-run -a -s "-screen 0 1024x768x24" sh "$0" "$bin" 2>"$err"
    status=$?
    cat "$err" >&2
    grep -q "Xvfb failed to start" "$err" || break
    sleep "$attempt"
  done
  rm -f "$err"
  exit "$status"
fi

work=$(mktemp -d)
first=""
fail=0
finish() {
  if [ -n "$first" ] && kill -0 "$first" 2>/dev/null; then kill "$first"; wait "$first" 2>/dev/null; fi
  rm -rf "$work"
  [ "$fail" -eq 0 ] && echo "single instance test passed"
  exit "$fail"
}
mkdir "$work/game" "$work/run"
printf '*define\ngame\n*start\n你好\\\nclick\nend\n' | iconv -f UTF-8 -t GBK > "$work/game/0.txt"
printf 'answer ok\n' > "$work/answer.txt"
export XDG_RUNTIME_DIR="$work/run" SDL_AUDIODRIVER=dummy

"$bin/kelv" --save-dir "$work/save" --text-log "$work/text.log" "$work/game" 2>"$work/first.err" &
first=$!
# The first instance holds its lock once the lock file cannot be locked.
i=0
while :; do
  lock=$(ls "$work/run"/kelv-*.lock 2>/dev/null | head -n 1)
  if [ -n "$lock" ] && ! flock -n "$lock" true && [ -s "$work/text.log" ]; then break; fi
  i=$((i + 1))
  if [ $i -ge 200 ] || ! kill -0 "$first" 2>/dev/null; then
    echo "FAIL: the first instance took no lock or wrote no text"; cat "$work/first.err"; fail=1; finish
  fi
  sleep 0.05
done

"$bin/kelv" --verbose --input "$work/answer.txt" --save-dir "$work/save" --text-log "$work/text.log" \
  "$work/game" 2>"$work/second.err"
status=$?
[ "$status" -eq 0 ] || { echo "FAIL: second instance: exit $status, expected 0"; fail=1; }
grep -q "启动错误: 不要同时启动两次游戏。" "$work/second.err" \
  || { echo "FAIL: the second instance did not show the start-up message"; fail=1; }
# --verbose names the window when one is opened.
if grep -q "^kelv: window:" "$work/second.err"; then
  echo "FAIL: the second instance opened a window before turning itself away"; fail=1
fi
grep -q -x '你好\\' "$work/text.log" || { echo "FAIL: the second instance truncated the first one's text log"; fail=1; }
[ "$fail" -eq 0 ] || cat "$work/second.err"

"$bin/kelv" --headless --dump "$work/dump.json" "$work/game" 2>"$work/headless.err"
status=$?
[ "$status" -eq 0 ] && grep -q '"input-exhausted"' "$work/dump.json" \
  || { echo "FAIL: a headless run beside the window: exit $status"; cat "$work/headless.err"; fail=1; }
kill -0 "$first" 2>/dev/null || { echo "FAIL: the first instance ended"; cat "$work/first.err"; fail=1; }
finish
