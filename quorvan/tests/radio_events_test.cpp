#include "gui/app/radio_events.hpp"
#include "command_tap.hpp"

#include <gtest/gtest.h>

#include <algorithm>

#include "app_working_dir.hpp"
#include "comm/command_encoding.hpp"
#include "comm/engine_state.hpp"
#include "fake_link.hpp"
#include "gui/app/frame.hpp"
#include "gui/app/link_ops.hpp"
#include "platform/gui/fake_context.hpp"
#include "sim_radio.hpp"

namespace quorvan {
namespace {

using namespace std::chrono_literals;
using Ev = RadioEvent::Tag;
using Cmd = RadioCommand::Tag;
using platform::gui::FakeGuiContext;
using testing::frequency_event;
using testing::meter_event;
using testing::switch_event;
using testing::value_event;

class RadioEvents : public testing::AppWorkingDir {
protected:
    void SetUp() override {
        AppWorkingDir::SetUp();
        auto [ev_tx, ev_rx] = platform::make_channel<RadioEvent>();
        commands.attach_sender(app);
        app.event_receiver.emplace(std::move(ev_rx));
        events = ev_tx;
        app.link_running = true;
        app.last_user_action = clock_.now() - 10s;
    }
    std::vector<RadioCommand> sent() {
        return commands.sent();
    }
    DrainOutcome drain(std::vector<RadioEvent> evs) {
        for (auto& e : evs) events.send(std::move(e));
        return drain_radio_events(app, ctx);
    }
    bool repainted(platform::gui::ViewportId id) const {
        const auto r = ctx.repaints();
        return std::any_of(r.begin(), r.end(), [&](const auto& x) { return x.id == id; });
    }
    App app;
    FakeGuiContext ctx{clock_};
    testing::CommandTap commands;
    platform::Sender<RadioEvent> events;
};

TEST_F(RadioEvents, FirstAnswerPushesTheStoredStateInOrder) {
    app.frequency_a = 7'100'000;
    app.frequency_b = 14'200'000;
    app.mode_b = OperatingMode::Cw;
    app.filter_b = 3;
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
    drain({meter_event(0x02, 78)});
    EXPECT_TRUE(sent().empty()) << "one push per answer";
}

TEST_F(RadioEvents, StatusIsNotAnAnswer) {
    const DrainOutcome d = drain({RadioEvent::status("A"), RadioEvent::status("B")});
    EXPECT_FALSE(app.radio_answered);
    EXPECT_TRUE(sent().empty());
    EXPECT_EQ(d.pending_status, "B") << "the last status of a drain";
    drain({frequency_event(14'074'000)});
    EXPECT_EQ(sent().size(), 30u);
}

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
        bool applied;
    } cases[] = {{300ms, false}, {499ms, false}, {500ms, true}, {600ms, true}, {-2s, false}};
    for (const Case& c : cases) {
        app.frequency = app.frequency_a = 14'074'000;
        app.meters.power = 0;
        app.last_user_action = clock_.now() - c.since_user;
        drain({frequency_event(7'000'000), meter_event(0x11, 9)});
        EXPECT_EQ(app.frequency == 7'000'000, c.applied) << c.since_user.count();
        EXPECT_EQ(app.meters.power, 9) << "meters are always taken";
    }
}

TEST_F(RadioEvents, FrequencyReportKeepsLastSentFrequencyAndAsksForAnEibiRefresh) {
    app.radio_answered = true;
    DrainOutcome d = drain({frequency_event(7'050'000)});
    EXPECT_EQ(app.frequency_a, 7'050'000u);
    EXPECT_EQ(app.frequency_text, "7.050000");
    EXPECT_EQ(app.last_sent_frequency, 14'074'000u);
    EXPECT_TRUE(d.eibi_refresh);
    EXPECT_TRUE(d.repaint_main);
    EXPECT_TRUE(repainted(kVfoViewport));
    ctx.clear_records();
    d = drain({frequency_event(7'050'000)});
    EXPECT_FALSE(d.eibi_refresh);
    EXPECT_FALSE(d.repaint_main);
    EXPECT_TRUE(ctx.repaints().empty());
}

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
    RadioEvent mode;
    mode.tag = Ev::Mode;
    mode.mode = 3;
    mode.filter = 1;
    drain({std::move(mode)});
    EXPECT_EQ(app.mode_b, OperatingMode::Cw);
    EXPECT_EQ(app.mode_a, OperatingMode::Usb);
}

