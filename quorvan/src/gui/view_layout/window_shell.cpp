/*
 * Runs one frame of a floating window around its contents. Input is read once into a ShellInput;
 * the window's open flag, minimised state, focus and geometry are then brought up to date in the
 * App, the contents are drawn, and a close request is honoured last. The kind in the window's
 * table entry picks the path: Gains only draws and closes, Keyer has its own routine, and the rest
 * share the full sequence in run_window_shell. ShellServices supplies pacing, saving, input,
 * drawing and the ShellBook, whose minimised sets and menu frame count carry over from frame to
 * frame.
 */
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

#include "gui/app/frame.hpp"
#include "gui/app/language.hpp"
#include "gui/app/link_ops.hpp"
#include "gui/app/link_supervision.hpp"
#include "gui/app/settings/save_settings.hpp"
#include "gui/app/space_ptt.hpp"
#include "gui/app/version.hpp"
#include "gui/view_layout/floating_windows.hpp"
#include "gui/view_layout/panels.hpp"
#include "gui/view_layout/theme.hpp"
#include "imgui_internal.h"
#include "platform/console.hpp"

namespace quorvan {

using platform::gui::Rect;
using platform::gui::Vec2;
using platform::gui::ViewportCommand;

namespace {

constexpr float kMinCaptureSide = 100.0f;
// Left or top at or below this counts as parked off the desktop. Ordinary negative positions, as
// on a monitor left of the main one, still pass.
constexpr float kOffDesktop = -10000.0f;
// A difference must exceed this to count: against a stored 100, 102 is ignored and 103 is taken.
constexpr float kMoveThreshold = 2.0f;
constexpr std::uint32_t kMenuWarmFrames = 10;
constexpr auto kUserQuiet = std::chrono::seconds(1);
constexpr auto kVfoHoverFrame = std::chrono::milliseconds(100);
constexpr float kKnobTurn = 0.15f;

void print_line(const char* line) { platform::console_out(line); }

// snprintf returns the length the whole text would need, so the length passed on is held to 159,
// the most that fits before the terminator.
void print_resize(const char* name, float w, float h) {
    char line[160];
    const int n = std::snprintf(line, sizeof line, "Resize %s -> L: %.1f, H: %.1f\n", name, static_cast<double>(w),
                                static_cast<double>(h));
    if (n > 0) platform::console_out({line, std::min(static_cast<std::size_t>(n), sizeof line - 1)});
}

bool at_least_100(const Rect& r) { return r.width() >= kMinCaptureSide && r.height() >= kMinCaptureSide; }
bool on_desktop(const Rect& r) { return r.left() > kOffDesktop && r.top() > kOffDesktop; }
bool moved(float a, float b) { return std::fabs(a - b) > kMoveThreshold; }

// Bigger of the two; a side without a number keeps the raw value.
float floored(float raw, float floor) {
    const float m = std::fmax(raw, floor);
    return std::isnan(m) ? raw : m;
}

bool dynamic_profile(const App& app) { return app.performance_profile == PerformanceProfile::Dynamic; }

// An action stamped later than now counts as not quiet. With the last action at 10.0 s, 10.9 s is
// still busy and 11.0 s is quiet.
bool user_quiet(const App& app, platform::Clock& clock) {
    const platform::SteadyTime now = clock.now();
    return app.last_user_action <= now && now - app.last_user_action >= kUserQuiet;
}

// Kinds without a set get null, and minimise_bookkeeping then does nothing for them.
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
    // Capped before the cast, since an unsigned value above the int64 maximum would turn negative.
    const std::uint64_t hz = step_frequency(app.frequency, app.vfo_step, up);
    constexpr auto kMax = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
    return static_cast<std::int64_t>(hz > kMax ? kMax : hz);
}

// Arrow keys: left and right walk the step list (right decides when both
// come), up and down tune.
void arrow_key_tuning(platform::gui::GuiContext& ctx, App& app, const ShellInput& in) {
    const std::uint64_t before = app.vfo_step;
    // The list's size stands for "not found": a step missing from the list fails both range tests
    // below and stays as it is. At either end of the list the step also stays.
    std::size_t index = TUNING_STEPS.size();
    for (std::size_t i = 0; i < TUNING_STEPS.size(); ++i)
        if (TUNING_STEPS[i] == before) index = i;
    // Left moves to the next index and right to the one before. Both start from the index found
    // above, so from index 2 with both keys pressed the result is 1, not 2.
    if (in.arrow_left && index + 1 < TUNING_STEPS.size()) app.vfo_step = TUNING_STEPS[index + 1];
    if (in.arrow_right && index < TUNING_STEPS.size() && index > 0) app.vfo_step = TUNING_STEPS[index - 1];
    // Tuning comes after the step change, so a step chosen in this frame already applies to it.
    if (in.arrow_up) (void)set_frequency_only(app, stepped(app, true), ctx.clock());
    if (in.arrow_down) (void)set_frequency_only(app, stepped(app, false), ctx.clock());
}

// The set goes on the wire before the EiBi lists are looked up: their
// database read would otherwise hold the notch back.
void send_then_refresh_eibi(App& app, platform::gui::GuiContext& ctx, std::uint64_t before) {
    send_pending_frequency(app, ctx);
    // The caller reads `before` ahead of tuning. A frame that only changed the step therefore
    // skips the lookup.
    if (app.frequency != before) refresh_eibi(app, app.frequency);
}

void draw_contents_in_panel(FloatingWindow w, platform::gui::GuiContext& ctx, App& app, const ShellServices& s) {
    const Rgba fill = theme_visuals(app.selected_theme).panel_fill;
    default_central_panel("##contents", IM_COL32(fill.r, fill.g, fill.b, fill.a), [&] {
        if (s.draw_contents) s.draw_contents(w, app, ctx);
    });
}

// Step 3: a window enters its set when it reports minimised (one line, one
// save) and leaves it when it no longer does (one line, geometry sent back).
void minimise_bookkeeping(const FloatingWindowEntry& desc, platform::gui::GuiContext& ctx, App& app,
                          const ShellInput& in, bool quiet, const ShellServices& s) {
    // Insert and erase stand first in their conditions so that the set follows the window even
    // while quiet. Only the line, the save and the viewport commands are held back, and they are
    // not made up for later.
    MinimisedSet* set = minimised_set_of(desc.kind, *s.book);
    if (set == nullptr) return;
    // A state the platform does not report counts as not minimised, here and in the other tests of
    // this flag.
    if (in.info.minimized.value_or(false)) {
        if (set->insert(desc.viewport_key) && !quiet) {
            print_line(desc.minimise_line);
            if (s.save) s.save(app);
        }
    } else if (set->erase(desc.viewport_key) && !quiet) {
        print_line(desc.restore_line);
        // The captures skip a minimised window, so this is still the geometry it had before.
        const WindowGeometry& g = geometry_of(app, desc.window);
        ctx.send_viewport_cmd(ViewportCommand::outer_position({g.x, g.y}));
        ctx.send_viewport_cmd(ViewportCommand::inner_size({g.width, g.height}));
    }
}

// Before the main window's close saves: the final geometry, without the
// usual waits and thresholds.
void close_time_capture(const FloatingWindowEntry& desc, App& app, const platform::gui::ViewportInfo& info) {
    if (info.minimized.value_or(false)) return;
    WindowGeometry& g = geometry_of(app, desc.window);
    const bool menu = desc.kind == ShellKind::Menu;
    // Position and size are judged apart, so one can be stored while the other is refused. The
    // menu's position is taken without the off-desktop test.
    if (const auto& r = info.outer_rect; r && at_least_100(*r) && (menu || on_desktop(*r))) {
        g.x = r->left();
        g.y = r->top();
    }
    if (const auto& r = info.inner_rect; r && at_least_100(*r)) {
        // A window smaller than its floor is stored at the floor: with a floor of 300, a width of
        // 250 becomes 300.
        g.width = floored(r->width(), desc.close_floor.width);
        g.height = floored(r->height(), desc.close_floor.height);
    }
}

// The running capture, which waits until the user has been quiet for a second, so a drag or resize
// is stored once it settles and not at each step. Burst frames are skipped as well.
void capture_geometry(const FloatingWindowEntry& desc, platform::gui::GuiContext& ctx, App& app, const ShellInput& in,
                      bool burst) {
    if (burst || in.info.minimized.value_or(false) || !user_quiet(app, ctx.clock())) return;
    WindowGeometry& g = geometry_of(app, desc.window);
    // Compared with the stored position, not the last frame's, so slow drift adds up until it
    // passes the threshold. One coordinate moving stores both.
    if (const auto& r = in.info.outer_rect; r && on_desktop(*r) && at_least_100(*r) &&
                                            (moved(r->left(), g.x) || moved(r->top(), g.y))) {
        g.x = r->left();
        g.y = r->top();
    }
    if (const auto& r = in.info.inner_rect; r && at_least_100(*r)) {
        // Floored before the comparison. A window kept below its floor then matches the stored
        // size and does not print a line on each frame.
        const float w = floored(r->width(), desc.capture_floor.width);
        const float h = floored(r->height(), desc.capture_floor.height);
        if (moved(w, g.width) || moved(h, g.height)) {
            g.width = w;
            g.height = h;
            print_resize(desc.resize_name, w, h);
        }
    }
}

// Losing the focus clears nothing: the key stays until another window that records focus gains it.
void record_focus(const FloatingWindowEntry& desc, App& app, const ShellInput& in) {
    if (in.info.focused.value_or(false)) app.focused_viewport = desc.viewport_key;
}

// The keyer's size is followed on each frame without waiting for the user to be quiet, while its
// position is taken only when it or the main window closes. It has no minimise bookkeeping.
void keyer_shell(const FloatingWindowEntry& desc, platform::gui::GuiContext& ctx, App& app, bool root_close,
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
        // Captured before the flags go down, as this is the last frame that reports the window's
        // geometry for this opening.
        close_time_capture(desc, app, in.info);
        app.keyer.show_window = false;
        desc.show_flag(app) = false;
        open_flag(app, desc.window) = false;
    }
}

}  // namespace

