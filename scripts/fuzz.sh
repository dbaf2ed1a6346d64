#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and runs them as many at a time as
# there are cores, within FUZZ_BUDGET seconds (120) for all of them: each gets
# its round's share, at most 60 s (FUZZ_SECONDS sets it outright). A finding
# fails the run and prints its input in hex; a copy goes to the target's
# corpus folder in the build, to be kept as a regression.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
cd "$here"
build=${STATION_FUZZ_BUILD:-build-fuzz}
jobs=$(nproc)
CC=clang CXX=clang++ cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DSTATION_FUZZ=ON \
  -DSTATION_TESTS=OFF -DSTATION_BENCH=OFF >/dev/null
targets=()
for program in quorvan velmora; do
  for dir in "$program"/fuzz/corpus/*/; do
    targets+=("$program:$(basename "$dir")")
  done
done
ninja -C "$build" -j "$jobs" $(for t in "${targets[@]}"; do echo "${t%%:*}_${t##*:}_fuzz"; done)
rounds=$(( (${#targets[@]} + jobs - 1) / jobs ))
seconds=${FUZZ_SECONDS:-$(( ${FUZZ_BUDGET:-120} / rounds ))}
if [ -z "${FUZZ_SECONDS:-}" ] && [ "$seconds" -gt 60 ]; then seconds=60; fi
echo "fuzz: ${#targets[@]} targets, $jobs at a time, $seconds s each"

export ASAN_OPTIONS=detect_leaks=1:allocator_may_return_null=0
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
run_one() {
  local program=${1%%:*} name=${1##*:}
  local work="$build/fuzz-work/$program-$name"
  rm -rf "$work" && mkdir -p "$work/corpus" "$work/findings"
  cp "$program/fuzz/corpus/$name/"* "$work/corpus/"
  local log="$work/log.txt"
  if "$build/${program}/${program}_${name}_fuzz" "$work/corpus" -max_total_time="$seconds" -rss_limit_mb=2048 \
      -malloc_limit_mb=256 -timeout=10 -seed=1 -print_final_stats=1 -artifact_prefix="$work/findings/" >"$log" 2>&1; then
    local execs edges
    execs=$(grep -m1 'stat::average_exec_per_sec' "$log" | awk '{print $2}')
    edges=$(grep -o 'cov: [0-9]*' "$log" | tail -1 | awk '{print $2}')
    echo "fuzz $program $name: ${execs:-?} exec/s, ${edges:-?} edges covered"
  else
    echo "fuzz $program $name: FINDING"
    tail -40 "$log"
    for f in "$work/findings/"*; do
      [ -f "$f" ] || continue
      echo "input $(basename "$f"):"
      xxd "$f" | head -64
    done
    return 1
  fi
}
export -f run_one
export build seconds
start=$(date +%s)
status=0
printf '%s\n' "${targets[@]}" | xargs -P "$jobs" -I{} bash -c 'run_one "$@"' _ {} || status=1
echo "fuzz step: $(( $(date +%s) - start )) s"
exit $status