TEST_F(RadioEvents, ValuesAndTheirWindows) {
    app.radio_answered = true;
    app.show_mid_window = false;
    app.show_gains_window = true;
    auto [led_tx, led_rx] = platform::make_channel<Rc28LedState>();
    app.led_sender = led_tx;
    DrainOutcome d = drain({meter_event(0x11, 40)});
    EXPECT_EQ(app.meters.power, 40);
    EXPECT_FALSE(d.repaint_main) << "metering window closed";
    d = drain({value_event(Ev::AfGain, 10), switch_event(Ev::Tuner, true), value_event(Ev::Agc, 3),
               switch_event(Ev::Split, true), meter_event(0x01, 5)});
    EXPECT_EQ(app.af_gain, 10);
    EXPECT_TRUE(app.tuner);
    EXPECT_EQ(app.agc, 3);
    EXPECT_TRUE(app.split_active);
    EXPECT_TRUE(repainted(kGainsViewport));
    EXPECT_TRUE(repainted(kVfoViewport));
    d = drain({switch_event(Ev::Transmit, true)});
    EXPECT_TRUE(app.transmitting);
    EXPECT_TRUE(repainted(kMidViewport));
    EXPECT_EQ(led_rx.try_recv(), (Rc28LedState{true, false, false, false}));
}

TEST_F(RadioEvents, ScopeLinesFillTheWaterfallOneRowAtATime) {
    app.scope = make_scope_state(475, 100);
    std::vector<std::uint8_t> line(475, 200);
    for (int i = 0; i < 120; ++i) add_scope_line(app.scope, line);
    EXPECT_EQ(app.scope.waterfall_history.size(), 100u);
    EXPECT_EQ(app.scope.pixels.size(), 475u * 100u);
    EXPECT_EQ(app.scope.pixels[99 * 475], map_waterfall_colour(app.scope, 200));
    // Smoothing: (3 * old + raw + 2) / 4.
    const unsigned old = app.scope.spectrum[0];
    add_scope_line(app.scope, std::vector<std::uint8_t>(475, 0));
    EXPECT_EQ(app.scope.spectrum[0], (3 * old + 2) / 4);
    // A new width starts again.
    add_scope_line(app.scope, std::vector<std::uint8_t>(689, 255));
    EXPECT_EQ(app.scope.width, 689u);
    EXPECT_EQ(app.scope.waterfall_history.size(), 1u);
    EXPECT_EQ(app.scope.pixels.size(), 689u * 100u);
    EXPECT_EQ(app.scope.pixels[689], kOpaqueBlack);
    EXPECT_EQ(app.scope.spectrum[0], 255);
    app.scope.dirty = false;
    add_scope_line(app.scope, {});
    EXPECT_FALSE(app.scope.dirty) << "an empty line changes nothing";
}

// The state push on the wire of the simulated radio, through the real engine.
TEST_F(RadioEvents, PushReachesTheRadioInOrderWithBothVfoFrequencies) {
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
    ASSERT_TRUE(sim::SimRadio::wait_until(
        [&] {
            update_frame(a, live, default_link_launch(), pacer);
            return a.radio_answered;
        },
        5s));
    ASSERT_TRUE(sim::SimRadio::wait_until(
        [&] {
            update_frame(a, live, default_link_launch(), pacer);
            return radio.count_with_body({0x1C, 0x00, 0x00}) > 0;
        },
        10s));
    disconnect(a, real);
    ASSERT_TRUE(sim::SimRadio::wait_until([] { return !link_threads_alive(); }, 5s));

    EngineState st;
    st.civ_address = 0x94;
    std::vector<std::vector<std::uint8_t>> expected;
    for (const RadioCommand& c : expected_commands)
        for (const CivWrite& w : encode_command(c, st)) expected.push_back(w.bytes);
    std::size_t next = 0;
    for (const sim::ReceivedFrame& f : radio.frames())
        if (next < expected.size() && f.bytes == expected[next]) ++next;
    EXPECT_EQ(next, expected.size()) << "frames of the push reached the radio in order";

    EXPECT_EQ(radio.level(0x01), 33);
    EXPECT_GE(radio.count_with_body({0x05, 0x00, 0x00, 0x10, 0x07, 0x00}), 1u) << "VFO A's 7.1 MHz";
    EXPECT_GE(radio.count_with_body({0x05, 0x00, 0x00, 0x20, 0x14, 0x00}), 1u) << "VFO B's 14.2 MHz";
}

}  // namespace
}  // namespace quorvan
