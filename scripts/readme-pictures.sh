#!/usr/bin/env bash
# Makes the README's pictures from the real program: builds the Release program and its real-input
# road, runs the road's main walk (the program on an X server of its own, driven by xdotool) and
# keeps the screen it shows once tiles lie on a wall and the floor, as docs/pictures/tiled-room.png.
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$PWD

./scripts/setup-deps.sh
export XDG_RUNTIME_DIR=${XDG_RUNTIME_DIR:-/tmp/xdg-$(id -u)}
mkdir -p -m 700 "$XDG_RUNTIME_DIR"

cmake -S . -B build-release -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build-release -j "$(nproc)" --target valtiro app_input_tests

mkdir -p "$ROOT/docs/pictures"
rm -f "$ROOT/docs/pictures/tiled-room.png"
QT_QPA_PLATFORM=offscreen DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent/valtiro-no-session-bus \
  VALTIRO_README_PICTURES="$ROOT/docs/pictures" \
  build-release/tests/app_input/app_input_tests --gtest_filter='RealInput.TheMainRoadWithMouseAndKeyboard' >/dev/null || true
if [ ! -s "$ROOT/docs/pictures/tiled-room.png" ]; then
  echo "the program showed no tiled room: no picture made" >&2
  exit 1
fi
echo "made docs/pictures/tiled-room.png"
