// The drawing a wheel notch over the VFO panel runs before its set goes to
// the link: the main bar's frame, then the VFO window's contents, each in a
// bare ImGui context (no renderer), linked and answered as in use.
#include <benchmark/benchmark.h>

#include <filesystem>

#include "gui/app/language.hpp"
#include "gui/view_layout/window_contents.hpp"
#include "platform/gui/fake_context.hpp"

namespace {

using namespace quorvan;

App linked_app() {
    App app;
    // The program's own texts, as it loads them beside itself.
    const auto texts = std::filesystem::path(__FILE__).parent_path().parent_path() / "languages.json";
    app.language = load_language_file(texts).config.value_or(default_language_config());
    app.link_running = true;
    app.radio_answered = true;
    app.port_name = "/dev/ttyUSB0";
    app.frequency = app.frequency_a = 14'074'000;
    app.frequency_b = 7'074'000;
    app.vfo_panel_hovered = true;
    return app;
}

// One frame of the toolkit with `draw` inside a window named `name`.
template <class Draw>
void frame_of(platform::gui::HeadlessImGui& imgui, const char* name, const Draw& draw) {
    imgui.new_frame();
    ImGui::Begin(name);
    draw();
    ImGui::End();
    imgui.end_frame();
}

void BM_TopBarFrame(benchmark::State& state) {
    platform::FakeClock clock;
    platform::gui::FakeGuiContext ctx(clock);
    platform::gui::HeadlessImGui imgui({900, 45});
    App app = linked_app();
    for (auto _ : state) frame_of(imgui, "bar", [&] { draw_top_bar(app, ctx); });
}
BENCHMARK(BM_TopBarFrame);

void BM_VfoWindowFrame(benchmark::State& state) {
    platform::FakeClock clock;
    platform::gui::FakeGuiContext ctx(clock);
    platform::gui::HeadlessImGui imgui({420, 640});
    App app = linked_app();
    for (auto _ : state) {
        frame_of(imgui, "vfo", [&] { draw_vfo_window(app, ctx); });
        // A notch in every frame: the frequency shown changes each time.
        app.frequency = app.frequency_a = app.frequency == 14'074'000 ? 14'075'000 : 14'074'000;
    }
}
BENCHMARK(BM_VfoWindowFrame);

}  // namespace
