// The GUI's share of a connect made while the previous link still holds its
// port: the old link thread lets its port go 200 ms after it was asked to
// stop, and the frame that clicked must not wait for it (goal: under 50 ms,
// one frame). Reported: the slowest and the median connect, in microseconds.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "gui/app/link_ops.hpp"

namespace {

using namespace quorvan;
using namespace std::chrono_literals;

// A link that, once stopped, keeps its port a while longer.
void slow_release(LinkParams p) {
    while (!stop_requested(p.stop_flag)) std::this_thread::sleep_for(1ms);
    std::this_thread::sleep_for(200ms);
}

void ConnectWhileThePreviousLinkReleasesItsPort(benchmark::State& state) {
    const LinkLaunch launch{slow_release, slow_release, slow_release};
    App app;
    connect(app, {}, platform::system_clock(), launch);
    std::vector<double> us;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        connect(app, {}, platform::system_clock(), launch);
        const auto took = std::chrono::steady_clock::now() - start;
        us.push_back(std::chrono::duration<double, std::micro>(took).count());
        state.SetIterationTime(std::chrono::duration<double>(took).count());
    }
    disconnect(app);
    std::sort(us.begin(), us.end());
    state.counters["max_us"] = us.back();
    state.counters["median_us"] = us[us.size() / 2];
}
BENCHMARK(ConnectWhileThePreviousLinkReleasesItsPort)->UseManualTime()->Iterations(20)->Unit(benchmark::kMicrosecond);

}  // namespace
