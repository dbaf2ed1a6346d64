// One frame of the menu, levels and information bodies in a bare ImGui
// context: the drawing cost of these windows without a renderer.
#include <benchmark/benchmark.h>

#include "gui/dialogs/menu_window.hpp"
#include "gui/view/gains_window.hpp"
#include "gui/view/info_window.hpp"
#include "platform/gui/fake_context.hpp"

namespace {

using namespace quorvan;

void BM_MenuWindowFrame(benchmark::State& state) {
    platform::FakeClock clock;
    platform::gui::FakeGuiContext ctx(clock);
    // Must exist before the first ImGui call, which needs a current context. It is built once,
    // outside the loop, so its set-up is not timed.
    platform::gui::HeadlessImGui imgui({240, 554});
    App app;
    for (auto _ : state) {
        imgui.new_frame();
        ImGui::Begin("menu");
        // The callback is empty, so its work adds nothing to the frame time.
        draw_menu_window(app, ctx, [](const App&) {});
        ImGui::End();
        imgui.end_frame();
    }
}
BENCHMARK(BM_MenuWindowFrame);

void BM_LevelsWindowFrame(benchmark::State& state) {
    platform::FakeClock clock;
    platform::gui::HeadlessImGui imgui({320, 540});
    // The same App serves all iterations, so state that drawing leaves in it carries over to the
    // next frame.
    App app;
    for (auto _ : state) {
        imgui.new_frame();
        ImGui::Begin("levels");
        draw_level_sliders(app, clock, [](const App&) {});
        ImGui::End();
        imgui.end_frame();
    }
}
BENCHMARK(BM_LevelsWindowFrame);

void BM_InfoWindowFrame(benchmark::State& state) {
    platform::FakeClock clock;
    platform::gui::FakeGuiContext ctx(clock);
    platform::gui::HeadlessImGui imgui({540, 420});
    App app;
    // Set explicitly so that the frame lays out the default text, whatever App starts with.
    app.info_text = kDefaultInfoText;
    for (auto _ : state) {
        imgui.new_frame();
        ImGui::Begin("info");
        wiki_window_contents(app, ctx);
        // ImGui requires End after each Begin, whatever Begin returned, and before the frame is
        // closed.
        ImGui::End();
        imgui.end_frame();
    }
}
BENCHMARK(BM_InfoWindowFrame);

}  // namespace
