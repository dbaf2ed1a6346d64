// One-way latency of the voice between two nodes on loopback, from the tone's
// onset handed to one node's capture device to its onset out of the other
// node's playback device (the test streams' own buffering taken off). Needs
// pulseaudio; each iteration is one tone burst, its time the latency.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "support/two_node_loopback.hpp"

using namespace velmora::loopback;

static void BM_OneWayLatency(benchmark::State& state) {
    const auto d = static_cast<Direction>(state.range(0));
    TwoNodeLoopback nodes;
    if (const auto error = nodes.start()) {
        state.SkipWithError(error->c_str());
        return;
    }
    std::vector<double> latencies;
    double off_pitch = 0;
    for (auto _ : state) {
        const Crossing c = nodes.cross(d);
        if (!c.calibration_heard || !c.heard) {
            state.SkipWithError("the tone did not come through");
            break;
        }
        latencies.push_back(c.node_ms);
        off_pitch = std::max(off_pitch, std::abs(c.pitch - TONE_HZ));
        state.SetIterationTime(c.node_ms / 1000.0);
    }
    state.SetLabel(TwoNodeLoopback::name(d));
    if (latencies.empty()) return;
    std::sort(latencies.begin(), latencies.end());
    state.counters["median_ms"] = latencies[latencies.size() / 2];
    state.counters["worst_ms"] = latencies.back();
    state.counters["off_pitch_hz"] = off_pitch;
}
BENCHMARK(BM_OneWayLatency)
    ->Arg(RADIO_TO_OPERATOR)
    ->Arg(OPERATOR_TO_RADIO)
    ->Iterations(10)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
