// One-way latency of the voice between two nodes on loopback, from the tone's
// onset handed to one node's capture device to its onset out of the other
// node's playback device (the test streams' own buffering taken off). Needs
// pulseaudio; each iteration is one tone burst, its time the latency.
// The jittery path: the same two nodes through a relay that holds each
// datagram 40 ms give or take 20 ms and loses 1%, a tone held 10 s both
// ways, its gaps counted where the test's own streams had none.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <string>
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

static void BM_JitteryPathHeldTone(benchmark::State& state) {
    TwoNodeLoopback nodes(PathShape{std::chrono::milliseconds(40), std::chrono::milliseconds(20), 0.01, 31});
    if (const auto error = nodes.start()) {
        state.SkipWithError(error->c_str());
        return;
    }
    for (Direction d : {RADIO_TO_OPERATOR, OPERATOR_TO_RADIO}) {
        const Crossing c = nodes.cross(d);
        if (!c.heard) {
            state.SkipWithError("the tone did not come through the relay");
            return;
        }
        state.counters[std::string(TwoNodeLoopback::name(d)) + " latency_ms"] = c.node_ms;
    }
    for (auto _ : state) {
        const auto held = nodes.hold(std::chrono::seconds(10));
        for (Direction d : {RADIO_TO_OPERATOR, OPERATOR_TO_RADIO}) {
            const HeldTone& t = held.through[d];
            const std::string name = TwoNodeLoopback::name(d);
            state.counters[name + " longest_gap_ms"] = t.longest_node_gap_ms;
            state.counters[name + " gaps_ms"] = t.node_gaps_ms;
            state.counters[name + " longest_silence_played_ms"] = t.longest_dry_ms;
            state.counters[name + " underruns"] = static_cast<double>(t.underruns);
            state.counters[name + " concealed"] = static_cast<double>(t.concealed);
            state.counters[name + " late"] = static_cast<double>(t.late);
            state.counters[name + " grown"] = static_cast<double>(t.grown);
            state.counters[name + " longest_concealed_run"] = static_cast<double>(t.longest_concealed_run);
            state.counters[name + " longest_lost_run"] = static_cast<double>(t.longest_lost_run);
            state.counters[name + " target_frames"] = static_cast<double>(t.target_frames);
        }
        state.counters["own streams longest_gap_ms"] = held.own.longest_gap_ms;
    }
    const auto relay = nodes.relay_counts();
    state.counters["relay_lost"] = static_cast<double>(relay.lost);
    state.counters["relay_overtaking"] = static_cast<double>(relay.overtaking);
}
BENCHMARK(BM_JitteryPathHeldTone)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