// Tuning needs the pointer over the VFO panel and a radio that has answered; the Space key is
// handled whatever those two say.
void vfo_tuning_and_space(platform::gui::GuiContext& ctx, App& app, const ShellInput& in) {
    if (app.vfo_panel_hovered && app.radio_answered) {
        ctx.request_repaint_after(kVfoHoverFrame);
        const std::uint64_t before = app.frequency;
        // Only the wheel's direction counts: a movement of 3 in one frame is still one step. The
        // drawn knob turns with the wheel but not with the arrow keys.
        if (in.wheel_y != 0.0f) {
            const bool up = in.wheel_y > 0.0f;
            (void)set_frequency_only(app, stepped(app, up), ctx.clock());
            app.knob_angle += up ? kKnobTurn : -kKnobTurn;
        }
        if (!in.text_editing) arrow_key_tuning(ctx, app, in);
        // On the wire before this frame is drawn.
        send_then_refresh_eibi(app, ctx, before);
    }
    // The pointer inside or the focus is enough to make this window the target. The keys are
    // passed on even when nothing was tuned, so the Space handling sees each frame.
    const SpaceTarget target{in.info.pointer_inside.value_or(false) || in.info.focused.value_or(false),
                             in.text_editing};
    apply_space_ptt(app, in.space, target, ctx.clock());
}

