#!/usr/bin/env bash
# Runs a test command; when it fails only because LeakSanitizer's own tracer crashed while stopping
# the threads at exit (it happens now and then with Mesa's and Qt's helper threads alive), runs it
# again, at most three times. Any other failure, and a leak report, stands as it is.
log=$(mktemp)
trap 'rm -f "$log"' EXIT
for attempt in 1 2 3; do
  "$@" >"$log" 2>&1
  rc=$?
  if [ $rc -eq 0 ] || ! grep -q "Tracer caught signal" "$log" || grep -q "ERROR: LeakSanitizer: detected" "$log"; then
    cat "$log"
    exit $rc
  fi
  echo "LeakSanitizer's tracer crashed at exit (attempt $attempt); running again" >&2
done
cat "$log"
exit $rc
