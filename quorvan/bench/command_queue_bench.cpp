/*
 * Times coalescing a burst of queued commands and one polling turn of the link core, with a
 * made-up clock and no port.
 */
#include <benchmark/benchmark.h>

#include <chrono>

#include "comm/command_queue.hpp"
#include "comm/poll_core.hpp"

namespace {

using namespace quorvan;
using namespace std::chrono_literals;
using Tag = RadioCommand::Tag;

const platform::SteadyTime kStart = platform::SteadyTime{} + 1h;

// The state push after a connect: 30 commands in one burst, both VFOs.
void BM_CoalesceStatePushBurst(benchmark::State& state) {
    std::deque<RadioCommand> burst;
    for (int vfo = 0; vfo < 2; ++vfo) {
        burst.push_back(RadioCommand::with_value(Tag::SelectVfo, static_cast<std::uint8_t>(vfo)));
        burst.push_back(RadioCommand::set_frequency(7'000'000 + 1000u * vfo));
        burst.push_back(RadioCommand::set_mode(OperatingMode::Usb, 1));
    }
    // The loop above gives 6 commands; 24 gain settings, 0 to 23, bring the burst to 30.
    for (int i = 0; burst.size() < 30; ++i) burst.push_back(RadioCommand::with_value(Tag::SetAfGain, static_cast<std::uint8_t>(i)));
    for (auto _ : state) {
        // Coalescing works on the queue itself, so each pass needs a fresh copy, whose cost is
        // timed too.
        auto q = burst;
        coalesce_commands(q);
        benchmark::DoNotOptimize(q.size());
    }
}
BENCHMARK(BM_CoalesceStatePushBurst);

// One engine turn of polling; the writer stands for the port.
void BM_PollTurn(benchmark::State& state) {
    LinkCore core(0x94, kStart, {true, false});
    std::size_t bytes = 0;
    const FrameWriter write = [&](std::span<const std::uint8_t> f) { bytes += f.size(); };
    auto now = kStart;
    for (auto _ : state) {
        now += 1ms;
        // Each turn counts as having just received a frame, so the link never looks silent however
        // far the clock advances.
        core.state().last_accepted_frame = now;
        core.run_polls(now, true, write);
    }
    benchmark::DoNotOptimize(bytes);
}
BENCHMARK(BM_PollTurn);

}  // namespace