// Here the keyboard focus decides, not the pointer, and the wheel is left alone.
void scope_arrow_tuning(platform::gui::GuiContext& ctx, App& app, const ShellInput& in) {
    if (app.radio_answered && in.info.focused.value_or(false) && !in.text_editing) {
        const std::uint64_t before = app.frequency;
        arrow_key_tuning(ctx, app, in);
        send_then_refresh_eibi(app, ctx, before);
    }
}

bool vfo_uncapped(const App& app, const ShellInput& in) {
    return dynamic_profile(app) || (app.vfo_panel_hovered && (in.any_key_down || in.wheel_y != 0.0f));
}

bool metering_uncapped(const App& app, const ShellInput&) { return dynamic_profile(app); }

// The wheel counts only with the pointer inside, but a held key counts wherever the pointer is.
bool scope_uncapped(const App& app, const ShellInput& in) {
    return dynamic_profile(app) || (in.info.pointer_inside.value_or(false) && in.wheel_y != 0.0f) || in.any_key_down;
}

platform::gui::ViewportId floating_window_id(FloatingWindow w) {
    return platform::gui::viewport_id_from_key(floating_window_spec(w).viewport_key);
}

std::string floating_window_title(const App& app, FloatingWindow w) {
    const WindowTitle& t = floating_window_spec(w).title;
    std::string title = t.text;
    if (t.key != nullptr) title += tr(app.language, t.key);
    if (t.versioned) title += " v" + version_text();
    return title;
}

