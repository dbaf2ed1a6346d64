// The RC-28 knob, the Space bar on the main bar, the raising of the floating
// windows when the bar gets the focus, and the close of the bar.
#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <optional>
#include <vector>

#include "app_working_dir.hpp"
#include "command_tap.hpp"
#include "gui/app/frame_steps.hpp"
#include "gui/app/link_ops.hpp"
#include "gui/view_layout/floating_windows.hpp"
#include "gui/view_layout/view_keys.hpp"
#include "platform/gui/fake_context.hpp"

namespace quorvan {
namespace {

using namespace std::chrono_literals;
using platform::gui::FakeGuiContext;
using platform::gui::ROOT_VIEWPORT;
using platform::gui::ViewportCommand;
using platform::gui::ViewportId;
using Tag = RadioCommand::Tag;

// The keying command in the form the handlers are expected to queue, so that whole command lists
// can be compared with ==.
RadioCommand ptt(bool on) { return RadioCommand::with_switch(Tag::SetPtt, on); }

// In a working directory of its own: tuning refreshes the EiBi lists from the database.
class Steps : public testsupport::AppWorkingDir {
protected:
    // The test holds the far end of both channels: it sends as the knob would and receives the LED
    // states the app sends out. No link is set up here, so a test that expects commands calls
    // link() first.
    Steps() {
        auto [ktx, krx] = platform::make_channel<Rc28Event>();
        knob.emplace(std::move(ktx));
        app.knob_receiver.emplace(std::move(krx));
        auto [ltx, lrx] = platform::make_channel<Rc28LedState>();
        app.led_sender.emplace(std::move(ltx));
        leds.emplace(std::move(lrx));
        app.frequency = 14'074'000;
        app.vfo_step = 1000;
        // Ten seconds behind the clock, so a handler that stamps the current time can be told from
        // one that leaves the field alone.
        app.last_user_action = clock.now() - 10s;
    }
    // Sets the link running with a command tap on it. `answered` is separate because a running
    // link whose radio has not replied yet must get no commands.
    void link(bool answered) {
        commands.attach_sender(app);
        app.link_running = true;
        app.radio_answered = answered;
    }
    // Takes the commands queued since the previous call. The tests compare complete lists, so what
    // one check has read must not turn up in the next.
    std::vector<RadioCommand> sent() {
        return commands.sent();
    }
    // Empties the LED channel, oldest state first, so repeated or missing updates show up in the
    // comparison.
    std::vector<Rc28LedState> led_wishes() {
        std::vector<Rc28LedState> out;
        while (auto l = leds->try_recv()) out.push_back(*l);
        return out;
    }
    // Queues the whole batch before a single call of the handler, as when several reports arrive
    // between two frames. A failed ASSERT leaves this helper, not the calling test.
    void knob_events(std::vector<Rc28Event> events) {
        for (const Rc28Event& e : events) ASSERT_TRUE(knob->send(e));
        handle_knob_events(app, ctx);
    }
    // The end of the loop's pass: the windows showing what changed are asked for.
    std::vector<ViewportId> repainted() {
        // The comparison is against `views`, which carries over from call to call. A first call
        // therefore sets the baseline, and its result is thrown away where a test needs a clean
        // start.
        views.repaint_changed(app, ctx);
        std::vector<ViewportId> ids;
        for (const auto& r : ctx.repaints()) ids.push_back(r.id);
        // Dropping the records keeps this pass's repaints out of the next result.
        ctx.clear_records();
        return ids;
    }
    ViewMemo views;
    // A report carries the level of all three buttons, not a press or a release. A click therefore
    // takes two events, the second with the button false.
    static Rc28Event buttons(bool b1, bool b2, bool b3) {
        Rc28Event e;
        e.tag = Rc28Event::Tag::Buttons;
        e.buttons[0] = b1;
        e.buttons[1] = b2;
        e.buttons[2] = b3;
        return e;
    }
    // Negative counts tune down. The 16-bit type sets the extremes used below, -32768 and 32767.
    static Rc28Event tune(std::int16_t n) {
        Rc28Event e;
        e.tag = Rc28Event::Tag::Tune;
        e.steps = n;
        return e;
    }
    static Rc28Event connected(bool on) {
        Rc28Event e;
        e.tag = Rc28Event::Tag::Connected;
        e.connected = on;
        return e;
    }

