// One frame of the memory manager window with 2,000 memories in 40
// categories, every section open, drawn in a bare ImGui context: the list is
// rebuilt, sorted and scanned once per open section in every frame.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "gui/dialogs/memory_manager_window.hpp"
#include "platform/clock.hpp"
#include "platform/gui/fake_context.hpp"

namespace {

using namespace quorvan;

MemoryList many_memories() {
    MemoryList list;
    for (int c = 0; c < 40; ++c)
        for (int i = 0; i < 50; ++i) {
            MemoryEntry m;
            m.id = c * 50 + i + 1;
            m.category = "Catégorie " + std::to_string(100 + c);
            m.name = "Station " + std::to_string(i);
            m.frequency = 1'800'000 + static_cast<std::uint64_t>(i) * 250'000;
            m.mode = i % 2 ? OperatingMode::Usb : OperatingMode::Am;
            list.push_back(std::move(m));
        }
    return list;
}

void BM_MemoryManagerFrame(benchmark::State& state) {
    platform::FakeClock clock;
    platform::gui::FakeGuiContext ctx(clock);
    platform::gui::HeadlessImGui gui({650, 500});
    App app;
    app.memory_list = many_memories();
    app.mem_list_fold_request = true;  // the first frame opens every section
    std::vector<double> times;
    auto frame = [&] {
        gui.new_frame();
        ImGui::SetNextWindowPos({0, 0});
        ImGui::SetNextWindowSize({650, 500});
        ImGui::Begin("mm", nullptr, ImGuiWindowFlags_NoDecoration);
        draw_memory_manager(app, ctx);
        ImGui::End();
        gui.end_frame();
    };
    frame();
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        frame();
        times.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count());
    }
    std::sort(times.begin(), times.end());
    state.counters["median_us"] = times[times.size() / 2];
    state.counters["p99_us"] = times[std::min(times.size() - 1, times.size() * 99 / 100)];
}

}  // namespace

BENCHMARK(BM_MemoryManagerFrame)->Unit(benchmark::kMicrosecond)->Iterations(2000);