std::optional<Rect> viewport_inner_rect(platform::gui::GuiContext& ctx) { return ctx.viewport_info().inner_rect; }

// The false turns key repeat off, so a held key reports a single press. Outside a running ImGui
// frame the answer is false.
bool arrow_down_pressed(platform::gui::GuiContext&) {
    return imgui_frame_running() && ImGui::IsKeyPressed(ImGuiKey_DownArrow, false);
}

ShellInput read_shell_input(platform::gui::GuiContext& ctx) {
    ShellInput in;
    in.info = ctx.viewport_info();
    // Without a running ImGui frame only the viewport's state is filled in; keys, wheel and text
    // editing keep their defaults.
    if (!imgui_frame_running()) return in;
    in.arrow_left = ImGui::IsKeyPressed(ImGuiKey_LeftArrow, false);
    in.arrow_right = ImGui::IsKeyPressed(ImGuiKey_RightArrow, false);
    in.arrow_up = ImGui::IsKeyPressed(ImGuiKey_UpArrow, false);
    in.arrow_down = ImGui::IsKeyPressed(ImGuiKey_DownArrow, false);
    in.space = read_space_keys();
    // ImGui lists the gamepad and mouse keys after the keyboard's, so stopping here keeps a mouse
    // button from counting as a key.
    for (int k = ImGuiKey_NamedKey_BEGIN; k < ImGuiKey_GamepadStart; ++k)
        if (ImGui::IsKeyDown(static_cast<ImGuiKey>(k))) in.any_key_down = true;
    in.wheel_y = ImGui::GetIO().MouseWheel;
    in.text_editing = text_field_active();
    return in;
}

// True only when the key was not yet in the set. Together with erase this turns a state reported
// on each frame into a single event per change.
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

// Created on the first call and shared by the whole process, so the sets and the menu's count
// outlive any one frame.
ShellBook& process_shell_book() {
    static ShellBook book;
    return book;
}

ShellServices default_shell_services() {
    ShellServices s;
    s.pace = [](platform::gui::GuiContext& ctx, bool uncapped) { return pace_frame(ctx, uncapped); };
    s.save = [](const App& app) { save_settings(app); };
    s.read_input = read_shell_input;
    s.draw_contents = [](FloatingWindow w, App& app, platform::gui::GuiContext& ctx) {
        floating_window_spec(w).draw(app, ctx);
    };
    s.book = &process_shell_book();
    return s;
}

// Views are left out. The menu takes part only once ten of its frames have been counted, the same
// point at which its shell stops being quiet.
void capture_at_root_close(FloatingWindow w, App& app, const platform::gui::ViewportInfo& info,
                           const ShellBook& book) {
    const FloatingWindowEntry& desc = floating_window_spec(w);
    const bool takes_it = desc.kind == ShellKind::Dialog || desc.kind == ShellKind::Keyer ||
                          (desc.kind == ShellKind::Menu && book.menu_frames.load() >= kMenuWarmFrames);
    if (takes_it) close_time_capture(desc, app, info);
}

