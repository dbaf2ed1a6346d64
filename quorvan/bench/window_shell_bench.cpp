// Cost of the theme and the floating-window shells in one main-window frame
// (the three windows shown on a first run, empty contents), headless.
#include <benchmark/benchmark.h>

#include "gui/app/frame_steps.hpp"
#include "gui/view_layout/floating_windows.hpp"
#include "platform/gui/fake_context.hpp"

namespace {

void BM_ThemeAndShells(benchmark::State& state) {
    platform::FakeClock clock;
    platform::gui::FakeGuiContext ctx(clock);
    platform::gui::HeadlessImGui gui;
    quorvan::App app;
    quorvan::ShellBook book;
    quorvan::ShellServices services = quorvan::default_shell_services();
    services.pace = [](platform::gui::GuiContext&, bool) { return false; };
    services.save = [](const quorvan::App&) {};
    services.draw_contents = [](quorvan::FloatingWindow, quorvan::App&, platform::gui::GuiContext&) {};
    services.book = &book;
    for (auto _ : state) {
        gui.new_frame();
        quorvan::apply_theme(app, ctx);
        quorvan::show_floating_windows(app, ctx, false, services);
        gui.end_frame();
        ctx.clear_records();
        clock.advance(std::chrono::milliseconds(16));
    }
}
BENCHMARK(BM_ThemeAndShells);

}  // namespace
