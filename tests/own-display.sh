#!/usr/bin/env bash
# Runs a test command on an X server of its own when there is a display at all: tests that click,
# type and drag need their window to be the active one, which tests of other processes on a shared
# display take from them, and under a loaded parallel run a shared server now and then drops a GL
# client. Without a display (or without Xvfb) the command runs as it is.
if [ -z "${DISPLAY:-}" ] || ! command -v Xvfb >/dev/null; then
  exec "$@"
fi
fifo=$(mktemp -u)
mkfifo "$fifo"
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$fifo" 2>/dev/null &
server=$!
trap 'kill "$server" 2>/dev/null; wait "$server" 2>/dev/null; rm -f "$fifo"' EXIT
number=""
read -r -t 20 number <"$fifo"
if [ -z "$number" ]; then
  echo "own-display: Xvfb did not start" >&2
  exit 1
fi
DISPLAY=":$number" "$@"