// A table entry without a rule leaves the window capped.
bool shell_uncapped(FloatingWindow w, const App& app, const ShellInput& in) {
    const auto rule = floating_window_spec(w).uncapped;
    return rule != nullptr && rule(app, in);
}

namespace {

// The order matters: minimised state before geometry, geometry before drawing, after_contents once
// the contents have written their state, and closing last.
void run_window_shell(FloatingWindow w, platform::gui::GuiContext& ctx, App& app, bool root_close,
                      const ShellServices& s) {
    const FloatingWindowEntry& desc = floating_window_spec(w);
    const ShellInput in = s.read_input ? s.read_input(ctx) : read_shell_input(ctx);
    // Gains leaves before the open flag, pacing and geometry are touched.
    if (desc.kind == ShellKind::Gains) {
        draw_contents_in_panel(w, ctx, app, s);
        if (in.info.close_requested) desc.show_flag(app) = false;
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
    if (desc.after_contents != nullptr) desc.after_contents(ctx, app, in);
    if (in.info.close_requested) {
        desc.show_flag(app) = false;
        // The flag was raised earlier in this same frame, so lowering it any sooner would be
        // undone.
        open_flag(app, w) = false;
        // Makes the next opening start with quiet frames again.
        if (desc.kind == ShellKind::Menu) s.book->menu_frames.store(0);
    }
}

}  // namespace

// This and the functions below only bind a window to run_window_shell; root_close says that the
// main window is closing in this frame.
void vfo_window_shell(platform::gui::GuiContext& ctx, App& app, bool root_close, const ShellServices& s) {
    run_window_shell(FloatingWindow::Vfo, ctx, app, root_close, s);
}
void mid_window_shell(platform::gui::GuiContext& ctx, App& app, bool root_close, const ShellServices& s) {
    run_window_shell(FloatingWindow::Mid, ctx, app, root_close, s);
}
void right_window_shell(platform::gui::GuiContext& ctx, App& app, bool root_close, const ShellServices& s) {
    run_window_shell(FloatingWindow::Right, ctx, app, root_close, s);
}
void scope_window_shell(platform::gui::GuiContext& ctx, App& app, bool root_close, const ShellServices& s) {
    run_window_shell(FloatingWindow::Scope, ctx, app, root_close, s);
}
void clock_window_shell(platform::gui::GuiContext& ctx, App& app, bool root_close, const ShellServices& s) {
    run_window_shell(FloatingWindow::Clock, ctx, app, root_close, s);
}
void menu_window_shell(platform::gui::GuiContext& ctx, App& app, bool root_close, const ShellServices& s) {
    run_window_shell(FloatingWindow::Menu, ctx, app, root_close, s);
}
void csv_window_shell(platform::gui::GuiContext& ctx, App& app, bool root_close, const ShellServices& s) {
    run_window_shell(FloatingWindow::Csv, ctx, app, root_close, s);
}
void wiki_window_shell(platform::gui::GuiContext& ctx, App& app, bool root_close, const ShellServices& s) {
    run_window_shell(FloatingWindow::Wiki, ctx, app, root_close, s);
}
void config_window_shell(platform::gui::GuiContext& ctx, App& app, bool root_close, const ShellServices& s) {
    run_window_shell(FloatingWindow::Config, ctx, app, root_close, s);
}
void mem_manager_window_shell(platform::gui::GuiContext& ctx, App& app, bool root_close, const ShellServices& s) {
    run_window_shell(FloatingWindow::Mem, ctx, app, root_close, s);
}
void keyer_window_shell(platform::gui::GuiContext& ctx, App& app, bool root_close, const ShellServices& s) {
    run_window_shell(FloatingWindow::Keyer, ctx, app, root_close, s);
}
void gains_window_shell(platform::gui::GuiContext& ctx, App& app, bool root_close, const ShellServices& s) {
    run_window_shell(FloatingWindow::Gains, ctx, app, root_close, s);
}

}  // namespace quorvan
