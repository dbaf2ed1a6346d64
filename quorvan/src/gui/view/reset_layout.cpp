#include "gui/view/reset_layout.hpp"

#include <array>

namespace quorvan {

namespace {
constexpr float kResetX = 45.0f;
constexpr float kResetY = 0.0f;

struct ResetSize {
    FloatingWindow window;
    const char* viewport_key;
    float width, height;
};
// The start-up floors, except the settings window, which takes its minimum.
constexpr std::array<ResetSize, kGeometryWindowCount> kResetSizes{{
    {FloatingWindow::Vfo, "vfo_window", 460, 548},
    {FloatingWindow::Mid, "mid_window", 280, 545},
    {FloatingWindow::Right, "right_window", 316, 488},
    {FloatingWindow::Scope, "scope_window", 604, 390},
    {FloatingWindow::Keyer, "keyer_window", 717, 412},
    {FloatingWindow::Clock, "clock_window", 267, 140},
    {FloatingWindow::Menu, "menu_window", 240, 554},
    {FloatingWindow::Mem, "mem_manager_window", 650, 500},
    {FloatingWindow::Config, "config_window", 533, 742},
    {FloatingWindow::Wiki, "wiki_window", 540, 420},
    {FloatingWindow::Csv, "csv_window", 420, 360},
}};

// Only these are moved at once; the others take their stored geometry when
// they next open.
constexpr FloatingWindow kMovedNow[] = {FloatingWindow::Vfo,   FloatingWindow::Mid,   FloatingWindow::Right,
                                        FloatingWindow::Scope, FloatingWindow::Clock, FloatingWindow::Menu};
}  // namespace

WindowGeometry reset_geometry(FloatingWindow w) {
    const ResetSize& r = kResetSizes[static_cast<std::size_t>(w)];
    return {r.width, r.height, kResetX, kResetY};
}

void reset_layout(App& app, platform::gui::GuiContext& ctx, const AppSaver& save) {
    using platform::gui::ViewportCommand;
    app.last_user_action = ctx.clock().now();
    for (const ResetSize& r : kResetSizes) app.window_geometry[static_cast<std::size_t>(r.window)] = reset_geometry(r.window);

    app.scope.show_window = false;
    app.keyer.show_window = false;
    app.show_keyer_window = false;
    app.show_mem_manager = app.show_csv_manager = app.show_info_window = app.show_gains_window = false;
    app.show_vfo_window = app.show_mid_window = app.show_right_window = app.show_clock_window = false;
    app.show_menu_window = true;
    app.show_config_window = true;
    app.window_open.fill(false);

    for (FloatingWindow w : kMovedNow) {
        const ResetSize& r = kResetSizes[static_cast<std::size_t>(w)];
        const auto id = platform::gui::viewport_id_from_key(r.viewport_key);
        ctx.send_viewport_cmd_to(id, ViewportCommand::outer_position({kResetX, kResetY}));
        ctx.send_viewport_cmd_to(id, ViewportCommand::inner_size({r.width, r.height}));
    }
    save(app);
}

}  // namespace quorvan
