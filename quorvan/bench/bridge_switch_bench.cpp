// The GUI thread's share of a switch between the receive monitor and the
// transmit bridge, each keying in data mode (goal: under 2 ms). The cards
// cost what PulseAudio costs: 20 ms an open, 40 ms a close, on the bridge
// worker. Reported: the median and the 99th percentile of a switch's frame
// time, in microseconds; the worker is let finish between two switches.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <thread>
#include <vector>

#include "gui/app/audio/audio_bridges.hpp"
#include "gui/app/frame_steps.hpp"
#include "gui/app/stop_bridges.hpp"
#include "platform/console.hpp"
#include "platform/fake_audio_devices.hpp"

namespace {

using namespace quorvan;
using namespace std::chrono_literals;

platform::FakeCard card(const char* name) {
    platform::FakeCard c;
    c.card.name = name;
    return c;
}

void SwitchBetweenReceiveAndTransmit(benchmark::State& state) {
    // The bridges' lines would fill the report.
    const platform::ConsoleSink before = platform::swap_console_sink([](platform::ConsoleStream, std::string_view) {});
    platform::FakeAudioDevices layer;
    layer.inputs = {card("USB Audio CODEC"), card("Microphone")};
    layer.outputs = {card("Haut-parleurs"), card("USB Audio CODEC")};
    layer.threads = true;
    layer.on_open = [] { std::this_thread::sleep_for(20ms); };
    layer.on_close = [] { std::this_thread::sleep_for(40ms); };
    App app;
    app.audio_devices = &layer;
    app.audio_input_device = app.audio_output_device = "USB Audio CODEC";
    app.audio_monitor_device = "Haut-parleurs";
    app.audio_mic_device = "Microphone";
    app.link_running = app.radio_answered = app.rx_audio_monitor = app.is_data_mode = true;
    supervise_audio_bridges(app);
    settle_audio_bridges(app);
    std::vector<double> us;
    for (auto _ : state) {
        app.transmitting = !app.transmitting;
        const auto start = std::chrono::steady_clock::now();
        supervise_audio_bridges(app);
        const auto took = std::chrono::steady_clock::now() - start;
        us.push_back(std::chrono::duration<double, std::micro>(took).count());
        state.SetIterationTime(std::chrono::duration<double>(took).count());
        settle_audio_bridges(app);
        if (!app.rx_monitor_bridge && !app.tx_bridge) state.SkipWithError("no bridge started");
    }
    stop_rx_bridge(app);
    stop_tx_bridge(app);
    settle_audio_bridges(app);
    platform::swap_console_sink(before);
    std::sort(us.begin(), us.end());
    state.counters["median_us"] = us[us.size() / 2];
    state.counters["p99_us"] = us[std::min(us.size() - 1, us.size() * 99 / 100)];
}
BENCHMARK(SwitchBetweenReceiveAndTransmit)->UseManualTime()->Iterations(200)->Unit(benchmark::kMicrosecond);

}  // namespace
