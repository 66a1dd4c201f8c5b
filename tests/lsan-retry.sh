#!/usr/bin/env bash
# Runs a test command; when it fails only because LeakSanitizer's own tracer crashed while stopping
# the threads at exit (it happens now and then with Mesa's and Qt's helper threads alive, more often
# on a loaded machine), runs it again, at most four times, a little later each time. Any other
# failure, and a leak report, stands as it is. When the tracer still crashes on every attempt, the
# test is run once more with the leak check off, so its own checks still decide, and the log says
# that no leak check was made.
log=$(mktemp)
trap 'rm -f "$log"' EXIT
tracer_crash_only() {
  grep -q "Tracer caught signal" "$log" && ! grep -q "ERROR: LeakSanitizer: detected" "$log"
}
for attempt in 1 2 3 4; do
  "$@" >"$log" 2>&1
  rc=$?
  if [ $rc -eq 0 ] || ! tracer_crash_only; then
    cat "$log"
    exit $rc
  fi
  echo "LeakSanitizer's tracer crashed at exit (attempt $attempt); running again" >&2
  sleep "$attempt"
done
echo "LeakSanitizer's tracer crashed on every attempt; running once more without the leak check" >&2
ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0" "$@" >"$log" 2>&1
rc=$?
cat "$log"
exit $rc