    // Declared before `ctx`, which is constructed from it: members are initialised in declaration
    // order.
    platform::FakeClock clock;
    FakeGuiContext ctx{clock};
    App app;
    std::optional<platform::Sender<Rc28Event>> knob;
    std::optional<platform::Receiver<Rc28LedState>> leds;
    testsupport::CommandTap commands;
};

TEST_F(Steps, KnobTurnsTuneByTheStepWithinTheRadiosRange) {
    app.selected_radio = RadioModel::Ic7300;
    // Clamping the largest signed value yields the model's upper limit, so the table does not
    // repeat that number.
    const std::uint64_t top = clamp_frequency(RadioModel::Ic7300, std::numeric_limits<std::int64_t>::max());
    constexpr std::uint64_t kMaxStep = std::numeric_limits<std::uint64_t>::max();
    // Expected result is from + step * steps, held within the limits: 14'074'000 - 7 * 10 =
    // 14'073'930, while 1'500'000 - 3'000'000 is negative and ends at 30'000.
    struct Case {
        std::uint64_t from, step;
        std::int16_t steps;
        std::uint64_t to;
    } cases[] = {
        {14'074'000, 1000, 3, 14'077'000},
        {14'074'000, 10, -7, 14'073'930},
        {1'500'000, 1'000'000, -3, 30'000},  // below zero: the lower limit, no wrap to the top
        {30'000, 1'000'000, -32768, 30'000},
        {14'074'000, 1'000'000'000, 32767, top},  // the product saturates instead of wrapping
        {14'074'000, kMaxStep, -1, 30'000},       // a step past the signed range saturates
        {14'074'000, kMaxStep, 2, top},
    };
    for (const Case& c : cases) {
        app.frequency = c.from;
        app.vfo_step = c.step;
        knob_events({tune(c.steps)});
        // The pointer difference prints the index of the failing row.
        EXPECT_EQ(app.frequency, c.to) << (&c - cases);
    }
    link(true);
    knob_events({tune(1)});
    EXPECT_TRUE(sent().empty()) << "the pending-frequency step sends the frequency, not the knob";
}

TEST_F(Steps, KnobChangesRepaintTheWindowsThatShowThem) {
    const ViewportId vfo = floating_window_id(FloatingWindow::Vfo);
    const ViewportId mid = floating_window_id(FloatingWindow::Mid);
    // `shown_in` must be among the repainted windows and `not_in` must not. With no `shown_in`,
    // the pass must ask for no repaint at all.
    struct Case {
        const char* what;
        std::vector<Rc28Event> events;
        std::optional<ViewportId> shown_in;
        std::optional<ViewportId> not_in;
    } cases[] = {
        {"a turn", {tune(2)}, vfo, mid},
        {"a turn at the lower limit", {tune(-32768), tune(-1)}, vfo, mid},
        {"button 2 swaps the VFO", {buttons(false, true, false), buttons(false, false, false)}, vfo, mid},
        {"button 3 toggles the tuner", {buttons(false, false, true), buttons(false, false, false)}, mid, vfo},
        {"the knob plugged in", {connected(true)}, std::nullopt, std::nullopt},
    };
    // Takes the baseline, so that the state set up by the fixture does not count as a change in
    // the first case.
    repainted();
    // State carries over between cases. The second leaves the frequency at the lower limit, which
    // the check after the loop relies on, and the button cases end released so that the next
    // starts from a known level.
    for (const Case& c : cases) {
        knob_events(c.events);
        const std::vector<ViewportId> ids = repainted();
        const auto has = [&](ViewportId id) { return std::find(ids.begin(), ids.end(), id) != ids.end(); };
        if (c.shown_in) {
            EXPECT_TRUE(has(*c.shown_in)) << c.what;
        }
        if (c.not_in) {
            EXPECT_FALSE(has(*c.not_in)) << c.what;
        }
        if (!c.shown_in) {
            EXPECT_TRUE(ids.empty()) << c.what;
        }
    }
    knob_events({tune(-1)});  // already at the lower limit: nothing moved
    EXPECT_TRUE(repainted().empty());
}

TEST_F(Steps, KnobButtonsKeySwapAndTune) {
    // Without a link the state still follows, and each change of button 1 sends the LEDs.
    knob_events({buttons(true, false, false), buttons(false, false, false)});
    // The press was handled without a link, so it reached the LEDs but did not key.
    EXPECT_FALSE(app.transmitting);
    EXPECT_EQ(led_wishes(), (std::vector<Rc28LedState>{{true, false, false, false}, {false, false, false, false}}));

    link(true);
    knob_events({buttons(true, false, false)});
    EXPECT_TRUE(app.transmitting);
    // The first report repeats the level already held and must not key again: the list below has
    // one ptt(true), then the release.
    knob_events({buttons(true, false, false), buttons(false, false, false)});
    EXPECT_FALSE(app.transmitting);
    EXPECT_EQ(sent(), (std::vector<RadioCommand>{ptt(true), ptt(false)}));

    const std::uint64_t f = app.frequency;
    knob_events({buttons(false, true, false), buttons(false, false, false)});
    EXPECT_EQ(app.active_vfo, 1);
    EXPECT_EQ(app.frequency, f) << "the radio's report of the new VFO brings its frequency";
    knob_events({buttons(false, false, true), buttons(false, false, false)});
    EXPECT_TRUE(app.tuner);
    // Button 1 changing while button 3 is held toggles the tuner again.
    knob_events({buttons(false, false, true), buttons(true, false, true)});
    EXPECT_TRUE(app.tuner);
    EXPECT_EQ(sent(), (std::vector<RadioCommand>{RadioCommand::with_value(Tag::SelectVfo, 1),
                                                 RadioCommand::with_switch(Tag::SetTuner, true),
                                                 RadioCommand::with_switch(Tag::SetTuner, false), ptt(true),
                                                 RadioCommand::with_switch(Tag::SetTuner, true)}));

    app.radio_answered = false;
    knob_events({buttons(false, true, false)});
    // The selection still goes from 1 back to 0 locally, although no command leaves.
    EXPECT_EQ(app.active_vfo, 0);
    EXPECT_EQ(sent(), (std::vector<RadioCommand>{})) << "no answer yet: nothing sent";
    // The clock has not moved in this test, so the starting value shows that none of these knob
    // events was recorded as a user action.
    EXPECT_EQ(app.last_user_action, clock.now() - 10s);
}

TEST_F(Steps, KnobPlugAndUnplugLightTheLinkLed) {
    knob_events({connected(true)});
    EXPECT_TRUE(app.knob_connected);
    knob_events({connected(false)});
    EXPECT_FALSE(app.knob_connected);
    // The fourth field follows the plug state; the first, in the test above, follows button 1.
    EXPECT_EQ(led_wishes(), (std::vector<Rc28LedState>{{false, false, false, true}, {false, false, false, false}}));
    app.knob_receiver.reset();
    handle_knob_events(app, ctx);  // before the knob thread exists: nothing to do
}

// The Space bar on the main bar, through a real ImGui frame.
class SpaceBar : public Steps {
protected:
    // With the pointer inside the bar the Space key counts even without focus. The final
    // repainted() absorbs the changes made by link(), so `vfo_repaints` starts from keying alone.
    SpaceBar() {
        ctx.infos[ROOT_VIEWPORT].pointer_inside = true;
        link(true);
        repainted();
    }
    // One main-window frame of `seconds` with these key events.
    void frame(std::vector<bool> space_events, float seconds = 0.05f) {
        // Key events have to be queued before new_frame(), which turns them into the key state
        // that the handler reads within the frame.
        for (bool down : space_events) ImGui::GetIO().AddKeyEvent(ImGuiKey_Space, down);
        imgui.new_frame(seconds);
        handle_space_ptt(app, ctx);
        imgui.end_frame();
        for (ViewportId id : repainted()) vfo_repaints += id == floating_window_id(FloatingWindow::Vfo);
        // Time moves after the handler has run, so an action in this frame is stamped one frame
        // length before the clock's later reading: 50 ms at the default.
        clock.advance(std::chrono::milliseconds(static_cast<int>(seconds * 1000)));
    }
    // The VFO window's transmit button follows every keying.
    std::size_t vfo_repaints = 0;
    platform::gui::HeadlessImGui imgui;
};

TEST_F(SpaceBar, MomentaryKeysWhileHeld) {
    frame({true});
    EXPECT_TRUE(app.transmitting);
    EXPECT_EQ(app.last_user_action, clock.now() - 50ms);
    // Twenty frames of 50 ms go well past ImGui's default repeat delay, so repeats would show as
    // extra commands below.
    for (int i = 0; i < 20; ++i) frame({});  // held a second: key-repeat changes nothing
    frame({false});
    EXPECT_FALSE(app.transmitting);
    // A tap: the toolkit hands the press and the release to two frames.
    frame({true, false});
    EXPECT_TRUE(app.transmitting);
    frame({});
    EXPECT_FALSE(app.transmitting);
    EXPECT_EQ(sent(), (std::vector<RadioCommand>{ptt(true), ptt(false), ptt(true), ptt(false)}));
    // Two presses and two releases, one repaint for each change of the transmit state.
    EXPECT_EQ(vfo_repaints, 4u);
}

// With `tx_lock` set, a press flips the transmitter and a release does nothing: on at the first
// press, off at the second, hence two commands and two repaints.
TEST_F(SpaceBar, LatchingTogglesOnlyOnAFreshPress) {
    app.tx_lock = true;
    frame({true});
    EXPECT_TRUE(app.transmitting);
    for (int i = 0; i < 20; ++i) frame({});  // held: the toolkit repeats the key, the transmitter holds
    EXPECT_TRUE(app.transmitting);
    frame({false});
    EXPECT_TRUE(app.transmitting);
    frame({true});
    frame({false});
    EXPECT_FALSE(app.transmitting);
    EXPECT_EQ(sent(), (std::vector<RadioCommand>{ptt(true), ptt(false)}));
    EXPECT_EQ(vfo_repaints, 2u);
}

// Three rounds of press and release: radio not answered, then pointer outside without focus, then
// focus alone. The single pair of commands at the end shows that the first two queued nothing.
TEST_F(SpaceBar, NothingWithoutAnswerOrOutsideTheBar) {
    app.radio_answered = false;
    frame({true});
    frame({false});
    app.radio_answered = true;
    ctx.infos[ROOT_VIEWPORT].pointer_inside = false;
    frame({true});
    frame({false});
    ctx.infos[ROOT_VIEWPORT].focused = true;  // the focus alone is enough
    frame({true});
    EXPECT_TRUE(app.transmitting);
    frame({false});
    EXPECT_EQ(sent(), (std::vector<RadioCommand>{ptt(true), ptt(false)}));

    // A link that runs but has not answered: the state stays, nothing is keyed.
    app.command_sender.reset();
    frame({true});
    EXPECT_TRUE(app.transmitting) << "without a command sender the local state still changes";
    frame({false});
}

TEST_F(Steps, BarFocusRaisesTheOpenWindowsOnce) {
    // Starts from closed windows, so the focus commands expected below come from the flags set
    // next and not from defaults.
    for (int w = 0; w <= static_cast<int>(FloatingWindow::Gains); ++w)
        show_flag(app, static_cast<FloatingWindow>(w)) = false;
    app.show_vfo_window = true;
    app.show_mid_window = true;
    app.show_clock_window = true;
    app.show_gains_window = true;  // never raised
    const auto focus = [](platform::gui::ViewportId id) {
        return FakeGuiContext::Command{id, ViewportCommand::focus()};
    };
    // One frame's worth of focus change: old records are cleared first, so the result holds just
    // the commands of this call.
    const auto run = [&](std::optional<std::string> focused) {
        ctx.clear_records();
        app.focused_viewport = std::move(focused);
        raise_windows_on_root_focus(app, ctx);
        return ctx.commands;
    };
    // The bar comes last in the list: focusing the other windows takes the focus away from it, and
    // the final command gives it back.
    EXPECT_EQ(run("root"), (std::vector<FakeGuiContext::Command>{
                               focus(floating_window_id(FloatingWindow::Vfo)),
                               focus(floating_window_id(FloatingWindow::Mid)),
                               focus(floating_window_id(FloatingWindow::Clock)), focus(ROOT_VIEWPORT)}));
    EXPECT_TRUE(run("root").empty()) << "a second click without another focus in between";
    EXPECT_TRUE(run("vfo_window").empty()) << "moving between floating windows raises nothing";
    // Three windows and the bar. The visit to another window in between is what allows the raise
    // again.
    EXPECT_EQ(run("root").size(), 4u);
    EXPECT_TRUE(run(std::nullopt).empty());
    // The frame without focus also clears the remembered viewport, so the next "root" counts as a
    // new arrival.
    EXPECT_FALSE(app.last_focused_viewport);
    EXPECT_EQ(run("root").size(), 4u) << "after a frame without focus the bar raises again";
}

// Works on load() and a real save, so it needs the separate working directory but none of the knob
// channels.
class RootClose : public testsupport::AppWorkingDir {};

TEST_F(RootClose, ClosingWhileTransmittingSavesThenUnkeys) {
    platform::FakeClock clock;
    FakeGuiContext ctx{clock};
    App app = load();
    testsupport::CommandTap commands;
    commands.attach(app, true);
    // Set directly, without a keying command, so the first command in the tap can be the unkeying
    // done by the close.
    app.transmitting = true;
    app.af_gain = 77;

    ctx.infos[ROOT_VIEWPORT].close_requested = true;
    ctx.infos[ROOT_VIEWPORT].focused = true;
    // Reads both the close request and the focus from the root viewport. The request is handed on
    // to handle_root_close() as an argument.
    const bool close = capture_root_focus(app, ctx);
    EXPECT_TRUE(close);
    EXPECT_EQ(app.focused_viewport, "root");
    handle_root_close(app, ctx, close);

    EXPECT_FALSE(app.transmitting);
    EXPECT_FALSE(app.link_running);
    const std::vector<RadioCommand> got = commands.sent();
    // Must stop the test here: the lines below index the first and last entries. Other commands
    // may lie between the unkey and the shutdown.
    ASSERT_GE(got.size(), 2u);
    EXPECT_EQ(got[0], ptt(false));
    EXPECT_EQ(got.back().tag, Tag::Shutdown);
    // A second load reads back what the close wrote, independently of the `app` still in memory.
    App reloaded = load();
    EXPECT_EQ(reloaded.af_gain, 77) << "saved before the link went";
}

}  // namespace
}  // namespace quorvan
