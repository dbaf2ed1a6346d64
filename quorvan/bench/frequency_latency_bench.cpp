// Time from set_frequency on the GUI thread to the SetFrequency frame on the
// radio's serial port (the simulated IC-7300 on a pty), through the frame
// step that hands it to the link, the link's queue and the real engine.
//   idle:       changes 100 ms apart, so the poll stays slowed and the port quiet;
//   read cycle: changes 700 ms apart, so each one lands in full polling.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <thread>
#include <vector>

#include "database/memories.hpp"
#include "gui/app/link_ops.hpp"
#include "gui/app/link_supervision.hpp"
#include "platform/gui/fake_context.hpp"

// The simulated radio of the tests, built into this program.
#include "../tests/support/sim_radio.cpp"

namespace {

using namespace quorvan;
using namespace std::chrono_literals;

void enter_workdir() {
    static bool done = false;
    if (done) return;
    std::string tmpl = (std::filesystem::temp_directory_path() / "quorvan-latency-XXXXXX").string();
    if (!mkdtemp(tmpl.data())) return;
    std::filesystem::current_path(tmpl);
    init_database();
    done = true;
}

void measure(benchmark::State& state, platform::Duration spacing) {
    enter_workdir();
    sim::SimRadio radio;
    platform::Clock& clock = platform::system_clock();
    platform::gui::FakeGuiContext ctx(clock);
    App app;
    app.port_name = radio.port_path();
    connect(app, {}, clock);
    // Answered and past the state push.
    if (!sim::SimRadio::wait_until([&] { return radio.frames().size() > 40; }, 10s)) {
        state.SkipWithError("the simulated radio did not answer");
        return;
    }
    app.radio_answered = true;
    std::this_thread::sleep_for(1s);

    std::vector<double> latencies_us;
    std::vector<double> gui_us;  // set_frequency (with its EiBi look-ups) and the frame step
    std::uint64_t hz = 7'000'000;
    for (auto _ : state) {
        std::this_thread::sleep_for(spacing);
        const std::size_t before = radio.count_with_body({0x05});
        hz += 100;
        const auto t0 = std::chrono::steady_clock::now();
        set_frequency(app, static_cast<std::int64_t>(hz), clock);
        send_pending_frequency(app, ctx);
        gui_us.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0).count());
        if (!sim::SimRadio::wait_until([&] { return radio.count_with_body({0x05}) > before; }, 2s)) {
            state.SkipWithError("no SetFrequency frame");
            break;
        }
        const auto frame = radio.frames_with_body({0x05}).back();
        const double us = std::chrono::duration<double, std::micro>(frame.at - t0).count();
        latencies_us.push_back(us);
        state.SetIterationTime(us / 1e6);
    }
    disconnect(app, clock);
    sim::SimRadio::wait_until([&] { return !link_threads_alive(app); }, 5s);
    if (latencies_us.empty()) return;
    const auto at = [](std::vector<double>& v, double q) {
        std::sort(v.begin(), v.end());
        return v[std::min(v.size() - 1, static_cast<std::size_t>(q * v.size()))];
    };
    state.counters["median_us"] = at(latencies_us, 0.5);
    state.counters["p99_us"] = at(latencies_us, 0.99);
    state.counters["max_us"] = latencies_us.back();
    state.counters["gui_median_us"] = at(gui_us, 0.5);
}

void BM_FrequencyToFrameIdle(benchmark::State& state) { measure(state, 100ms); }
void BM_FrequencyToFrameReadCycle(benchmark::State& state) { measure(state, 700ms); }

BENCHMARK(BM_FrequencyToFrameIdle)->UseManualTime()->Iterations(200)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FrequencyToFrameReadCycle)->UseManualTime()->Iterations(150)->Unit(benchmark::kMicrosecond);

}  // namespace
