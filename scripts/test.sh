#!/usr/bin/env bash
# Sets up, builds and runs every test: the Debug build with AddressSanitizer and UBSan and the
# Release build (what users get: the memory pools on, the program driven by real X input) under
# CTest, then, when clang is there, each libFuzzer target for a short run on its seed corpus.
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$PWD

./scripts/setup-deps.sh

JOBS=$(nproc)
export XDG_RUNTIME_DIR=${XDG_RUNTIME_DIR:-/tmp/xdg-$(id -u)}
mkdir -p -m 700 "$XDG_RUNTIME_DIR"
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=0}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}

cmake -S . -B build-test -G Ninja -DCMAKE_BUILD_TYPE=Debug -DVALTIRO_SANITIZE=ON >/dev/null
cmake -S . -B build-release -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null

# Both trees build side by side, each on its share of the cores (the sanitizer build, about three
# fifths of the work, on three fifths of them, so that both end about together); each keeps its
# own log, shown when it fails.
DEBUG_JOBS=$(( JOBS * 3 / 5 > 0 ? JOBS * 3 / 5 : 1 ))
RELEASE_JOBS=$(( JOBS - DEBUG_JOBS > 0 ? JOBS - DEBUG_JOBS : 1 ))
build_tree() {
  local tree=$1 jobs=$2
  if cmake --build "$tree" -j "$jobs" >"$tree/build.log" 2>&1; then
    echo "built $tree: $(tail -1 "$tree/build.log")"
  else
    tail -100 "$tree/build.log"
    echo "the build of $tree failed"
    return 1
  fi
}
build_tree build-test "$DEBUG_JOBS" &
debug_build=$!
build_tree build-release "$RELEASE_JOBS" &
release_build=$!
built=0
wait "$debug_build" || built=1
wait "$release_build" || built=1
[ "$built" -eq 0 ] || exit 1

# OpenGL tests need an X server; everything else runs on the offscreen platform.
# A GL test that finds no display fails here instead of skipping.
export VALTIRO_REQUIRE_GL=1
run_ctest() {
  if command -v xvfb-run >/dev/null; then
    xvfb-run -a -s "-screen 0 1280x1024x24 -nolisten tcp" \
      ctest --test-dir "$1" --output-on-failure -j "$JOBS"
  else
    ctest --test-dir "$1" --output-on-failure -j "$JOBS"
  fi
}
run_ctest build-test
run_ctest build-release

# Fuzz targets: a short run of each, FUZZ_SECONDS per target unless the target's corpus folder
# holds a file "seconds" with its own figure.
if command -v clang++ >/dev/null && ls fuzz/*.cpp >/dev/null 2>&1; then
  CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DVALTIRO_FUZZ=ON >/dev/null
  cmake --build build-fuzz -j "$JOBS"
  # The targets run side by side, a few at a time; each keeps its own log, shown when it fails.
  FUZZ_JOBS=${FUZZ_JOBS:-$(( JOBS > 2 ? JOBS / 2 : 1 ))}
  fuzz_one() {
    local stem=$1 bin=build-fuzz/fuzz/fuzz_$1 corpus=fuzz/corpus/$1 seconds=${FUZZ_SECONDS:-30}
    [ -f "$corpus/seconds" ] && seconds=$(cat "$corpus/seconds")
    local work
    work=$(mktemp -d)
    [ -d "$corpus" ] && cp -r "$corpus"/. "$work"/ && rm -f "$work/seconds"
    if "$bin" -max_total_time="$seconds" -print_final_stats=0 \
         -artifact_prefix="$ROOT/fuzz/artifacts/" "$work" 2>"$work.log"; then
      echo "fuzzed $stem for ${seconds}s: $(tail -1 "$work.log")"
      rm -rf "$work" "$work.log"
    else
      tail -50 "$work.log"
      echo "fuzz target $stem failed"
      rm -rf "$work" "$work.log"
      return 1
    fi
  }
  mkdir -p fuzz/artifacts
  pids=()
  failed=0
  for src in fuzz/*.cpp; do
    stem=$(basename "$src" .cpp)
    [ -x "build-fuzz/fuzz/fuzz_$stem" ] || continue
    while [ "$(jobs -rp | wc -l)" -ge "$FUZZ_JOBS" ]; do sleep 1; done
    fuzz_one "$stem" &
    pids+=($!)
  done
  for pid in "${pids[@]}"; do wait "$pid" || failed=1; done
  [ "$failed" -eq 0 ] || { echo "a fuzz target failed"; exit 1; }
fi
