#!/usr/bin/env bash
# CPU of the real quorvan while started, linked to the simulated IC-7300 (scope
# off, scope streaming) and its wheel-to-wire time, and the same of wfview and
# flrig (when installed) each on a radio of its own, on an X server of its own
# with Mesa's software renderer. Usage: scripts/connected_cost.sh [build dir] [display] [bench options]
set -euo pipefail
build=${1:-build}
display=${2:-:77}
bench="$build/quorvan/quorvan_connected_cost_bench"
[ -x "$bench" ] || { echo "build $bench first (STATION_BENCH)" >&2; exit 1; }
Xvfb "$display" -noreset -screen 0 1600x1000x24 -nolisten tcp >/dev/null 2>&1 &
x_pid=$!
trap 'kill $x_pid 2>/dev/null; wait $x_pid 2>/dev/null || true' EXIT
for _ in $(seq 50); do xdpyinfo -display "$display" >/dev/null 2>&1 && break; sleep 0.1; done
DISPLAY=$display QUORVAN_X_PID=$x_pid "$bench" "${@:3}"
