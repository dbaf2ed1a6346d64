#!/usr/bin/env bash
# Installs everything, builds with sanitizers and runs the whole test suite.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
cd "$here"
# The cores this process may use (taskset, a CI quota), not the machine's.
jobs=$(nproc)
started=$(date +%s)
phase_start=$started
phase() {
    local now
    now=$(date +%s)
    echo "== $1: $((now - phase_start)) s (total $((now - started)) s, $jobs cores)"
    phase_start=$now
}

bash scripts/setup.sh
phase "packages"

build=${STATION_TEST_BUILD:-build-test}
# Line tables are all the sanitizers' and gdb's stacks need; -O1 is what the
# sanitizers are made for, and halves the compile time of -O2 -g.
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DSTATION_SANITIZE=ON \
  "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O1 -g1 -DNDEBUG" "-DCMAKE_C_FLAGS_RELWITHDEBINFO=-O1 -g1 -DNDEBUG" >/dev/null
ninja -C "$build" -j "$jobs"
phase "sanitizer build"

# A private X server for the tests that open windows; one that regenerates
# when its last client leaves drops a client arriving meanwhile.
display=":$((90 + RANDOM % 100))"
Xvfb "$display" -noreset -screen 0 1600x1000x24 -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
trap 'kill $xvfb 2>/dev/null || true' EXIT
export DISPLAY=$display
for _ in $(seq 50); do xdpyinfo >/dev/null 2>&1 && break; sleep 0.1; done

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1}
export LSAN_OPTIONS=${LSAN_OPTIONS:-suppressions=$here/scripts/lsan_suppressions.txt}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1}
(cd "$build" && ctest --output-on-failure -j "$jobs" --timeout 300)
phase "tests"

# Every parser of outside bytes, fuzzed.
bash scripts/fuzz.sh
phase "fuzz"
