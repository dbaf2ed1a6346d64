// Frame time of the communication settings window drawn headless, with the
// program's services (the renderer row reads "memories.db" every frame):
// with no sound card, when both lists are scanned again in every frame, and
// with four cards, scanned once. Reports the median and p99 of the frames.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <vector>

#include "database/memories.hpp"
#include "gui/dialogs/config_window.hpp"
#include "imgui.h"
#include "platform/fake_audio_devices.hpp"
#include "platform/gui/fake_context.hpp"

namespace {

namespace fs = std::filesystem;

platform::FakeCard card(const char* name) {
    platform::FakeCard c;
    c.card.name = name;
    return c;
}

void frames(benchmark::State& state, bool cards) {
    const fs::path dir = fs::temp_directory_path() / "config_window_bench";
    fs::create_directories(dir);
    const fs::path previous = fs::current_path();
    fs::current_path(dir);
    (void)quorvan::init_database();

    platform::FakeAudioDevices devices;
    if (cards) {
        devices.inputs = {card("USB Audio CODEC"), card("Micro PC")};
        devices.outputs = {card("USB Audio CODEC"), card("Haut-parleurs PC")};
    }
    quorvan::App app;
    app.audio_devices = &devices;
    app.serial_ports = {"/dev/serial/by-id/usb-Icom_IC-7300", "/dev/ttyUSB1"};
    quorvan::ConfigServices services = quorvan::default_config_services();
    services.save = [](const quorvan::App&) {};

    platform::gui::HeadlessImGui gui({533, 1000});
    std::vector<double> us;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        gui.new_frame();
        ImGui::SetNextWindowPos({0, 0});
        ImGui::SetNextWindowSize({533, 1000});
        ImGui::Begin("config", nullptr, ImGuiWindowFlags_NoDecoration);
        quorvan::draw_config_window(app, services);
        ImGui::End();
        gui.end_frame();
        us.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count());
    }
    std::sort(us.begin(), us.end());
    if (!us.empty()) {
        state.counters["median_us"] = us[us.size() / 2];
        state.counters["p99_us"] = us[std::min(us.size() - 1, us.size() * 99 / 100)];
    }
    fs::current_path(previous);
    fs::remove_all(dir);
}

void BM_ConfigWindowNoSoundCard(benchmark::State& state) { frames(state, false); }
void BM_ConfigWindowFourSoundCards(benchmark::State& state) { frames(state, true); }

}  // namespace

BENCHMARK(BM_ConfigWindowNoSoundCard)->Unit(benchmark::kMicrosecond)->Iterations(2000);
BENCHMARK(BM_ConfigWindowFourSoundCards)->Unit(benchmark::kMicrosecond)->Iterations(2000);
