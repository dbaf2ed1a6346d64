/*
 * Checks how an App takes in what the radio link reports. Events go into a channel, a drain
 * applies them to the App's fields, and a repaint pass then redraws what changed. The first tests
 * run on a clock that they move themselves, with a tap on the outgoing commands, and compare
 * fields, commands and repaints after a drain. The later ones connect the serial engine to a
 * simulated radio on the real clock and compare the frames that reached it. Reported settings are
 * dropped for 500 ms after a user action, and a value that came from the radio is not written back
 * to it.
 */
#include "gui/app/radio_events.hpp"
#include "command_tap.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <optional>
#include <random>
#include <span>
#include <thread>

#include "app_working_dir.hpp"
#include "comm/civ_codec.hpp"
#include "comm/command_encoding.hpp"
#include "comm/engine_state.hpp"
#include "fake_link.hpp"
#include "gui/app/frame.hpp"
#include "gui/app/link_ops.hpp"
#include "gui/app/link_supervision.hpp"
#include "gui/view_layout/floating_windows.hpp"
#include "hex_bytes.hpp"
#include "platform/gui/fake_context.hpp"
#include "poll_until.hpp"
#include "sim_radio.hpp"

namespace quorvan {
namespace {

using namespace std::chrono_literals;
using Ev = RadioEvent::Tag;
using Cmd = RadioCommand::Tag;
using platform::gui::FakeGuiContext;
using testsupport::frequency_event;
using testsupport::meter_event;
using testsupport::switch_event;
using testsupport::value_event;

// An App without a link thread. The test holds the sending end of the event channel, and the tap
// stands where the link would take the App's commands, so both sides of the App can be driven and
// read from one thread.
class RadioEvents : public testsupport::AppWorkingDir {
protected:
    void SetUp() override {
        AppWorkingDir::SetUp();
        auto [ev_tx, ev_rx] = platform::make_channel<RadioEvent>();
        commands.attach_sender(app);
        app.event_receiver.emplace(std::move(ev_rx));
        events = ev_tx;
        app.link_running = true;
        // Ten seconds is well past the 500 ms hold-off, so reports are applied unless a test sets
        // a later user action.
        app.last_user_action = clock_.now() - 10s;
        // The first pass fills the view memo with the starting state. Without it and the clearing
        // after it, the first drain of a test would also record repaints that its events did not
        // cause.
        views.repaint_changed(app, ctx);
        ctx.clear_records();
    }
    // Gives the commands sent since the previous call, which is why a second call can show that a
    // later drain sent nothing.
    std::vector<RadioCommand> sent() {
        return commands.sent();
    }
    // The drain, then the end of the loop's pass, which repaints what changed.
    DrainOutcome drain(std::vector<RadioEvent> evs) {
        // The whole list is queued before the drain starts, so one drain sees it as a batch. An
        // empty list still runs the repaint pass, which tests use to absorb a change they made by
        // hand.
        for (auto& e : evs) events.send(std::move(e));
        DrainOutcome d = drain_radio_events(app, ctx);
        views.repaint_changed(app, ctx);
        return d;
    }
    const platform::gui::ViewportId vfo = floating_window_id(FloatingWindow::Vfo);
    const platform::gui::ViewportId mid = floating_window_id(FloatingWindow::Mid);
    const platform::gui::ViewportId gains = floating_window_id(FloatingWindow::Gains);
    const platform::gui::ViewportId root = platform::gui::ROOT_VIEWPORT;
    // Looks at the repaints recorded since the last clear_records, so a test clears the records
    // before the step it wants to judge.
    bool repainted(platform::gui::ViewportId id) const {
        const auto r = ctx.repaints();
        return std::any_of(r.begin(), r.end(), [&](const auto& x) { return x.id == id; });
    }
    App app;
    FakeGuiContext ctx{clock_};
    ViewMemo views;
    testsupport::CommandTap commands;
    platform::Sender<RadioEvent> events;
};

// The first event that counts as an answer makes the App push its stored state: VFO A's frequency
// and modes, then VFO B's, then the VFO that was active, then the settings, with SetPtt last.
// Other tests wait for that SetPtt as the sign that the push is over.
TEST_F(RadioEvents, FirstAnswerPushesTheStoredStateInOrder) {
    app.frequency_a = 7'100'000;
    app.frequency_b = 14'200'000;
    app.mode_b = OperatingMode::Cw;
    app.filter_b = 3;
    // With VFO 1 active, the third SelectVfo must carry 1. With 0 it could not be told from the
    // first one.
    app.active_vfo = 1;
    app.scope.span = 20'000;
    app.reconnect_attempts = 2;
    drain({meter_event(0x02, 77)});
    const auto cmds = sent();
    ASSERT_EQ(cmds.size(), 30u);
    const Cmd order[30] = {Cmd::SelectVfo, Cmd::SetFrequency, Cmd::SetMode, Cmd::SetDataMode, Cmd::SelectVfo,
                           Cmd::SetFrequency, Cmd::SetMode, Cmd::SetDataMode, Cmd::SelectVfo, Cmd::SetSplit,
                           Cmd::SetAfGain, Cmd::SetRfGain, Cmd::SetSquelch, Cmd::SetMicGain, Cmd::SetRfPower,
                           Cmd::SetCompLevel, Cmd::SetMonitorLevel, Cmd::SetPreamp, Cmd::SetAttenuator, Cmd::SetAgc,
                           Cmd::SetTuner, Cmd::SetNoiseBlanker, Cmd::SetNoiseReduction, Cmd::SetNoiseBlankerLevel,
                           Cmd::SetNoiseReductionLevel, Cmd::SetScope, Cmd::SetScopeSpan, Cmd::SetUsbRxLevel,
                           Cmd::SetUsbTxLevel, Cmd::SetPtt};
    for (std::size_t i = 0; i < 30; ++i) EXPECT_EQ(cmds[i].tag, order[i]) << i;
    EXPECT_EQ(cmds[0].value, 0);
    EXPECT_EQ(cmds[1].frequency, 7'100'000u);
    EXPECT_EQ(cmds[4].value, 1);
    EXPECT_EQ(cmds[5].frequency, 14'200'000u);
    EXPECT_EQ(cmds[6], RadioCommand::set_mode(OperatingMode::Cw, 3));
    EXPECT_EQ(cmds[8].value, 1);
    EXPECT_EQ(cmds[26].span, 20'000u);
    EXPECT_TRUE(app.radio_answered);
    EXPECT_EQ(app.reconnect_attempts, 0u);
    EXPECT_EQ(app.meters.s_meter, 77) << "the triggering event is still applied";
    // radio_answered is already true here, so a second event is applied without another push.
    drain({meter_event(0x02, 78)});
    EXPECT_TRUE(sent().empty()) << "one push per answer";
}

TEST_F(RadioEvents, StatusIsNotAnAnswer) {
    const DrainOutcome d = drain({RadioEvent::status("A"), RadioEvent::status("B")});
    EXPECT_FALSE(app.radio_answered);
    EXPECT_TRUE(sent().empty());
    EXPECT_EQ(d.pending_status, "B") << "the last status of a drain";
    // A frequency report does count as an answer, so the push that the two statuses held back goes
    // out now.
    drain({frequency_event(14'074'000)});
    EXPECT_EQ(sent().size(), 30u);
}

// The outcome depends on both mode and text. Over the network the power-off text asks for a
// resynchronisation and is not kept for display, while a lost server link is shown. In local mode
// the same power-off text is an ordinary status. Each row therefore sets exactly one of the two
// results.
TEST_F(RadioEvents, NetworkStatusOnlyResynchronises) {
    struct Case {
        ConnectionMode mode;
        const char* text;
        bool resync;
        bool pending;
    } cases[] = {
        {ConnectionMode::Client, "Radio hors tension (veille série active)", true, false},
        {ConnectionMode::Server, "Radio hors tension (veille série active)", true, false},
        {ConnectionMode::Client, "Liaison serveur perdue.", false, true},
        {ConnectionMode::Local, "Radio hors tension (veille série active)", false, true},
    };
    for (const Case& c : cases) {
        app.connection_mode = c.mode;
        const DrainOutcome d = drain({RadioEvent::status(c.text)});
        EXPECT_EQ(d.resync_requested, c.resync) << c.text;
        EXPECT_EQ(d.pending_status.has_value(), c.pending) << c.text;
    }
}

TEST_F(RadioEvents, ReportedValuesYieldToTheUserFor500Ms) {
    app.radio_answered = true;
    struct Case {
        platform::Duration since_user;
        // The limit is inclusive: 499 ms still drops the report and 500 ms applies it. The -2s row
        // puts the user action two seconds ahead of the clock, and the negative elapsed time
        // counts as recent.
        bool applied;
    } cases[] = {{300ms, false}, {499ms, false}, {500ms, true}, {600ms, true}, {-2s, false}};
    for (const Case& c : cases) {
        // The three fields are set alike so that no change is waiting to be sent. A waiting change
        // would also block the report and hide the effect of the time limit.
        app.frequency = app.frequency_a = app.last_sent_frequency = 14'074'000;
        app.meters.power = 0;
        app.last_user_action = clock_.now() - c.since_user;
        drain({frequency_event(7'000'000), meter_event(0x11, 9)});
        EXPECT_EQ(app.frequency == 7'000'000, c.applied) << c.since_user.count();
        EXPECT_EQ(app.meters.power, 9) << "meters are always taken";
    }
}

TEST_F(RadioEvents, FrequencyReportIsTheRadiosOwnAndAsksForAnEibiRefresh) {
    app.radio_answered = true;
    // radio_answered was set by hand, and that changes the LED on the bar. This empty pass uses up
    // that repaint, so the check on the root window below sees the frequency report alone.
    drain({});
    ctx.clear_records();
    DrainOutcome d = drain({frequency_event(7'050'000)});
    EXPECT_EQ(app.frequency_a, 7'050'000u);
    EXPECT_EQ(app.frequency_text, "7.050000");
    // Recording the reported value as the last one sent is what keeps it from going back to the
    // radio as if the user had tuned there.
    EXPECT_EQ(app.last_sent_frequency, 7'050'000u);
    EXPECT_TRUE(d.eibi_refresh);
    EXPECT_FALSE(repainted(root)) << "the bar does not show the frequency";
    EXPECT_TRUE(repainted(vfo));
    EXPECT_FALSE(repainted(mid)) << "nor does the metering window";
    ctx.clear_records();
    // The same frequency again changes nothing, so it asks for no refresh and repaints no window.
    d = drain({frequency_event(7'050'000)});
    EXPECT_FALSE(d.eibi_refresh);
    EXPECT_TRUE(ctx.repaints().empty());
}

// Only a change made in the program reaches the radio: a report is not sent
// back, and a change still waiting to go out is not undone by a report.
TEST_F(RadioEvents, OnlyTheProgramsOwnFrequencyIsSent) {
    app.radio_answered = true;
    struct Case {
        const char* name;
        platform::Duration since_user;
        std::optional<std::uint64_t> pending;  // the user's change not yet handed to the link
        std::uint64_t shown;
        std::vector<RadioCommand> sent;
    };
    const Case cases[] = {
        {"a report is the radio's own", 10s, std::nullopt, 7'000'000, {}},
        {"a report while the user tunes is dropped", 300ms, std::nullopt, 14'074'000, {}},
        {"the waiting change wins over a report", 10s, 14'080'000, 14'080'000,
         {RadioCommand::set_frequency(14'080'000)}},
        {"the waiting change of a user still tuning", 300ms, 14'080'000, 14'080'000,
         {RadioCommand::set_frequency(14'080'000)}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        app.frequency = app.frequency_a = app.last_sent_frequency = 14'074'000;
        // A change is waiting when the shown frequency differs from last_sent_frequency, here
        // 14,080,000 against 14,074,000. In the third case the user has been idle for 10 s, so
        // this difference alone keeps the report out.
        if (c.pending) app.frequency = app.frequency_a = *c.pending;
        app.last_user_action = clock_.now() - c.since_user;
        // The last send is put a second back, so that its time is not what decides whether a
        // frequency goes out.
        app.last_frequency_sent_at = clock_.now() - 1s;
        drain({frequency_event(7'000'000)});
        EXPECT_EQ(app.frequency, c.shown);
        EXPECT_EQ(app.frequency_a, c.shown);
        send_pending_frequency(app, ctx);
        // In the first case the report set both the frequency and last_sent_frequency to
        // 7,000,000, so nothing is left to send. In the last two they still differ, and the user's
        // value goes out once.
        EXPECT_EQ(sent(), c.sent);
    }
}

// A VFO change reported by the radio copies that VFO's stored frequency, mode, filter and data
// flag into the live fields. It must not look like tuning by the user, and later mode reports must
// land in the slot of the VFO now active.
TEST_F(RadioEvents, ActiveVfoLoadsThatVfosState) {
    app.radio_answered = true;
    app.frequency_b = 3'600'000;
    app.mode_b = OperatingMode::Lsb;
    app.filter_b = 2;
    app.is_data_mode_b = true;
    drain({value_event(Ev::ActiveVfo, 1)});
    EXPECT_EQ(app.active_vfo, 1);
    EXPECT_EQ(app.frequency, 3'600'000u);
    EXPECT_EQ(app.mode, OperatingMode::Lsb);
    EXPECT_EQ(app.filter, 2);
    EXPECT_TRUE(app.is_data_mode);
    EXPECT_EQ(app.frequency_text, "3.600000");
    app.last_frequency_sent_at = clock_.now() - 1s;
    send_pending_frequency(app, ctx);
    EXPECT_TRUE(sent().empty()) << "the radio switched VFO itself: nothing to send";
    RadioEvent mode;
    mode.tag = Ev::Mode;
    mode.mode = 3;
    mode.filter = 1;
    drain({std::move(mode)});
    EXPECT_EQ(app.mode_b, OperatingMode::Cw);
    // VFO A keeps its mode: the report belongs to VFO B, which the event above made active.
    EXPECT_EQ(app.mode_a, OperatingMode::Usb);
}

TEST_F(RadioEvents, TheBarFollowsOnlyItsOwnTextAndLed) {
    drain({meter_event(0x02, 10)});
    EXPECT_TRUE(app.radio_answered);
    EXPECT_TRUE(repainted(root)) << "the first answer lights the LED";
    ctx.clear_records();
    drain({meter_event(0x02, 11), value_event(Ev::AfGain, 10), frequency_event(7'050'000)});
    EXPECT_FALSE(repainted(root));
}

TEST_F(RadioEvents, ValuesAndTheirWindows) {
    app.radio_answered = true;
    app.show_mid_window = false;
    app.show_gains_window = true;
    auto [led_tx, led_rx] = platform::make_channel<Rc28LedState>();
    app.led_sender = led_tx;
    drain({meter_event(0x11, 40)});
    EXPECT_EQ(app.meters.power, 40);
    EXPECT_FALSE(repainted(mid)) << "metering window closed";
    // An open metering window follows the S-meter; the bar does not.
    app.show_mid_window = true;
    // The second 20 brings no new value, so even an open window is not repainted for it.
    for (const auto& [level, follows] : {std::pair<std::uint8_t, bool>{20, true}, {20, false}, {30, true}}) {
        ctx.clear_records();
        drain({meter_event(0x02, level)});
        EXPECT_EQ(repainted(mid), follows) << int(level);
        EXPECT_FALSE(repainted(root));
    }
    app.show_mid_window = false;
    ctx.clear_records();
    drain({value_event(Ev::AfGain, 10), switch_event(Ev::Tuner, true), value_event(Ev::Agc, 3),
           switch_event(Ev::Split, true), meter_event(0x01, 5)});
    EXPECT_EQ(app.af_gain, 10);
    EXPECT_TRUE(app.tuner);
    EXPECT_EQ(app.agc, 3);
    EXPECT_TRUE(app.split_active);
    EXPECT_TRUE(repainted(gains));
    EXPECT_TRUE(repainted(vfo));
    EXPECT_FALSE(repainted(root)) << "none of them is on the bar";
    // Keyed from the radio's side: the VFO window's transmit button and the
    // metering window's transmit meters both follow.
    app.show_mid_window = true;
    // Opening the window is itself a change. This pass takes its repaint, so that the one seen
    // after the transmit event comes from that event.
    drain({});
    ctx.clear_records();
    drain({switch_event(Ev::Transmit, true)});
    EXPECT_TRUE(app.transmitting);
    EXPECT_TRUE(repainted(mid));
    EXPECT_TRUE(repainted(vfo));
    EXPECT_EQ(led_rx.try_recv(), (Rc28LedState{true, false, false, false}));
}

// Lines are taken at once, span reports only 500 ms after a user action; an
// open scope window is repainted by either.
TEST_F(RadioEvents, ScopeLinesAndSpanReportsReachTheScope) {
    const auto scope = floating_window_id(FloatingWindow::Scope);
    RadioEvent wave{};
    wave.tag = Ev::ScopeWave;
    wave.wave.assign(475, 200);
    RadioEvent span{};
    span.tag = Ev::ScopeSpan;
    span.span = 100'000;
    app.scope.show_window = true;
    app.last_user_action = clock_.now();
    // The braces copy the events, so wave and span can be sent again below. No time has passed
    // since the user action: the line is taken, but the span stays at 50,000.
    drain({wave, span});
    EXPECT_EQ(app.scope.waterfall_history.size(), 1u);
    EXPECT_EQ(app.scope.span, 50'000u) << "within 500 ms of the user";
    EXPECT_TRUE(repainted(scope));
    clock_.advance(600ms);
    ctx.clear_records();
    drain({span});
    EXPECT_EQ(app.scope.span, 100'000u);
    EXPECT_TRUE(repainted(scope));
    // A closed window stops the repaint and not the data: the waterfall history still grows to two
    // rows.
    app.scope.show_window = false;
    ctx.clear_records();
    drain({wave});
    EXPECT_EQ(app.scope.waterfall_history.size(), 2u);
    EXPECT_FALSE(repainted(scope));
}

// The state push on the wire of the simulated radio, through the real engine.
TEST_F(RadioEvents, PushReachesTheRadioInOrderWithBothVfoFrequencies) {
    // Uses its own App and the real clock, because the engine runs on its own threads here. The
    // expected commands are computed before connecting, and frames are compared after the link has
    // ended.
    sim::SimRadio radio;
    App a;
    a.port_name = radio.port_path();
    a.frequency_a = 7'100'000;
    a.frequency_b = 14'200'000;
    a.af_gain = 33;
    platform::Clock& real = platform::system_clock();
    FakeGuiContext live(real);
    FramePacer pacer;
    // Taken before the radio's reports change the App.
    const auto expected_commands = radio_state_commands(a);
    connect(a, {}, real);
    ASSERT_TRUE(testsupport::poll_until(5s,
        [&] {
            update_frame(a, live, default_link_launch(), pacer);
            return a.radio_answered;
        }, 5ms));
    ASSERT_TRUE(testsupport::poll_until(10s,
        [&] {
            update_frame(a, live, default_link_launch(), pacer);
            // 1C 00 00 is the SetPtt that closes the push, so once it has arrived the frames
            // before it have too.
            return radio.count_with_body({0x1C, 0x00, 0x00}) > 0;
        }, 5ms));
    disconnect(a, real);
    ASSERT_TRUE(testsupport::poll_until(5s, [&] { return !link_threads_alive(a); }, 5ms));

    EngineState st;
    st.civ_address = 0x94;
    std::vector<std::vector<std::uint8_t>> expected;
    for (const RadioCommand& c : expected_commands)
        for (const CivWrite& w : encode_command(c, st)) expected.push_back(w.bytes);
    // Looks for the push as an ordered subsequence: next moves on when a frame equals the one
    // expected next, and other frames, such as polls, are passed over. With frames poll, e0, poll,
    // e1 it ends at 2. A missing or misplaced frame leaves it short of expected.size().
    std::size_t next = 0;
    for (const sim::ReceivedFrame& f : radio.frames())
        if (next < expected.size() && f.bytes == expected[next]) ++next;
    EXPECT_EQ(next, expected.size()) << "frames of the push reached the radio in order";

    EXPECT_EQ(radio.level(0x01), 33);
    // The frequency is five BCD bytes with the lowest pair first. 00 00 10 07 00 read backwards is
    // 00 07 10 00 00, or 7,100,000 Hz.
    EXPECT_GE(radio.count_with_body({0x05, 0x00, 0x00, 0x10, 0x07, 0x00}), 1u) << "VFO A's 7.1 MHz";
    EXPECT_GE(radio.count_with_body({0x05, 0x00, 0x00, 0x20, 0x14, 0x00}), 1u) << "VFO B's 14.2 MHz";
}

// The simulated radio with transceive on, run through the real engine and the
// App's frames, after the state push has gone out.
class Transceive : public testsupport::AppWorkingDir {
protected:
    void SetUp() override {
        AppWorkingDir::SetUp();
        app.port_name = radio.port_path();
        app.vfo_step = 10;
        connect(app, {}, real);
        ASSERT_TRUE(run_frames_until([&] { return app.radio_answered; }, 5s));
        ASSERT_TRUE(run_frames_until([&] { return radio.count_with_body({0x1C, 0x00, 0x00}) > 0; }, 10s));
        // The push itself sets both VFO frequencies. Clearing the log once it is over means that
        // frequency_sets() lists later writes alone.
        radio.clear_frames();
    }
    void TearDown() override {
        // The link threads use the radio's port, so they must have ended before the base class
        // tears down and the members are destroyed.
        disconnect(app, real);
        EXPECT_TRUE(testsupport::poll_until(5s, [&] { return !link_threads_alive(app); }, 5ms));
        AppWorkingDir::TearDown();
    }
    void frame() { update_frame(app, live, default_link_launch(), pacer); }
    // Runs a frame before each check, because the App takes in the engine's events during its
    // frames. Waiting without frames would leave its fields unchanged.
    bool run_frames_until(const std::function<bool()>& done, platform::Duration timeout) {
        return testsupport::poll_until(timeout,
            [&] {
                frame();
                return done();
            }, 5ms);
    }
    void run_frames_for(platform::Duration d) {
        const auto until = real.now() + d;
        while (real.now() < until) frame();
    }
    // One wheel notch up over the VFO panel: what the window's wheel handler does.
    void wheel_notch() {
        set_frequency(app, static_cast<std::int64_t>(step_frequency(app.frequency, app.vfo_step, true)), real);
    }
    // 05 sets and 25 00 sets with data, as the radio received them.
    std::vector<std::uint64_t> frequency_sets() const {
        std::vector<std::uint64_t> out;
        for (const sim::ReceivedFrame& f : radio.frames()) {
            const auto b = f.body();
            // The length tells a set from a read. A 05 set is one command byte plus five BCD
            // bytes, and a 25 00 set is two plus five, while a read carries no data. The last five
            // bytes are the frequency in both, and the size check is what makes the fixed span of
            // five valid.
            const bool set = (b.size() == 6 && b[0] == 0x05) || (b.size() == 7 && b[0] == 0x25 && b[1] == 0x00);
            if (set) out.push_back(bcd_to_frequency(std::span<const std::uint8_t, 5>(b.data() + b.size() - 5, 5)));
        }
        return out;
    }

    // The order of declaration matters: the radio is built before the App and destroyed after it,
    // and live needs real to be set already.
    sim::SimRadio radio;
    platform::Clock& real = platform::system_clock();
    FakeGuiContext live{real};
    FramePacer pacer;
    App app;
};

// Runs in two halves against one frame log: 100 reported dial steps that must cause no frequency
// write, then a single wheel notch that must cause exactly one.
TEST_F(Transceive, DialTurnedOnTheRadioIsNotWrittenBackAndAWheelNotchIsSentOnce) {
    const std::uint64_t start = radio.frequency();
    ASSERT_EQ(app.frequency, start);
    // The operator's hand on its own thread; the program runs its frames meanwhile.
    std::atomic<bool> dial_done{false};
    std::thread dial([&] {
        std::mt19937 rng(12);
        std::uniform_int_distribution<int> pause_ms(20, 50);
        auto next = real.now();
        for (int i = 1; i <= 100; ++i) {
            // Sleeping until a planned time keeps the steps on their schedule of 20 to 50 ms gaps,
            // and the fixed seed makes that schedule the same in each run.
            std::this_thread::sleep_until(next);
            radio.set_frequency(start + 10u * static_cast<std::uint64_t>(i), true);
            next += std::chrono::milliseconds(pause_ms(rng));
        }
        dial_done = true;
    });
    while (!dial_done) frame();
    dial.join();
    const std::uint64_t stopped = start + 1000;
    // A poll's reply that crossed the last step is put right by the next poll of the read cycle.
    ASSERT_TRUE(run_frames_until([&] { return app.frequency == stopped; }, 8s));
    // One more second of frames gives a late write-back time to show up before the log is checked.
    run_frames_for(1s);
    EXPECT_EQ(frequency_sets(), std::vector<std::uint64_t>{}) << "the radio's own values are not written back";
    EXPECT_EQ(radio.frequency(), stopped) << "the radio ends where its dial stopped";
    EXPECT_EQ(app.frequency, stopped);

    wheel_notch();
    EXPECT_EQ(app.frequency, stopped + 10);
    ASSERT_TRUE(run_frames_until([&] { return radio.frequency() == stopped + 10; }, 2s));
    run_frames_for(1s);
    // The log was not cleared after the dial's part, so a list of one entry covers the whole test.
    EXPECT_EQ(frequency_sets(), std::vector<std::uint64_t>{stopped + 10}) << "the program's own change, once";
    EXPECT_EQ(app.frequency, stopped + 10);
}

// The faulty bytes on the wire: a frequency with digits above 9 and a mode reply
// cut short, each followed by a good report.
TEST_F(Transceive, MalformedRepliesChangeNothingAndTheGoodOnesAfterThemAreApplied) {
    using testsupport::hex;
    bool bad_seen = false;
    const auto watch = [&] {
        frame();
        // The check runs on each frame because a wrong value could be overwritten by the good
        // report right behind it and be missed at the end.
        bad_seen = bad_seen || app.frequency == 14'086'400 || app.filter > 3;
    };
    // The pairs read backwards are 00 14 07 FE 00. Taken as digits, FE gives 15 * 10 + 14 = 164
    // hundreds, or 16,400, and 14,070,000 + 16,400 makes the 14,086,400 that watch looks for.
    radio.send_raw(hex("FE FE E0 94 03 00 FE 07 14 00 FD"));  // 14,086,400 Hz read at face value
    // The reply stops after its mode byte, so the next byte on the wire is the FE that opens
    // another frame. Taken as a filter it would be 254, which the filter > 3 check catches.
    radio.send_raw(hex("FE FE E0 94 04 01"));
    radio.set_mode(3, 2, true);
    radio.set_frequency(7'074'000, true);
    ASSERT_TRUE(testsupport::poll_until(8s,
        [&] {
            watch();
            return app.frequency == 7'074'000 && app.mode == OperatingMode::Cw && app.filter == 2;
        }, 5ms));
    // Goes on watching after the good values are in, so that a bad one applied late is still seen.
    const auto until = real.now() + 1s;
    while (real.now() < until) watch();
    EXPECT_FALSE(bad_seen);
    EXPECT_EQ(frequency_sets(), std::vector<std::uint64_t>{});
    EXPECT_EQ(radio.frequency(), 7'074'000u);
}

}  // namespace
}  // namespace quorvan
