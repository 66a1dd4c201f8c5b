#!/usr/bin/env bash
# Sets up, builds (Release) and starts the program.
set -euo pipefail
cd "$(dirname "$0")/.."

./scripts/setup-deps.sh
cmake -S . -B build-release -G Ninja -DCMAKE_BUILD_TYPE=Release -DVALTIRO_BUILD_TESTS=OFF >/dev/null
cmake --build build-release -j "$(nproc)" --target valtiro
exec build-release/app/valtiro "$@"
