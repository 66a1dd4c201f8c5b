#!/bin/sh
# Writes the demo catalogue's tile pictures (resources/demo/Lib/Tiles/Demo/) and the tile fixtures
# of the catalogue tests (tests/catalogue/data/tiles/) and the panel of the tiling tests
# (tests/tiling/data/panel.qc3) and the pattern tiles of the shell tests (tests/app/data/patterns.qc3)
# with the catalogue's own code.
# Usage: scripts/make-tile-data.sh [build folder]   (default build-test)
set -e
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build-test}
cmake --build "$build" -j6 --target valtiro_make_tile_data
rm -rf "$root/tests/catalogue/data/tiles"
tool=$(find "$build" -name valtiro_make_tile_data -type f | head -n 1)
ASAN_OPTIONS=detect_leaks=0 QT_QPA_PLATFORM=offscreen "$tool" \
    "$root/resources/demo/Lib" "$root/tests/catalogue/data" "$root/tests/tiling/data" "$root/tests/app/data"
