#!/usr/bin/env bash
# Starts the real program under a virtual X server and checks that the main
# window opens with its title and size limits, that the page served from the
# asset table calls a command and gets its answer, and that closing the
# window ends the process with exit code 0.
#
#   desktop_smoke.sh <build folder>
set -u
build=$(cd "$1" && pwd)
if [ -z "${OSTRAMERE_SMOKE_INNER:-}" ]; then
  work=$(mktemp -d)
  trap 'rm -rf "$work"' EXIT
  export OSTRAMERE_SMOKE_INNER=1 OSTRAMERE_SMOKE_WORK="$work"
  timeout 180 xvfb-run -a -s "-screen 0 1600x1000x24" bash "$0" "$build"
  exit $?
fi

work=$OSTRAMERE_SMOKE_WORK
log=$work/ostramere.log
export XDG_DATA_HOME=$work/data XDG_CACHE_HOME=$work/cache XDG_CONFIG_HOME=$work/config
export OSTRAMERE_LOG=debug OSTRAMERE_LOG_STYLE=never
export NO_AT_BRIDGE=1 WEBKIT_DISABLE_COMPOSITING_MODE=1 LIBGL_ALWAYS_SOFTWARE=1

"$build/ostramere" >"$log" 2>&1 &
pid=$!
cleanup() { kill -9 "$pid" 2>/dev/null; }
trap cleanup EXIT
trap 'exit 1' TERM INT
failed() {
  echo "FAILED: $1"
  echo "--- program log"
  cat "$log"
  exit 1
}

size=$("$build/ostramere-x11-window" wait "Kolvintara Ostramere" 60) || failed "no window titled Kolvintara Ostramere"
# The title can reach the X server before the size hints: read again until
# the hints are there (a loaded machine shows the gap).
for _ in $(seq 1 50); do
  read -r width height min_width min_height <<<"$size"
  [ "$min_width" != 0 ] && break
  sleep 0.1
  size=$("$build/ostramere-x11-window" wait "Kolvintara Ostramere" 5) || failed "the window went away"
done
echo "window: $size"
[ "$width" = 1200 ] && [ "$height" = 780 ] || failed "window size $width x $height, expected 1200 x 780"
[ "$min_width" = 900 ] && [ "$min_height" = 600 ] || failed "minimum size $min_width x $min_height, expected 900 x 600"

# The page asks for the program's facts when it starts.
for _ in $(seq 1 300); do
  grep -q "command app_info answered with status" "$log" && break
  kill -0 "$pid" 2>/dev/null || failed "the program ended early"
  sleep 0.2
done
grep -q "ostramere_lib::dispatcher\] command app_info" "$log" || failed "the page called no command"
grep -q "command app_info answered with status" "$log" || failed "the command got no answer"

"$build/ostramere-x11-window" close "Kolvintara Ostramere" || failed "could not close the window"
for _ in $(seq 1 150); do
  kill -0 "$pid" 2>/dev/null || break
  sleep 0.2
done
kill -0 "$pid" 2>/dev/null && failed "the program did not end after its window closed"
wait "$pid"
code=$?
[ "$code" = 0 ] || failed "exit code $code after closing the window"
echo "desktop smoke test passed"
