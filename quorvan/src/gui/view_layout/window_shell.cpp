#include <cmath>
#include <cstdio>
#include <limits>

#include "gui/app/frame.hpp"
#include "gui/app/language.hpp"
#include "gui/app/link_ops.hpp"
#include "gui/app/settings/save_settings.hpp"
#include "gui/app/space_ptt.hpp"
#include "gui/view_layout/floating_windows.hpp"
#include "gui/view_layout/panels.hpp"
#include "gui/view_layout/theme.hpp"
#include "gui/view_layout/window_contents.hpp"
#include "imgui_internal.h"
#include "main/version.hpp"

namespace quorvan {

using platform::gui::Rect;
using platform::gui::Vec2;
using platform::gui::ViewportCommand;

namespace {

constexpr float kNoFloor = 0.0f;
constexpr float kMinCaptureSide = 100.0f;
constexpr float kOffDesktop = -10000.0f;
constexpr float kMoveThreshold = 2.0f;
constexpr std::uint32_t kMenuWarmFrames = 10;
constexpr auto kUserQuiet = std::chrono::seconds(1);
constexpr auto kVfoHoverFrame = std::chrono::milliseconds(100);
constexpr float kKnobTurn = 0.15f;

// In the order of FloatingWindow.
const FloatingWindowSpec kSpecs[12] = {
    {FloatingWindow::Vfo, ShellKind::View, "vfo_window", {460, 548}, {460, 548}, {kNoFloor, kNoFloor},
     "Viewport VFO minimisé : sauvegarde de précaution.\n",
     "Viewport VFO maximisé/restauré : restitution des coordonnées de sécurité.\n", "VFO"},
    {FloatingWindow::Mid, ShellKind::View, "mid_window", {280, 545}, {280, 545}, {kNoFloor, kNoFloor},
     "Viewport Métrologie minimisé : sauvegarde de précaution.\n",
     "Viewport Métrologie restauré/maximisé : restitution des coordonnées.\n", "Métrologie"},
    {FloatingWindow::Right, ShellKind::View, "right_window", {316, 488}, {316, 488}, {kNoFloor, kNoFloor},
     "Viewport Bandes/Mémoires minimisé : sauvegarde de précaution.\n",
     "Viewport Bandes/Mémoires restauré/maximisé : restitution des coordonnées.\n", "Bandes/Mémoires"},
    {FloatingWindow::Scope, ShellKind::View, "scope_window", {604, 390}, {604, 390}, {kNoFloor, kNoFloor},
     "Viewport Spectre/Waterfall minimisé : sauvegarde de précaution.\n",
     "Viewport Spectre/Waterfall restauré/maximisé : restitution des coordonnées.\n", "Spectre/Waterfall"},
    {FloatingWindow::Keyer, ShellKind::Keyer, "keyer_window", {717, 412}, {kNoFloor, kNoFloor}, {kNoFloor, kNoFloor},
     nullptr, nullptr, "Keyer"},
    {FloatingWindow::Clock, ShellKind::View, "clock_window", {267, 140}, {267, 140}, {kNoFloor, kNoFloor},
     "Viewport Horloge minimisé : sauvegarde de précaution.\n",
     "Viewport Horloge restauré/maximisé : restitution des coordonnées.\n", "Horloge"},
    {FloatingWindow::Menu, ShellKind::Menu, "menu_window", {240, 554}, {240, 554}, {kNoFloor, kNoFloor},
     "Viewport Menu principal minimisé : sauvegarde de précaution.\n",
     "Viewport Menu principal restauré/maximisé : restitution des coordonnées.\n", "Menu"},
    {FloatingWindow::Mem, ShellKind::Dialog, "mem_manager_window", {749, 486}, {650, 500}, {749, 486},
     "Viewport Mémoires SQL minimisé : sauvegarde de précaution.\n",
     "Viewport Mémoires SQL restauré/maximisé : restitution des coordonnées.\n", "Mémoires SQL"},
    {FloatingWindow::Config, ShellKind::Dialog, "config_window", {533, 742}, {533, 742}, {533, 742},
     "Viewport Config minimisé : sauvegarde de précaution.\n",
     "Viewport Config restauré/maximisé : restitution des coordonnées.\n", "Config"},
    {FloatingWindow::Wiki, ShellKind::Dialog, "wiki_window", {400, 300}, {400, 300}, {400, 300},
     "Viewport Wiki minimisé : sauvegarde de précaution.\n",
     "Viewport Wiki restauré/maximisé : restitution des coordonnées.\n", "Wiki"},
    {FloatingWindow::Csv, ShellKind::Dialog, "csv_window", {380, 320}, {380, 320}, {380, 320},
     "Viewport CSV minimisé : sauvegarde de précaution.\n",
     "Viewport CSV restauré/maximisé : restitution des coordonnées.\n", "CSV"},
    {FloatingWindow::Levels, ShellKind::Levels, nullptr, {0, 0}, {kNoFloor, kNoFloor}, {kNoFloor, kNoFloor}, nullptr,
     nullptr, nullptr},
};

void print_line(const char* line) {
    std::fputs(line, stdout);
    std::fflush(stdout);
}

void print_resize(const char* name, float w, float h) {
    std::printf("Resize %s -> L: %.1f, H: %.1f\n", name, static_cast<double>(w), static_cast<double>(h));
    std::fflush(stdout);
}

bool at_least_100(const Rect& r) { return r.width() >= kMinCaptureSide && r.height() >= kMinCaptureSide; }
bool on_desktop(const Rect& r) { return r.left() > kOffDesktop && r.top() > kOffDesktop; }
bool moved(float a, float b) { return std::fabs(a - b) > kMoveThreshold; }

// Bigger of the two; a side without a number keeps the raw value.
float floored(float raw, float floor) {
    const float m = std::fmax(raw, floor);
    return std::isnan(m) ? raw : m;
}

bool user_quiet(const App& app, platform::Clock& clock) {
    const platform::SteadyTime now = clock.now();
    return app.last_user_action <= now && now - app.last_user_action >= kUserQuiet;
}

MinimisedSet* minimised_set_of(ShellKind kind, ShellBook& book) {
    switch (kind) {
    case ShellKind::View: return &book.views;
    case ShellKind::Menu: return &book.menu;
    case ShellKind::Dialog: return &book.dialogs;
    default: return nullptr;
    }
}

WindowGeometry& geometry_of(App& app, FloatingWindow w) { return app.window_geometry[static_cast<std::size_t>(w)]; }
bool& open_flag(App& app, FloatingWindow w) { return app.window_open[static_cast<std::size_t>(w)]; }

// The frequency one step up or down, within what set_frequency takes.
std::int64_t stepped(const App& app, bool up) {
    const std::uint64_t hz = step_frequency(app.frequency, app.vfo_step, up);
    constexpr auto kMax = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
    return static_cast<std::int64_t>(hz > kMax ? kMax : hz);
}

// Arrow keys: left and right walk the step list (right decides when both
// come), up and down tune; a repaint follows either way.
void arrow_key_tuning(platform::gui::GuiContext& ctx, App& app, const ShellInput& in) {
    const std::uint64_t before = app.vfo_step;
    std::size_t index = TUNING_STEPS.size();
    for (std::size_t i = 0; i < TUNING_STEPS.size(); ++i)
        if (TUNING_STEPS[i] == before) index = i;
    if (in.arrow_left && index + 1 < TUNING_STEPS.size()) app.vfo_step = TUNING_STEPS[index + 1];
    if (in.arrow_right && index < TUNING_STEPS.size() && index > 0) app.vfo_step = TUNING_STEPS[index - 1];
    if (in.arrow_up) set_frequency(app, stepped(app, true), ctx.clock());
    if (in.arrow_down) set_frequency(app, stepped(app, false), ctx.clock());
    ctx.request_repaint();
}

void vfo_tuning_and_space(platform::gui::GuiContext& ctx, App& app, const ShellInput& in) {
    if (app.vfo_panel_hovered && app.radio_answered) {
        ctx.request_repaint_after(kVfoHoverFrame);
        if (in.wheel_y != 0.0f) {
            const bool up = in.wheel_y > 0.0f;
            set_frequency(app, stepped(app, up), ctx.clock());
            app.knob_angle += up ? kKnobTurn : -kKnobTurn;
            ctx.request_repaint();
        }
        if (!in.text_editing) arrow_key_tuning(ctx, app, in);
    }
    const SpaceTarget target{in.info.pointer_inside.value_or(false) || in.info.focused.value_or(false),
                             in.text_editing};
    if (apply_space_ptt(app, in.space, target, ctx.clock())) ctx.request_repaint();
}

void draw_contents_in_panel(FloatingWindow w, platform::gui::GuiContext& ctx, App& app, const ShellServices& s) {
    const Rgba fill = theme_visuals(app.selected_theme).panel_fill;
    default_central_panel("##contents", IM_COL32(fill.r, fill.g, fill.b, fill.a), [&] {
        if (s.draw_contents) s.draw_contents(w, app, ctx);
    });
}

// Step 3: a window enters its set when it reports minimised (one line, one
// save) and leaves it when it no longer does (one line, geometry sent back).
void minimise_bookkeeping(const FloatingWindowSpec& desc, platform::gui::GuiContext& ctx, App& app,
                          const ShellInput& in, bool quiet, const ShellServices& s) {
    MinimisedSet* set = minimised_set_of(desc.kind, *s.book);
    if (set == nullptr) return;
    if (in.info.minimized.value_or(false)) {
        if (set->insert(desc.viewport_key) && !quiet) {
            print_line(desc.minimise_line);
            if (s.save) s.save(app);
        }
    } else if (set->erase(desc.viewport_key) && !quiet) {
        print_line(desc.restore_line);
        const WindowGeometry& g = geometry_of(app, desc.window);
        ctx.send_viewport_cmd(ViewportCommand::outer_position({g.x, g.y}));
        ctx.send_viewport_cmd(ViewportCommand::inner_size({g.width, g.height}));
    }
}

// Before the main window's close saves: the final geometry, without the
// usual waits and thresholds.
void close_time_capture(const FloatingWindowSpec& desc, App& app, const platform::gui::ViewportInfo& info) {
    if (info.minimized.value_or(false)) return;
    WindowGeometry& g = geometry_of(app, desc.window);
    const bool menu = desc.kind == ShellKind::Menu;
    if (const auto& r = info.outer_rect; r && at_least_100(*r) && (menu || on_desktop(*r))) {
        g.x = r->left();
        g.y = r->top();
    }
    if (const auto& r = info.inner_rect; r && at_least_100(*r)) {
        g.width = menu ? r->width() : floored(r->width(), desc.close_floor.x);
        g.height = menu ? r->height() : floored(r->height(), desc.close_floor.y);
    }
}

void capture_geometry(const FloatingWindowSpec& desc, platform::gui::GuiContext& ctx, App& app, const ShellInput& in,
                      bool burst) {
    if (burst || in.info.minimized.value_or(false) || !user_quiet(app, ctx.clock())) return;
    WindowGeometry& g = geometry_of(app, desc.window);
    if (const auto& r = in.info.outer_rect; r && on_desktop(*r) && at_least_100(*r) &&
                                            (moved(r->left(), g.x) || moved(r->top(), g.y))) {
        g.x = r->left();
        g.y = r->top();
    }
    if (const auto& r = in.info.inner_rect; r && at_least_100(*r)) {
        const float w = floored(r->width(), desc.capture_floor.x);
        const float h = floored(r->height(), desc.capture_floor.y);
        if (moved(w, g.width) || moved(h, g.height)) {
            g.width = w;
            g.height = h;
            print_resize(desc.resize_name, w, h);
        }
    }
}

void record_focus(const FloatingWindowSpec& desc, App& app, const ShellInput& in) {
    if (in.info.focused.value_or(false)) app.focused_viewport = desc.viewport_key;
}

void keyer_shell(const FloatingWindowSpec& desc, platform::gui::GuiContext& ctx, App& app, bool root_close,
                 const ShellInput& in, const ShellServices& s) {
    open_flag(app, desc.window) = true;
    record_focus(desc, app, in);
    // Same guards as the dialogs: a minimised or off-desktop window reports
    // no geometry worth keeping.
    if (root_close) close_time_capture(desc, app, in.info);
    WindowGeometry& g = geometry_of(app, desc.window);
    // A minimised window reports an empty client area, not a size to keep.
    const bool minimised = in.info.minimized.value_or(false);
    if (const auto& r = in.info.inner_rect;
        r && !minimised && (moved(r->width(), g.width) || moved(r->height(), g.height))) {
        g.width = r->width();
        g.height = r->height();
        print_resize(desc.resize_name, g.width, g.height);
    }
    draw_contents_in_panel(desc.window, ctx, app, s);
    if (in.info.close_requested) {
        close_time_capture(desc, app, in.info);
        app.keyer.show_window = false;
        app.show_keyer_window = false;
        open_flag(app, desc.window) = false;
    }
}

}  // namespace

const FloatingWindow kShowOrder[12] = {
    FloatingWindow::Wiki, FloatingWindow::Config, FloatingWindow::Mem,   FloatingWindow::Csv,
    FloatingWindow::Levels, FloatingWindow::Keyer, FloatingWindow::Menu, FloatingWindow::Vfo,
    FloatingWindow::Mid,  FloatingWindow::Right,  FloatingWindow::Scope, FloatingWindow::Clock,
};

const FloatingWindowSpec& floating_window_spec(FloatingWindow w) { return kSpecs[static_cast<std::size_t>(w)]; }

platform::gui::ViewportId floating_window_id(FloatingWindow w) {
    const char* key = floating_window_spec(w).viewport_key;
    return platform::gui::viewport_id_from_key(key != nullptr ? key : "gains_window");
}

std::string floating_window_title(const App& app, FloatingWindow w) {
    const LanguageConfig& lang = app.language;
    switch (w) {
    case FloatingWindow::Vfo: return "🎛 Double VFO & Modes";
    case FloatingWindow::Mid: return "📊 Réception & Métrologie";
    case FloatingWindow::Right: return "📋 Bandes, Mémoires & Base EiBi";
    case FloatingWindow::Scope: return "📈 Analyseur de Spectre & Waterfall";
    case FloatingWindow::Keyer: return tr(lang, "title_keyer_beacon");
    case FloatingWindow::Clock: return "⏰ Horloge Station";
    case FloatingWindow::Menu: return std::string("📂 ") + tr(lang, "menu_settings");
    case FloatingWindow::Mem: return tr(lang, "title_sql_memories_manager");
    case FloatingWindow::Config: return tr(lang, "title_communication_settings");
    case FloatingWindow::Wiki: return std::string(tr(lang, "window_title")) + " v" + version_text();
    case FloatingWindow::Csv: return tr(lang, "title_csv_importer_exporter");
    case FloatingWindow::Levels: return tr(lang, "title_gains_levels");
    }
    return {};
}

bool& show_flag(App& app, FloatingWindow w) {
    switch (w) {
    case FloatingWindow::Vfo: return app.show_vfo_window;
    case FloatingWindow::Mid: return app.show_mid_window;
    case FloatingWindow::Right: return app.show_right_window;
    case FloatingWindow::Scope: return app.scope.show_window;
    case FloatingWindow::Keyer: return app.show_keyer_window;
    case FloatingWindow::Clock: return app.show_clock_window;
    case FloatingWindow::Menu: return app.show_menu_window;
    case FloatingWindow::Mem: return app.show_mem_manager;
    case FloatingWindow::Config: return app.show_config_window;
    case FloatingWindow::Wiki: return app.show_info_window;
    case FloatingWindow::Csv: return app.show_csv_manager;
    case FloatingWindow::Levels: return app.show_gains_window;
    }
    return app.show_gains_window;
}

std::optional<Rect> viewport_inner_rect(platform::gui::GuiContext& ctx) { return ctx.viewport_info().inner_rect; }

bool arrow_down_pressed(platform::gui::GuiContext&) {
    return imgui_frame_running() && ImGui::IsKeyPressed(ImGuiKey_DownArrow, false);
}

ShellInput read_shell_input(platform::gui::GuiContext& ctx) {
    ShellInput in;
    in.info = ctx.viewport_info();
    if (!imgui_frame_running()) return in;
    in.arrow_left = ImGui::IsKeyPressed(ImGuiKey_LeftArrow, false);
    in.arrow_right = ImGui::IsKeyPressed(ImGuiKey_RightArrow, false);
    in.arrow_up = ImGui::IsKeyPressed(ImGuiKey_UpArrow, false);
    in.arrow_down = ImGui::IsKeyPressed(ImGuiKey_DownArrow, false);
    in.space = read_space_keys();
    for (int k = ImGuiKey_NamedKey_BEGIN; k < ImGuiKey_GamepadStart; ++k)
        if (ImGui::IsKeyDown(static_cast<ImGuiKey>(k))) in.any_key_down = true;
    in.wheel_y = ImGui::GetIO().MouseWheel;
    in.text_editing = text_field_active();
    return in;
}

bool MinimisedSet::insert(const std::string& key) {
    std::lock_guard lock(mutex_);
    return keys_.insert(key).second;
}

bool MinimisedSet::erase(const std::string& key) {
    std::lock_guard lock(mutex_);
    return keys_.erase(key) > 0;
}

bool MinimisedSet::contains(const std::string& key) const {
    std::lock_guard lock(mutex_);
    return keys_.count(key) > 0;
}

ShellBook& process_shell_book() {
    static ShellBook book;
    return book;
}

static void draw_window_contents(FloatingWindow w, App& app, platform::gui::GuiContext& ctx) {
    switch (w) {
    case FloatingWindow::Vfo: draw_vfo_window(app, ctx); break;
    case FloatingWindow::Mid: draw_metering_window(app, ctx); break;
    case FloatingWindow::Right: draw_bands_window(app, ctx); break;
    case FloatingWindow::Scope: draw_scope_window(app, ctx); break;
    case FloatingWindow::Keyer: draw_keyer_window(app, ctx); break;
    case FloatingWindow::Clock: draw_clock_window(app, ctx); break;
    case FloatingWindow::Menu: menu_window_contents(app, ctx); break;
    case FloatingWindow::Mem: draw_memory_manager(app, ctx); break;
    case FloatingWindow::Config: draw_config_window(app, ctx); break;
    case FloatingWindow::Wiki: wiki_window_contents(app, ctx); break;
    case FloatingWindow::Csv: csv_window_contents(app, ctx); break;
    case FloatingWindow::Levels: gains_window_contents(app, ctx); break;
    }
}

ShellServices default_shell_services() {
    ShellServices s;
    s.pace = [](platform::gui::GuiContext& ctx, bool uncapped) { return pace_frame(ctx, uncapped); };
    s.save = [](const App& app) { save_settings(app); };
    s.read_input = read_shell_input;
    s.draw_contents = draw_window_contents;
    s.book = &process_shell_book();
    return s;
}

void capture_at_root_close(FloatingWindow w, App& app, const platform::gui::ViewportInfo& info,
                           const ShellBook& book) {
    const FloatingWindowSpec& desc = floating_window_spec(w);
    const bool takes_it = desc.kind == ShellKind::Dialog || desc.kind == ShellKind::Keyer ||
                          (desc.kind == ShellKind::Menu && book.menu_frames.load() >= kMenuWarmFrames);
    if (takes_it) close_time_capture(desc, app, info);
}

bool shell_uncapped(FloatingWindow w, const App& app, const ShellInput& in) {
    const bool dynamic = app.performance_profile == PerformanceProfile::Dynamic;
    switch (w) {
    case FloatingWindow::Vfo:
        return dynamic || (app.vfo_panel_hovered && (in.any_key_down || in.wheel_y != 0.0f));
    case FloatingWindow::Mid: return dynamic;
    case FloatingWindow::Scope:
        return dynamic || (in.info.pointer_inside.value_or(false) && in.wheel_y != 0.0f) || in.any_key_down;
    default: return false;
    }
}

void run_window_shell(FloatingWindow w, platform::gui::GuiContext& ctx, App& app, bool root_close,
                      const ShellServices& s) {
    const FloatingWindowSpec& desc = floating_window_spec(w);
    const ShellInput in = s.read_input ? s.read_input(ctx) : read_shell_input(ctx);
    if (desc.kind == ShellKind::Levels) {
        draw_contents_in_panel(w, ctx, app, s);
        if (in.info.close_requested) app.show_gains_window = false;
        return;
    }
    if (desc.kind == ShellKind::Keyer) {
        keyer_shell(desc, ctx, app, root_close, in, s);
        return;
    }
    bool burst = false;
    if (desc.kind == ShellKind::View && s.pace) burst = s.pace(ctx, shell_uncapped(w, app, in));
    // The menu stays quiet for its first frames after each opening.
    const bool quiet = desc.kind == ShellKind::Menu && s.book->menu_frames.fetch_add(1) < kMenuWarmFrames;
    open_flag(app, w) = true;
    minimise_bookkeeping(desc, ctx, app, in, quiet, s);
    if (desc.kind == ShellKind::View) record_focus(desc, app, in);
    if (!quiet) {
        if (root_close && desc.kind != ShellKind::View) close_time_capture(desc, app, in.info);
        capture_geometry(desc, ctx, app, in, burst);
    }
    draw_contents_in_panel(w, ctx, app, s);
    if (w == FloatingWindow::Vfo) vfo_tuning_and_space(ctx, app, in);
    if (w == FloatingWindow::Scope && app.radio_answered && in.info.focused.value_or(false) && !in.text_editing)
        arrow_key_tuning(ctx, app, in);
    if (in.info.close_requested) {
        show_flag(app, w) = false;
        open_flag(app, w) = false;
        if (desc.kind == ShellKind::Menu) s.book->menu_frames.store(0);
    }
}

void vfo_window_shell(platform::gui::GuiContext& ctx, App& app) {
    run_window_shell(FloatingWindow::Vfo, ctx, app, false, default_shell_services());
}
void mid_window_shell(platform::gui::GuiContext& ctx, App& app) {
    run_window_shell(FloatingWindow::Mid, ctx, app, false, default_shell_services());
}
void right_window_shell(platform::gui::GuiContext& ctx, App& app) {
    run_window_shell(FloatingWindow::Right, ctx, app, false, default_shell_services());
}
void scope_window_shell(platform::gui::GuiContext& ctx, App& app) {
    run_window_shell(FloatingWindow::Scope, ctx, app, false, default_shell_services());
}
void clock_window_shell(platform::gui::GuiContext& ctx, App& app) {
    run_window_shell(FloatingWindow::Clock, ctx, app, false, default_shell_services());
}
void menu_window_shell(platform::gui::GuiContext& ctx, App& app, bool root_close) {
    run_window_shell(FloatingWindow::Menu, ctx, app, root_close, default_shell_services());
}
void csv_window_shell(platform::gui::GuiContext& ctx, App& app, bool root_close) {
    run_window_shell(FloatingWindow::Csv, ctx, app, root_close, default_shell_services());
}
void wiki_window_shell(platform::gui::GuiContext& ctx, App& app, bool root_close) {
    run_window_shell(FloatingWindow::Wiki, ctx, app, root_close, default_shell_services());
}
void config_window_shell(platform::gui::GuiContext& ctx, App& app, bool root_close) {
    run_window_shell(FloatingWindow::Config, ctx, app, root_close, default_shell_services());
}
void mem_manager_window_shell(platform::gui::GuiContext& ctx, App& app, bool root_close) {
    run_window_shell(FloatingWindow::Mem, ctx, app, root_close, default_shell_services());
}
void keyer_window_shell(platform::gui::GuiContext& ctx, App& app, bool root_close) {
    run_window_shell(FloatingWindow::Keyer, ctx, app, root_close, default_shell_services());
}
void gains_window_shell(platform::gui::GuiContext& ctx, App& app) {
    run_window_shell(FloatingWindow::Levels, ctx, app, false, default_shell_services());
}

}  // namespace quorvan
