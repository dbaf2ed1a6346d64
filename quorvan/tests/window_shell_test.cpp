/*
 * Runs the shells of the floating windows one simulated frame at a time and checks what they
 * store, print, send and ask the toolkit for. A test scripts a viewport report and key input. The
 * fixture hands both to the window's shell through fake services, and the test then reads the
 * effects from the shared App, the ShellBook, the fake context and the command tap. App and book
 * live for the whole test, so frames build on each other and their order matters. Some tests go
 * through show_floating_windows instead, which decides which windows open and handles the main
 * window closing.
 */
#include "gui/view_layout/floating_windows.hpp"
#include "command_tap.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "app_working_dir.hpp"
#include "console_tap.hpp"
#include "database/eibi_download.hpp"
#include "database/memories.hpp"
#include "gui/app/language.hpp"
#include "gui/app/link_ops.hpp"
#include "gui/app/radio_events.hpp"
#include "gui/app/settings_keys.hpp"
#include "gui/app/version.hpp"
#include "gui/dialogs/config_window.hpp"
#include "gui/dialogs/csv_window.hpp"
#include "gui/dialogs/memory_manager_window.hpp"
#include "gui/dialogs/menu_window.hpp"
#include "gui/keyer/keyer_window.hpp"
#include "gui/scope/scope_window.hpp"
#include "gui/view/bands_window.hpp"
#include "gui/view/clock_window.hpp"
#include "gui/view/gains_window.hpp"
#include "gui/view/info_window.hpp"
#include "gui/view/metering_window.hpp"
#include "gui/view/reset_layout.hpp"
#include "gui/view_layout/window_contents.hpp"
#include "imgui.h"
#include "gui/view_layout/view_keys.hpp"
#include "platform/gui/fake_context.hpp"

namespace quorvan {
namespace {

using namespace std::chrono_literals;
using platform::gui::FakeGuiContext;
using platform::gui::Rect;
using platform::gui::Vec2;
using platform::gui::ViewportCommand;
using platform::gui::ViewportInfo;
using W = FloatingWindow;

// Turns a corner and a size into the two corners a Rect holds: rect(400, 100, 280, 545) spans
// (400, 100) to (680, 645).
Rect rect(float x, float y, float w, float h) { return {{x, y}, {x + w, y + h}}; }

// Reports a window whose outer frame is 30 points taller than its contents, as if by a title bar.
// The position is captured from the outer rectangle and the size from the inner one, so at(400,
// 100, 280, 545) matches the stored geometry {280, 545, 400, 100} exactly and causes no capture.
ViewportInfo at(float x, float y, float w, float h) {
    ViewportInfo i;
    i.outer_rect = rect(x, y, w, h + 30);
    i.inner_rect = rect(x, y + 30, w, h);
    i.minimized = false;
    return i;
}

// Replaces the shells' services with recorders. The closures capture this and read burst, input
// and hovered when they are called, so a test may change those members between frames without
// setting the services again.
class Shells : public testsupport::AppWorkingDir {
protected:
    void SetUp() override {
        AppWorkingDir::SetUp();
        // Ten seconds of quiet satisfies the one-second wait before a geometry capture. Tests
        // about recent activity overwrite this value.
        app.last_user_action = clock.now() - 10s;
        // Records the uncapped decision and returns the burst flag. A true result holds back
        // position capture, as the "burst running" case shows.
        services.pace = [this](platform::gui::GuiContext&, bool uncapped) {
            paced.push_back(uncapped);
            return burst;
        };
        services.save = [this](const App&) { ++saves; };
        // Keys and wheel come from the scripted input, while the viewport report comes from the
        // context. A report placed by frame() therefore wins over anything a test left in
        // input.info.
        services.read_input = [this](platform::gui::GuiContext& c) {
            ShellInput in = input;
            in.info = c.viewport_info();
            return in;
        };
        // Drawing the VFO contents is what sets the hover flag, so the fake contents must set it
        // too. Shell code that runs after drawing sees this frame's value, and code that runs
        // before it sees the previous one.
        services.draw_contents = [this](W w, App& a, platform::gui::GuiContext&) {
            drawn.push_back(w);
            if (w == W::Vfo) a.vfo_panel_hovered = hovered;
        };
        services.book = &book;
    }

    // One frame of the window's shell with this report; returns its console output.
    std::string frame(W w, ViewportInfo info, bool root_close = false) {
        const auto id = floating_window_id(w);
        // The report must be in place before the viewport is shown, because the shell reads it
        // through the context while it runs.
        ctx.infos[id] = info;
        testsupport::ConsoleTap console(false);
        ctx.show_viewport_immediate(id, {}, [&](platform::gui::GuiContext& c) {
            floating_window_spec(w).shell(c, app, root_close, services);
        });
        return console.out();
    }
    // Indexed by the enum value, with fields in the order width, height, x, y. W::Gains lies at or
    // beyond kGeometryWindowCount and has no stored geometry, so it must not be passed here.
    WindowGeometry& geo(W w) { return app.window_geometry[static_cast<std::size_t>(w)]; }
    bool open(W w) { return app.window_open[static_cast<std::size_t>(w)]; }
    // Needed where a test looks at the commands themselves. Tests that only look at the resulting
    // frequency or step set radio_answered alone.
    void answered_link() {
        commands.attach_sender(app);
        app.link_running = true;
        app.radio_answered = true;
    }
    // Each call returns the commands since the previous call, so a test that needs them twice has
    // to keep the result. The space bar test relies on this: after reading {on, off} its next read
    // holds just the new {on}.
    std::vector<RadioCommand> sent() {
        return commands.sent();
    }

    // Declared before ctx, which is constructed from it; members are initialised in declaration
    // order.
    platform::FakeClock clock;
    FakeGuiContext ctx{clock};
    App app;
    ShellBook book;
    ShellServices services;
    ShellInput input;
    // One entry per pacing call, holding the uncapped argument, so its size also shows how often
    // pacing ran.
    std::vector<bool> paced;
    bool burst = false;
    bool hovered = false;
    int saves = 0;
    std::vector<W> drawn;
    testsupport::CommandTap commands;
};

// The VFO window runs uncapped under Dynamic, or when a key or the wheel is used while its panel
// is hovered. Mid looks at the profile alone. The scope also accepts a key press without the
// pointer, but needs the pointer inside for the wheel. Right and Clock stay capped even with
// Dynamic, key, pointer and wheel together.
TEST_F(Shells, PacingFollowsProfileAndInput) {
    struct Case {
        W window;
        PerformanceProfile profile;
        bool hovered, key_down, pointer;
        float wheel;
        bool uncapped;
    } cases[] = {
        {W::Vfo, PerformanceProfile::Standard, false, false, false, 0, false},
        {W::Vfo, PerformanceProfile::Dynamic, false, false, false, 0, true},
        {W::Vfo, PerformanceProfile::Standard, true, true, false, 0, true},
        {W::Vfo, PerformanceProfile::Standard, true, false, false, 1, true},
        {W::Vfo, PerformanceProfile::Standard, false, true, false, 1, false},
        {W::Mid, PerformanceProfile::Dynamic, false, false, false, 0, true},
        {W::Mid, PerformanceProfile::Standard, false, true, false, 0, false},
        {W::Right, PerformanceProfile::Dynamic, false, true, true, 1, false},
        {W::Clock, PerformanceProfile::Dynamic, false, true, true, 1, false},
        {W::Scope, PerformanceProfile::Dynamic, false, false, false, 0, true},
        {W::Scope, PerformanceProfile::Standard, false, false, true, 1, true},
        {W::Scope, PerformanceProfile::Standard, false, false, false, 1, false},
        {W::Scope, PerformanceProfile::Standard, false, true, false, 0, true},
    };
    for (const Case& c : cases) {
        paced.clear();
        app.performance_profile = c.profile;
        // The flag is set both here and through the fake contents, so the expected result does not
        // depend on whether pacing is decided before or after drawing.
        app.vfo_panel_hovered = c.hovered;  // as the previous frame left it
        hovered = c.hovered;
        input.any_key_down = c.key_down;
        input.wheel_y = c.wheel;
        ViewportInfo info = at(500, 500, 700, 700);
        info.pointer_inside = c.pointer;
        frame(c.window, info);
        // Checked with ASSERT because the next line indexes the vector, which would be invalid if
        // pacing had not run.
        ASSERT_EQ(paced.size(), 1u);
        EXPECT_EQ(paced[0], c.uncapped) << static_cast<int>(c.window) << " case " << (&c - cases);
    }
    paced.clear();
    for (W w : {W::Menu, W::Csv, W::Wiki, W::Config, W::Mem, W::Keyer, W::Gains}) frame(w, at(500, 500, 800, 800));
    EXPECT_TRUE(paced.empty()) << "only the operating views are paced";
}

// Both reactions belong to the change of state, not to the state itself: a second minimised frame
// prints and saves nothing, and a second restored frame prints nothing. The book remembers the
// state between frames.
TEST_F(Shells, MinimiseSavesOnceAndRestoreSendsStoredGeometry) {
    geo(W::Mid) = {280, 545, 400, 100};
    // The rectangles are left unset, so the minimised report offers no geometry that could replace
    // the stored one.
    ViewportInfo mini;
    mini.minimized = true;
    EXPECT_EQ(frame(W::Mid, mini), "Viewport Métrologie minimisé : sauvegarde de précaution.\n");
    EXPECT_EQ(frame(W::Mid, mini), "");
    EXPECT_EQ(saves, 1);
    EXPECT_TRUE(book.views.contains("mid_window"));
    // The report equals the stored geometry, so this frame prints the restore line without a
    // resize line after it.
    EXPECT_EQ(frame(W::Mid, at(400, 100, 280, 545)),
              "Viewport Métrologie restauré/maximisé : restitution des coordonnées.\n");
    const auto id = floating_window_id(W::Mid);
    // Position goes out first, then size, both taken from the stored geometry {280, 545, 400,
    // 100}.
    ASSERT_EQ(ctx.commands.size(), 2u);
    EXPECT_EQ(ctx.commands[0].id, id);
    EXPECT_EQ(ctx.commands[0].cmd, ViewportCommand::outer_position({400, 100}));
    EXPECT_EQ(ctx.commands[1].cmd, ViewportCommand::inner_size({280, 545}));
    EXPECT_EQ(saves, 1) << "no save on restore";
    EXPECT_EQ(frame(W::Mid, at(400, 100, 280, 545)), "");
}

TEST_F(Shells, MenuIsQuietForItsFirstTenFrames) {
    // Above the menu's 240 x 554 floor and equal to the restored report below, so no resize line
    // can mix into the expected output.
    geo(W::Menu) = {300, 600, 10, 10};
    ViewportInfo mini;
    mini.minimized = true;
    EXPECT_EQ(frame(W::Menu, mini), "");
    EXPECT_EQ(frame(W::Menu, at(10, 10, 300, 600)), "");
    EXPECT_EQ(saves, 0);
    EXPECT_TRUE(ctx.commands.empty());
    for (int i = 0; i < 8; ++i) frame(W::Menu, mini);  // frame 10 is the last quiet one
    // Two frames plus eight make ten, so this is the eleventh and the first that may print. It
    // still counts as a restore, because the minimised state seen during the quiet frames was
    // remembered.
    EXPECT_EQ(frame(W::Menu, at(10, 10, 300, 600)),
              "Viewport Menu principal restauré/maximisé : restitution des coordonnées.\n");
    EXPECT_EQ(ctx.commands.size(), 2u);
    // Hidden menu: counter back to 0, so the next opening is quiet again.
    app.show_menu_window = false;
    // The shell does not run for a hidden window, so resetting the counter and clearing the open
    // mark has to happen in show_floating_windows.
    show_floating_windows(app, ctx, false, services);
    EXPECT_EQ(book.menu_frames.load(), 0u);
    EXPECT_FALSE(open(W::Menu));
}

// A case differs from the storable one in a single condition, so a failure names the guard that
// broke. The move must exceed 2 points: from x = 400, 402 is ignored and 402.5 is stored. The
// quiet time is inclusive, so exactly 1 s is enough, and an action stamped in the future counts as
// recent.
TEST_F(Shells, PositionCaptureNeedsQuietUserAndARealMove) {
    struct Case {
        const char* what;
        float x;
        platform::Duration since_action;
        bool burst, minimised;
        float width;
        bool stored;
    } cases[] = {
        {"move of 2.0", 402, 10s, false, false, 300, false},
        {"move of 2.5", 402.5f, 10s, false, false, 300, true},
        {"action 0.9 s ago", 450, 900ms, false, false, 300, false},
        {"action exactly 1 s ago", 450, 1s, false, false, 300, true},
        {"action in the future", 450, -5s, false, false, 300, false},
        {"off the desktop", -10000, 10s, false, false, 300, false},
        {"too narrow", 450, 10s, false, false, 99, false},
        {"burst running", 450, 10s, true, false, 300, false},
        {"minimised", 450, 10s, false, true, 300, false},
    };
    for (const Case& c : cases) {
        // Restored for each case, since a stored move would otherwise become the starting point of
        // the next one.
        geo(W::Mid) = {280, 545, 400, 100};
        app.last_user_action = clock.now() - c.since_action;
        burst = c.burst;
        ViewportInfo info;
        // Only the outer rectangle is given; without an inner one there is no size to capture, and
        // the position is tested alone.
        info.outer_rect = rect(c.x, 100, c.width, 600);
        info.minimized = c.minimised;
        frame(W::Mid, info);
        EXPECT_EQ(geo(W::Mid).x, c.stored ? c.x : 400) << c.what;
    }
}

TEST_F(Shells, SizeCaptureKeepsTheFloorAndPrintsOnce) {
    geo(W::Mid) = {280, 545, 400, 100};
    ViewportInfo info;
    info.inner_rect = rect(0, 0, 250, 600);
    // The reported width of 250 is raised to Mid's floor of 280, while 600 is above the floor of
    // 545 and stored as it is.
    EXPECT_EQ(frame(W::Mid, info), "Resize Métrologie -> L: 280.0, H: 600.0\n");
    // The report is compared after the floor is applied: 250 becomes 280 again, which equals the
    // stored width. Comparing the raw 250 would print this line in every frame of a window
    // narrower than its floor.
    EXPECT_EQ(frame(W::Mid, info), "");
    EXPECT_EQ(geo(W::Mid).width, 280);
    EXPECT_EQ(geo(W::Mid).height, 600);
    info.inner_rect = rect(0, 0, 280, 602);
    EXPECT_EQ(frame(W::Mid, info), "") << "2.0 points is no resize";
    // The memory manager stores no less than 650 x 500 while open.
    geo(W::Mem) = {700, 600, 0, 0};
    // Both sides are below the floor: 640.25 becomes 650 and 480 becomes 500. The floor is not the
    // minimum size given to the toolkit, which is 749 x 486 for this window.
    info.inner_rect = rect(0, 0, 640.25f, 480);
    EXPECT_EQ(frame(W::Mem, info), "Resize Mémoires SQL -> L: 650.0, H: 500.0\n");
}

// Size and position are judged separately: a window at x = -20000 keeps its old position but
// stores its new size. The 2-point tolerance does not apply, so a move from 300 to 301 is kept.
// Mem is raised to 749 x 486 here, not to the 650 x 500 used while open. A report 99 wide and high
// is refused whole, position included.
TEST_F(Shells, CloseTimeCaptureOfTheDialogs) {
    app.last_user_action = clock.now();  // a second has not passed
    struct Case {
        W window;
        WindowGeometry before;
        float x, y, w, h;
        WindowGeometry expected;
    } cases[] = {
        {W::Csv, {420, 360, 300, 200}, -20000, 5, 500, 400, {500, 400, 300, 200}},
        {W::Csv, {420, 360, 300, 200}, 10, 5, 500, 400, {500, 400, 10, 5}},
        {W::Csv, {420, 360, 300, 200}, 301, 201, 420, 360, {420, 360, 301, 201}},
        {W::Mem, {650, 500, 300, 200}, 50, 60, 700, 400, {749, 486, 50, 60}},
        {W::Config, {533, 742, 300, 200}, 5, 5, 99, 99, {533, 742, 300, 200}},
    };
    for (const Case& c : cases) {
        geo(c.window) = c.before;
        ViewportInfo info;
        info.outer_rect = rect(c.x, c.y, c.w, c.h);
        info.inner_rect = rect(c.x, c.y, c.w, c.h);
        // The true argument says that the main window is closing, which selects the close-time
        // capture.
        EXPECT_EQ(frame(c.window, info, true), "") << "no line at close";
        const WindowGeometry& g = geo(c.window);
        EXPECT_EQ(g.width, c.expected.width) << (&c - cases);
        EXPECT_EQ(g.height, c.expected.height) << (&c - cases);
        EXPECT_EQ(g.x, c.expected.x) << (&c - cases);
        EXPECT_EQ(g.y, c.expected.y) << (&c - cases);
    }
    // Minimised: nothing.
    geo(W::Wiki) = {540, 420, 300, 200};
    ViewportInfo mini = at(10, 10, 600, 600);
    mini.minimized = true;
    // The rectangles are valid and large enough, so the minimised flag alone has to block the
    // capture.
    frame(W::Wiki, mini, true);
    EXPECT_EQ(geo(W::Wiki).x, 300);
}

// The menu is captured with fewer guards than the dialogs: its position may lie off the desktop
// and its size is stored without a floor. In exchange, nothing is taken until ten frames have run
// since it opened.
TEST_F(Shells, CloseTimeCaptureOfTheMenuWaitsTenFrames) {
    app.last_user_action = clock.now();
    geo(W::Menu) = {240, 554, 200, 200};
    ViewportInfo info;
    info.outer_rect = rect(-20000, 7, 150, 150);
    info.inner_rect = rect(0, 0, 150, 150);
    frame(W::Menu, info, true);
    EXPECT_EQ(geo(W::Menu).x, 200) << "first frame after opening";
    // The first frame and these nine make ten, so the close below is accepted. Their report equals
    // the stored geometry and leaves it unchanged.
    for (int i = 0; i < 9; ++i) frame(W::Menu, at(200, 200, 240, 554));
    frame(W::Menu, info, true);
    EXPECT_EQ(geo(W::Menu).x, -20000) << "no desktop test for the menu";
    EXPECT_EQ(geo(W::Menu).width, 150) << "no floor for the menu";
}

// While open, the keyer captures its size but not its position. The position is taken when the
// main window closes or when its own close button is used.
TEST_F(Shells, KeyerGeometry) {
    geo(W::Keyer) = {717, 412, 300, 300};
    ViewportInfo info;
    info.inner_rect = rect(0, 0, 718, 412);
    info.outer_rect = rect(900, 900, 718, 440);
    EXPECT_EQ(frame(W::Keyer, info), "") << "1 point is no resize";
    EXPECT_EQ(geo(W::Keyer).x, 300) << "dragging is not captured";
    // The height moves from 412 to 409, three points and so past the tolerance, and both sides lie
    // below the 717 x 412 minimum. They are stored unraised, since the keyer has no capture floor.
    info.inner_rect = rect(0, 0, 150, 409);
    EXPECT_EQ(frame(W::Keyer, info), "Resize Keyer -> L: 150.0, H: 409.0\n") << "no floor";
    EXPECT_TRUE(open(W::Keyer));
    ViewportInfo mini;
    mini.minimized = true;
    // A zero rectangle would count as a large resize if the shell did not test the minimised flag
    // first.
    mini.inner_rect = rect(0, 0, 0, 0);
    EXPECT_EQ(frame(W::Keyer, mini), "") << "a minimised keyer keeps its size";
    EXPECT_EQ(geo(W::Keyer).width, 150);

    // The main window closes: the same guards as the dialogs.
    struct Case {
        const char* what;
        ViewportInfo info;
        float x;
    } cases[] = {{"off the desktop", at(-20000, 50, 700, 400), 300},
                 {"too small", at(40, 50, 60, 60), 300},
                 {"minimised", [] { auto i = at(40, 50, 700, 400); i.minimized = true; return i; }(), 300},
                 {"shown", at(40, 50, 700, 400), 40}};
    for (const Case& c : cases) {
        // The stored x of 300 lets a refused capture show as 300 and an accepted one as 40.
        geo(W::Keyer) = {717, 412, 300, 300};
        frame(W::Keyer, c.info, true);
        EXPECT_EQ(geo(W::Keyer).x, c.x) << c.what;
    }

    // Its own close button: capture, then hidden everywhere.
    app.keyer.show_window = app.show_keyer_window = true;
    ViewportInfo closing = at(60, 70, 720, 420);
    closing.close_requested = true;
    frame(W::Keyer, closing);
    EXPECT_EQ(geo(W::Keyer).x, 60);
    EXPECT_FALSE(app.keyer.show_window);
    EXPECT_FALSE(app.show_keyer_window);
    EXPECT_FALSE(open(W::Keyer));
}

// The keyer is absent from the list because its close button also captures geometry, which its own
// test covers.
TEST_F(Shells, CloseButtonHidesEveryWindow) {
    for (W w : {W::Vfo, W::Mid, W::Right, W::Scope, W::Clock, W::Menu, W::Mem, W::Config, W::Wiki, W::Csv,
                W::Gains}) {
        show_flag(app, w) = true;
        ViewportInfo info = at(100, 100, 800, 800);
        info.close_requested = true;
        frame(w, info);
        EXPECT_FALSE(show_flag(app, w)) << static_cast<int>(w);
        // W::Gains has no stored geometry and is left out of the open-mark check as well.
        if (w != W::Gains) {
            EXPECT_FALSE(open(w)) << static_cast<int>(w);
        }
    }
    // The menu's frame counted one, so zero here means that closing reset the counter and the next
    // opening is quiet again.
    EXPECT_EQ(book.menu_frames.load(), 0u);
    EXPECT_EQ(saves, 0) << "closing saves nothing";
    EXPECT_FALSE(app.scope.show_window);
}

TEST_F(Shells, FocusIsRecordedByViewsAndKeyer) {
    for (W w : {W::Vfo, W::Scope, W::Keyer, W::Csv, W::Menu}) {
        // Cleared for each window, so that a value left by the previous one cannot pass for a new
        // record.
        app.focused_viewport.reset();
        ViewportInfo info;
        info.focused = true;
        frame(w, info);
        const bool records = w == W::Vfo || w == W::Scope || w == W::Keyer;
        EXPECT_EQ(app.focused_viewport.has_value(), records) << static_cast<int>(w);
        if (records) {
            // The stored value is the window's viewport_key from the specification table, not the
            // toolkit identifier.
            EXPECT_EQ(*app.focused_viewport, floating_window_spec(w).viewport_key);
        }
    }
}

// Left moves to the next larger step and right to the next smaller one, stopping at the ends
// 1000000 and 1. The 5000 step stays as it is even with both arrows down, yet up still tunes by
// it: 14074000 + 5000 = 14079000.
TEST_F(Shells, VfoArrowKeysWalkTheStepList) {
    app.radio_answered = true;
    hovered = true;
    struct Case {
        std::uint64_t step;
        bool left, right, up;
        std::uint64_t new_step;
        std::uint64_t frequency;
    } cases[] = {
        {1000, true, false, false, 10000, 14074000},
        {1000, false, true, false, 100, 14074000},
        {1000, true, true, false, 100, 14074000},  // right decides
        {1000000, true, false, false, 1000000, 14074000},
        {1, false, true, false, 1, 14074000},
        {5000, true, true, true, 5000, 14079000},
    };
    for (const Case& c : cases) {
        set_frequency(app, 14074000, clock);
        app.vfo_step = c.step;
        input = {};
        input.arrow_left = c.left;
        input.arrow_right = c.right;
        input.arrow_up = c.up;
        // The empty report has no focus, so the VFO window takes arrow keys without it, unlike the
        // scope window.
        frame(W::Vfo, {});
        EXPECT_EQ(app.vfo_step, c.new_step) << (&c - cases);
        EXPECT_EQ(app.frequency, c.frequency) << (&c - cases);
    }
    // A text field being edited keeps the keys for itself.
    set_frequency(app, 14074000, clock);
    input = {};
    input.arrow_up = true;
    input.text_editing = true;
    frame(W::Vfo, {});
    EXPECT_EQ(app.frequency, 14074000u);
}

// Only the wheel's sign counts: 3.0 tunes up one step and -0.1 tunes down one. The two extreme
// steps guard against unsigned wrap-around. Taking 1000000 from 30000 must stop at 30000, and
// adding the largest 64-bit value must stop at 74800000.
TEST_F(Shells, VfoWheelTunesOneStepAndNeedsHoverAndAnswer) {
    struct Case {
        bool hover, answered;
        float wheel;
        std::uint64_t step, from, to;
    } cases[] = {
        {true, true, 3.0f, 1000, 14074000, 14075000},
        {true, true, -0.1f, 1000, 14074000, 14073000},
        {true, true, -1.0f, 1000000, 30000, 30000},  // clamped at the bottom
        {true, true, 1.0f, std::numeric_limits<std::uint64_t>::max(), 14074000, 74800000},
        {false, true, 1.0f, 1000, 14074000, 14074000},
        {true, false, 1.0f, 1000, 14074000, 14074000},
    };
    for (const Case& c : cases) {
        // Assigned directly, which sends nothing and lets a case start exactly at the lower limit.
        app.frequency = c.from;
        app.vfo_step = c.step;
        app.radio_answered = c.answered;
        app.knob_angle = 0;
        // Hover is set through the fake contents alone. In the fifth case the App still holds true
        // from the case before, so the expected result also proves that the wheel is judged after
        // drawing has refreshed the flag.
        hovered = c.hover;
        input = {};
        input.wheel_y = c.wheel;
        // Drops earlier repaint requests, so the 100 ms one found below must come from this frame.
        ctx.clear_records();
        frame(W::Vfo, {});
        EXPECT_EQ(app.frequency, c.to) << (&c - cases);
        if (c.hover && c.answered) {
            // The knob turns a fixed 0.15 by direction, whatever the wheel distance, and even when
            // the frequency is held at a limit.
            EXPECT_FLOAT_EQ(app.knob_angle, c.wheel > 0 ? 0.15f : -0.15f);
            const auto r = ctx.repaints();
            EXPECT_NE(std::find(r.begin(), r.end(), FakeGuiContext::Repaint{floating_window_id(W::Vfo), 100ms}),
                      r.end());
        }
    }
}

// Without tx_lock the transmitter follows the key: press keys it and release unkeys it. With
// tx_lock a press toggles and the release is ignored.
TEST_F(Shells, VfoSpaceBarKeysTheTransmitter) {
    answered_link();
    // The pointer inside is enough; the report carries no focus.
    ViewportInfo over;
    over.pointer_inside = true;
    const auto ptt = [](bool on) { return RadioCommand::with_switch(RadioCommand::Tag::SetPtt, on); };

    input = {};
    input.space.pressed = true;
    frame(W::Vfo, over);
    EXPECT_TRUE(app.transmitting);
    input = {};
    input.space.repeated = true;
    frame(W::Vfo, over);  // a key repeat changes nothing
    input = {};
    input.space.released = true;
    frame(W::Vfo, over);
    EXPECT_FALSE(app.transmitting);
    // Exactly two commands over three frames shows that the repeat sent nothing.
    EXPECT_EQ(sent(), (std::vector<RadioCommand>{ptt(true), ptt(false)}));

    // Latching: only a fresh press toggles; holding the key does not chatter.
    app.tx_lock = true;
    input = {};
    input.space.pressed = true;
    frame(W::Vfo, over);
    input = {};
    input.space.repeated = true;
    frame(W::Vfo, over);
    frame(W::Vfo, over);
    EXPECT_TRUE(app.transmitting);
    EXPECT_EQ(sent(), (std::vector<RadioCommand>{ptt(true)}));
    input = {};
    input.space.released = true;
    frame(W::Vfo, over);
    EXPECT_TRUE(app.transmitting) << "the release of a latching press keeps the transmitter keyed";
    input = {};
    input.space.pressed = true;
    frame(W::Vfo, over);
    EXPECT_FALSE(app.transmitting);
    EXPECT_EQ(sent(), (std::vector<RadioCommand>{ptt(false)}));

    // Not over the window, not focused, a text field, or no answer: nothing.
    const bool before = app.transmitting;
    // The lock is still on, so a press that got through would toggle the transmitter and send a
    // command.
    input.space.pressed = true;
    frame(W::Vfo, {});
    input.text_editing = true;
    frame(W::Vfo, over);
    input.text_editing = false;
    app.radio_answered = false;
    frame(W::Vfo, over);
    EXPECT_EQ(app.transmitting, before);
    // Needed besides the state check: two unwanted toggles would cancel out in the flag, but their
    // commands would show here.
    EXPECT_TRUE(sent().empty());
}

// Key and wheel are given together. Tuning by both would reach 14074200, so 14074100 shows that
// the shell acts on the key and leaves the wheel alone.
TEST_F(Shells, ScopeArrowsOnlyWithFocus) {
    app.radio_answered = true;
    app.vfo_step = 100;
    input.arrow_up = true;
    input.wheel_y = 1;
    frame(W::Scope, {});
    EXPECT_EQ(app.frequency, 14074000u);
    ViewportInfo focused;
    focused.focused = true;
    frame(W::Scope, focused);
    EXPECT_EQ(app.frequency, 14074100u) << "arrows tune, the wheel is the contents'";
}

// A notch or a key leaves for the radio in the frame that takes it, so the
// set is on the wire before that frame is drawn, not a pass later; the EiBi
// lists still follow the new frequency in that frame.
TEST_F(Shells, TuningLeavesForTheRadioInTheFrameThatTakesIt) {
    answered_link();
    (void)init_database();
    std::atomic<bool> abort{false};
    // The station sits at 14076150 with an all-day time range, so the hour on the fake clock has
    // no influence on the nearby list.
    ASSERT_EQ(store_eibi_schedule({{14'076'150, "0000-2400", "Near", "E", "Eu"}}, abort), eibi_success_text(1));
    app.vfo_step = 100;
    ViewportInfo focused;
    focused.focused = true;
    // The cases run on from each other, as the frequency is not reset. The station is 2050 Hz away
    // after the first, outside the 2 kHz, then 1950 Hz and 1850 Hz away, inside it.
    const struct Case {
        W window;
        float wheel;
        bool arrow_up;
        ViewportInfo info;
        std::uint64_t to;
        bool station_near;  // within the 2 kHz of the nearby list
    } cases[] = {
        {W::Vfo, 1.0f, false, {}, 14074100, false},
        {W::Vfo, 0.0f, true, {}, 14074200, true},
        {W::Scope, 0.0f, true, focused, 14074300, true},
    };
    hovered = true;
    for (const Case& c : cases) {
        clock.advance(1s);
        input = {};
        input.wheel_y = c.wheel;
        input.arrow_up = c.arrow_up;
        frame(c.window, c.info);
        // Kept in a variable because reading the commands also clears them.
        const auto out = sent();
        ASSERT_EQ(out.size(), 1u) << (&c - cases);
        EXPECT_EQ(out[0].tag, RadioCommand::Tag::SetFrequency) << (&c - cases);
        EXPECT_EQ(out[0].frequency, c.to) << (&c - cases);
        // Recorded in the same frame as the send, so the last sent value already equals the new
        // frequency.
        EXPECT_EQ(app.last_sent_frequency, c.to) << (&c - cases);
        EXPECT_EQ(app.eibi_nearby.size(), c.station_near ? 1u : 0u) << (&c - cases);
    }
}

// The VFO window asks only for its 100 ms hover frame and the focused
// spectrum window for nothing: what a key changed is followed by the loop's
// pass, which asks for every window showing the new step.
TEST_F(Shells, TuningWindowsAskForFramesOnTheirTimerOnly) {
    app.radio_answered = true;
    app.scope.show_window = true;
    hovered = true;
    ViewportInfo focused;
    focused.focused = true;
    const auto vfo = floating_window_id(W::Vfo);
    using R = FakeGuiContext::Repaint;
    struct Case {
        W window;
        bool key;
        std::vector<R> repaints;
    } cases[] = {
        {W::Vfo, false, {{vfo, 100ms}}},
        {W::Vfo, true, {{vfo, 100ms}}},
        {W::Scope, false, {}},
        {W::Scope, true, {}},
    };
    frame(W::Vfo, focused);  // the pointer over the panel is drawn too
    ViewMemo views;
    // Takes the current state as the baseline. Without it the first case, which presses no key,
    // could see a repaint for the difference from an empty memo.
    views.repaint_changed(app, ctx);
    for (const Case& c : cases) {
        input = {};
        input.arrow_left = c.key;
        ctx.clear_records();
        frame(c.window, focused);
        EXPECT_EQ(ctx.repaints(), c.repaints) << (&c - cases);
        // Separates the two sources of requests: those above came from the window's own frame,
        // those below come from the memo alone.
        ctx.clear_records();
        views.repaint_changed(app, ctx);
        const auto r = ctx.repaints();
        // A 0 ms request for the VFO window must appear exactly when the key changed the step,
        // including when the key was pressed in the scope window.
        EXPECT_EQ(std::find(r.begin(), r.end(), R{vfo, 0ms}) != r.end(), c.key) << (&c - cases);
    }
}

// Stored position and size are passed on the opening frame only. Repeating them would pull the
// window back whenever the user moved or resized it. The minimum size is passed again on the
// following frame.
TEST_F(Shells, ShowFloatingWindowsOpensInOrderAtStoredGeometry) {
    for (W w : kShowOrder) show_flag(app, w) = true;
    app.keyer.show_window = true;
    geo(W::Vfo) = {460, 548, 100, 100};
    show_floating_windows(app, ctx, false, services);
    ASSERT_EQ(ctx.shown.size(), 12u);
    for (std::size_t i = 0; i < 12; ++i) EXPECT_EQ(ctx.shown[i].id, floating_window_id(kShowOrder[i]));
    // Drawing follows the same order as showing, and each window's contents ran once.
    EXPECT_EQ(drawn, std::vector<W>(std::begin(kShowOrder), std::end(kShowOrder)));

    const auto& vfo = ctx.shown[7];
    EXPECT_EQ(vfo.builder.title, "🎛 Double VFO & Modes");
    EXPECT_EQ(vfo.builder.position, (Vec2{100, 100}));
    EXPECT_EQ(vfo.builder.inner_size, (Vec2{460, 548}));
    EXPECT_EQ(vfo.builder.min_inner_size, (Vec2{460, 548}));
    // The levels window is the exception: it has no stored geometry and asks for its fixed 320 x
    // 540 on the later frame too.
    const auto& levels = ctx.shown[4];
    EXPECT_EQ(levels.builder.inner_size, (Vec2{320, 540}));
    EXPECT_FALSE(levels.builder.position);
    EXPECT_FALSE(levels.builder.min_inner_size);

    // Once open, the user's moves are not undone.
    ctx.clear_records();
    show_floating_windows(app, ctx, false, services);
    EXPECT_FALSE(ctx.shown[7].builder.position);
    EXPECT_FALSE(ctx.shown[7].builder.inner_size);
    EXPECT_EQ(ctx.shown[7].builder.min_inner_size, (Vec2{460, 548}));
    EXPECT_EQ(ctx.shown[4].builder.inner_size, (Vec2{320, 540}));

    // Hidden windows are not asked for.
    ctx.clear_records();
    app.show_mid_window = false;
    app.scope.show_window = false;
    show_floating_windows(app, ctx, false, services);
    // Twelve windows less the two hidden ones.
    EXPECT_EQ(ctx.shown.size(), 10u);
}

// The host runs a window's frame only when it needs one: the final geometry
// is taken from the window's last report even when its shell does not run.
TEST_F(Shells, RootCloseCapturesWindowsWithoutAFrameDue) {
    // A fresh action, so the values stored below are attributable to the close-time capture.
    app.last_user_action = clock.now();
    app.show_csv_manager = app.show_menu_window = true;
    app.show_keyer_window = true;
    geo(W::Csv) = {420, 360, 300, 200};
    geo(W::Keyer) = {717, 412, 300, 300};
    geo(W::Menu) = {240, 554, 200, 200};
    for (W w : {W::Csv, W::Keyer, W::Menu}) {
        // An idle viewport's shell is not run, which leaves the report stored in infos as the
        // single source for the final geometry.
        ctx.idle_viewports.push_back(floating_window_id(w));
        ctx.infos[floating_window_id(w)] = at(11, 12, 500, 600);
    }
    show_floating_windows(app, ctx, true, services);
    EXPECT_EQ(geo(W::Csv).x, 11);
    EXPECT_EQ(geo(W::Csv).height, 600);
    EXPECT_EQ(geo(W::Keyer).x, 11);
    EXPECT_EQ(geo(W::Menu).x, 200) << "the menu has not had its ten frames";
    // Stands in for ten frames, since an idle window runs none that could advance the counter.
    book.menu_frames = 10;
    show_floating_windows(app, ctx, true, services);
    EXPECT_EQ(geo(W::Menu).x, 11);
    EXPECT_EQ(geo(W::Menu).width, 500);
}

// The direction of the synchronisation changes after the first frame. At first the stored setting
// sets the keyer's flag; later the keyer's flag sets the stored one. Copying the stored setting
// each time would reopen a keyer that its shell had just closed.
TEST_F(Shells, KeyerVisibilityFollowsKeyerState) {
    app.show_keyer_window = true;
    app.keyer.show_window = false;
    show_floating_windows(app, ctx, false, services);
    EXPECT_TRUE(app.keyer.show_window) << "first frame takes the stored setting";
    ASSERT_EQ(ctx.shown.size(), 4u);  // keyer and the three default views
    app.keyer.show_window = false;    // its shell closed it
    show_floating_windows(app, ctx, false, services);
    EXPECT_FALSE(app.show_keyer_window);
}

// With embedding on, no window is shown or drawn, yet the operating views still make their pacing
// calls. The open menu adds none, and Right and Clock stay capped under Dynamic.
TEST_F(Shells, WithoutNativeWindowsOnlyTheViewsPace) {
    ctx.embed = true;
    app.show_clock_window = app.show_menu_window = true;
    app.performance_profile = PerformanceProfile::Dynamic;
    show_floating_windows(app, ctx, false, services);
    EXPECT_TRUE(ctx.shown.empty());
    EXPECT_TRUE(drawn.empty());
    EXPECT_EQ(paced, (std::vector<bool>{true, true, false, false}));  // Vfo, Mid, Right, Clock
}

// The menu's icon is not part of the translated text; it is put in front of it. The CSV title has
// no translation here and is compared with what tr returns for its key.
TEST_F(Shells, TitlesFollowTheLanguage) {
    app.language.translations["fr"]["menu_settings"] = "Réglages";
    app.language.translations["fr"]["window_title"] = "Station";
    EXPECT_EQ(floating_window_title(app, W::Menu), "📂 Réglages");
    // A result of zero from rfind with start position 0 means that the title begins with this
    // text. The version after it is left open.
    EXPECT_EQ(floating_window_title(app, W::Wiki).rfind("Station v", 0), 0u);
    EXPECT_EQ(floating_window_title(app, W::Csv), tr(app.language, std::string("title_csv_importer_exporter")));
}

// Every window's facts, each read back through the code that uses it: the
// toolkit identifier, title, flag, shell and contents, the sizes handed to
// the toolkit, captured, loaded, saved and reset, and the console lines.
TEST_F(Shells, TheTwelveWindows) {
    using Size = std::optional<WindowSize>;  // none: the window has no such size
    struct Case {
        W window;
        const char* key;
        const char* prefix;  // of the geometry settings keys
        const char* title;   // with no translation loaded, keys show as they are
        // A function rather than a member pointer, because the scope's flag sits inside app.scope
        // and not directly in App.
        bool& (*flag)(App&);
        WindowShell shell;
        WindowContents draw;
        // The first is the smallest size handed to the toolkit, the second the least that is
        // stored while the window is open. They can differ: Mem has 749 x 486 and 650 x 500.
        Size minimum, capture_floor;
        Size close_floor;  // none: no capture as the main window closes
        WindowGeometry defaults;
        // The first is what a too-small size becomes in the saved settings, the second what
        // resetting the layout gives. Config has 380 x 480 for one and 533 x 742 for the other.
        Size startup_floor, reset;
        const char* lines;   // of the minimise and restore lines
        const char* resize;  // of the resize line
    };
    const auto flag = [](bool& (*f)(App&)) { return f; };
    // A zero size is not the same as no size: the capture takes place but nothing is raised, since
    // max(100, 0) stays 100. An empty optional means that the capture or the size does not exist.
    const WindowSize none{};
    const std::string restored = " restauré/maximisé : restitution des coordonnées.\n";
    const Case cases[] = {
        {W::Vfo, "vfo_window", "vfo", "🎛 Double VFO & Modes", flag([](App& a) -> bool& { return a.show_vfo_window; }),
         vfo_window_shell, draw_vfo_window, WindowSize{460, 548}, WindowSize{460, 548}, std::nullopt,
         {280, 420, 100, 100}, WindowSize{460, 548}, WindowSize{460, 548}, "VFO", "VFO"},
        {W::Mid, "mid_window", "mid", "📊 Réception & Métrologie", flag([](App& a) -> bool& { return a.show_mid_window; }),
         mid_window_shell, draw_metering_window, WindowSize{280, 545}, WindowSize{280, 545}, std::nullopt,
         {280, 420, 400, 100}, WindowSize{280, 545}, WindowSize{280, 545}, "Métrologie", "Métrologie"},
        {W::Right, "right_window", "right", "📋 Bandes, Mémoires & Base EiBi",
         flag([](App& a) -> bool& { return a.show_right_window; }), right_window_shell, draw_bands_window,
         WindowSize{316, 488}, WindowSize{316, 488}, std::nullopt, {280, 420, 700, 100}, WindowSize{316, 488},
         WindowSize{316, 488}, "Bandes/Mémoires", "Bandes/Mémoires"},
        {W::Scope, "scope_window", "scope", "📈 Analyseur de Spectre & Waterfall",
         flag([](App& a) -> bool& { return a.scope.show_window; }), scope_window_shell, draw_scope_window,
         WindowSize{604, 390}, WindowSize{604, 390}, std::nullopt, {600, 360, 200, 550}, WindowSize{604, 390},
         WindowSize{604, 390}, "Spectre/Waterfall", "Spectre/Waterfall"},
        {W::Keyer, "keyer_window", "keyer", "title_keyer_beacon", flag([](App& a) -> bool& { return a.show_keyer_window; }),
         keyer_window_shell, draw_keyer_window, WindowSize{717, 412}, none, none, {550, 420, 300, 300},
         WindowSize{717, 412}, WindowSize{717, 412}, nullptr, "Keyer"},
        {W::Clock, "clock_window", "clock", "⏰ Horloge Station", flag([](App& a) -> bool& { return a.show_clock_window; }),
         clock_window_shell, draw_clock_window, WindowSize{267, 140}, WindowSize{267, 140}, std::nullopt,
         {220, 120, 500, 300}, WindowSize{267, 140}, WindowSize{267, 140}, "Horloge", "Horloge"},
        {W::Menu, "menu_window", "menu", "📂 menu_settings", flag([](App& a) -> bool& { return a.show_menu_window; }),
         menu_window_shell, menu_window_contents, WindowSize{240, 554}, WindowSize{240, 554}, none,
         {260, 450, 200, 200}, WindowSize{240, 554}, WindowSize{240, 554}, "Menu principal", "Menu"},
        {W::Mem, "mem_manager_window", "mem", "title_sql_memories_manager",
         flag([](App& a) -> bool& { return a.show_mem_manager; }), mem_manager_window_shell, draw_memory_manager,
         WindowSize{749, 486}, WindowSize{650, 500}, WindowSize{749, 486}, {650, 500, 300, 200}, WindowSize{650, 500},
         WindowSize{650, 500}, "Mémoires SQL", "Mémoires SQL"},
        {W::Config, "config_window", "config", "title_communication_settings",
         flag([](App& a) -> bool& { return a.show_config_window; }), config_window_shell, draw_config_window,
         WindowSize{533, 742}, WindowSize{533, 742}, WindowSize{533, 742}, {380, 480, 300, 200}, WindowSize{380, 480},
         WindowSize{533, 742}, "Config", "Config"},
        {W::Wiki, "wiki_window", "wiki", "window_title v18.0.9", flag([](App& a) -> bool& { return a.show_info_window; }),
         wiki_window_shell, wiki_window_contents, WindowSize{400, 300}, WindowSize{400, 300}, WindowSize{400, 300},
         {540, 420, 300, 200}, WindowSize{540, 420}, WindowSize{540, 420}, "Wiki", "Wiki"},
        {W::Csv, "csv_window", "csv", "title_csv_importer_exporter", flag([](App& a) -> bool& { return a.show_csv_manager; }),
         csv_window_shell, csv_window_contents, WindowSize{380, 320}, WindowSize{380, 320}, WindowSize{380, 320},
         {420, 360, 300, 200}, WindowSize{420, 360}, WindowSize{420, 360}, "CSV", "CSV"},
        // The levels window: an identifier with the toolkit but no stored key.
        {W::Gains, "gains_window", nullptr, "title_gains_levels", flag([](App& a) -> bool& { return a.show_gains_window; }),
         gains_window_shell, gains_window_contents, std::nullopt, std::nullopt, std::nullopt, {}, std::nullopt,
         std::nullopt, nullptr, nullptr},
    };
    // A window added to the enum without a row here fails at this point, before the loops could
    // pass without it.
    ASSERT_EQ(std::size(cases), kFloatingWindowCount);
    // Has to come before the windows are shown, because the Wiki title includes the version.
    set_app_version();

    // What the toolkit is handed on the frame each window opens.
    for (const Case& c : cases) c.flag(app) = true;
    app.keyer.show_window = true;
    show_floating_windows(app, ctx, false, services);
    ASSERT_EQ(ctx.shown.size(), kFloatingWindowCount);
    // Searches by identifier, as the table above is not in the order in which the windows are
    // shown.
    const auto handed = [&](W w) {
        for (const auto& s : ctx.shown)
            if (s.id == floating_window_id(w)) return s.builder;
        ADD_FAILURE() << "not shown";
        return platform::gui::ViewportBuilder{};
    };

    // Four separate App objects follow, each observing one path: construction, loading with no
    // keys present, saving and resetting. The fixture's app stays apart for the frames run below.
    App fresh;
    App read;
    read_settings_keys(read, {});
    App floored;
    // 1 x 1 lies below every startup floor, so the saved size is the floor itself, for example 460
    // x 548 for Vfo. The zero position has no floor and is saved as 0.
    for (auto& g : floored.window_geometry) g = {1, 1, 0, 0};
    std::map<std::string, std::string> saved;
    for (auto& [k, v] : settings_rows(floored)) saved[k] = v;
    App reset;
    reset_layout(reset, ctx, [](const App&) {});

    const auto same_size = [](const WindowGeometry& g, WindowSize s) { return g.width == s.width && g.height == s.height; };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        const W w = c.window;
        const FloatingWindowEntry& row = floating_window_spec(w);
        EXPECT_EQ(floating_window_id(w), platform::gui::viewport_id_from_key(c.key));
        EXPECT_EQ(floating_window_title(app, w), c.title);
        // Compares addresses, not values: all flags are true here, so equal values would not show
        // that the right one was returned.
        EXPECT_EQ(&show_flag(app, w), &c.flag(app));
        EXPECT_EQ(row.shell, c.shell);
        EXPECT_EQ(row.draw, c.draw);

        const auto b = handed(w);
        EXPECT_EQ(b.title, c.title);
        if (c.minimum) {
            EXPECT_EQ(b.min_inner_size, (Vec2{c.minimum->width, c.minimum->height}));
        } else {
            EXPECT_FALSE(b.min_inner_size);
            EXPECT_EQ(b.inner_size, (Vec2{320, 540})) << "asked every frame";
        }

        const auto i = static_cast<std::size_t>(w);
        // Stored geometry and a settings prefix must go together, which requires the windows with
        // geometry to come first in the enum.
        ASSERT_EQ(c.prefix != nullptr, i < kGeometryWindowCount);
        // The levels window ends here. The lines below index its geometry and dereference
        // optionals that are empty for it.
        if (c.prefix == nullptr) continue;
        const std::string p = c.prefix;
        for (const App* a : {&fresh, &read}) {
            const WindowGeometry& g = a->window_geometry[i];
            EXPECT_EQ(g.x, c.defaults.x);
            EXPECT_EQ(g.y, c.defaults.y);
            EXPECT_TRUE(same_size(g, {c.defaults.width, c.defaults.height}));
        }
        EXPECT_EQ(saved[p + "_window_width"], format_f32(c.startup_floor->width));
        EXPECT_EQ(saved[p + "_window_height"], format_f32(c.startup_floor->height));
        EXPECT_EQ(saved[p + "_window_x"], "0");
        EXPECT_EQ(saved[p + "_window_y"], "0");
        EXPECT_TRUE(same_size(reset.window_geometry[i], *c.reset));
        EXPECT_EQ(reset.window_geometry[i].x, 45);
        EXPECT_EQ(reset.window_geometry[i].y, 0);

        // Minimise, restore, then a 100 x 100 resize by a quiet user.
        book.menu_frames = 10;
        app.last_user_action = clock.now() - 10s;
        // Equal to the restored report below, so the restore line stands alone in the output.
        geo(w) = {800, 800, 500, 500};
        ViewportInfo mini;
        mini.minimized = true;
        const std::string name = c.lines ? c.lines : "";
        EXPECT_EQ(frame(w, mini), c.lines ? "Viewport " + name + " minimisé : sauvegarde de précaution.\n" : "");
        // The VFO window words its restore line differently from the others, and the keyer, with
        // no name in this column, prints nothing.
        const std::string restore = w == W::Vfo ? "Viewport VFO maximisé/restauré : restitution des coordonnées de sécurité.\n"
                                                : "Viewport " + name + restored;
        EXPECT_EQ(frame(w, at(500, 500, 800, 800)), c.lines ? restore : "");
        // The reported 100 is raised to the window's floor: Clock stores 267 x 140, while the
        // keyer with its zero floor stores 100 x 100.
        const float width = std::max(100.0f, c.capture_floor->width);
        const float height = std::max(100.0f, c.capture_floor->height);
        char line[96];
        std::snprintf(line, sizeof line, "Resize %s -> L: %.1f, H: %.1f\n", c.resize, width, height);
        EXPECT_EQ(frame(w, at(500, 500, 100, 100)), line);
        EXPECT_TRUE(same_size(geo(w), {width, height}));

        // The main window closes within a second of a user action.
        app.last_user_action = clock.now();
        // 700 is neither the reported side nor the side of any close floor, so both a capture and
        // its absence can be seen.
        geo(w) = {700, 700, 500, 500};
        // A side of 100 is just large enough to be accepted; the dialog table shows 99 being
        // refused.
        frame(w, at(500, 500, 100, 100), true);
        if (c.close_floor) {
            EXPECT_TRUE(same_size(geo(w), {std::max(100.0f, c.close_floor->width), std::max(100.0f, c.close_floor->height)}));
        } else {
            EXPECT_TRUE(same_size(geo(w), {700, 700})) << "no capture at close";
        }
    }
}

// Through a real ImGui frame: the keys reach the shell from ImGui's input.
TEST_F(Shells, ReadsKeysAndWheelFromImGui) {
    // Must exist before GetIO is called, which needs a current ImGui context.
    platform::gui::HeadlessImGui gui;
    app.radio_answered = true;
    app.vfo_step = 1000;
    hovered = true;
    // Replaces the scripted input with the real reader, so the events queued below are the only
    // source of keys and wheel.
    services.read_input = read_shell_input;
    // Queued before the frame starts, as ImGui applies queued input events when a new frame
    // begins.
    ImGui::GetIO().AddKeyEvent(ImGuiKey_LeftArrow, true);
    gui.new_frame();
    frame(W::Vfo, {});
    gui.end_frame();
    EXPECT_EQ(app.vfo_step, 10000u);
    // The release keeps the second frame to the wheel alone. The step is 10000 by now, so one
    // notch gives 14074000 + 10000 = 14084000.
    ImGui::GetIO().AddKeyEvent(ImGuiKey_LeftArrow, false);
    ImGui::GetIO().AddMouseWheelEvent(0, 1);
    gui.new_frame();
    frame(W::Vfo, {});
    gui.end_frame();
    EXPECT_EQ(app.frequency, 14084000u);
}

}  // namespace
}  // namespace quorvan
