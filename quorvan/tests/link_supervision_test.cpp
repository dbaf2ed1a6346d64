/*
 * Checks what the frame loop does with a running link: it paces frequency changes, pushes the
 * whole state when the radio first answers, ends the link on certain status messages and
 * reconnects after a delay while attempts remain. Tests with fake links put events in, run a frame
 * and read App and the queued commands, on a clock they move themselves. Tests with the simulated
 * radio repeat the main cases over a pty in real time, calling update_frame in their wait loops,
 * because App learns nothing from the link between frames.
 */
#include "gui/app/link_supervision.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <mutex>
#include <thread>

#include "app_working_dir.hpp"
#include "comm/serial_link.hpp"
#include "fake_link.hpp"
#include "gui/app/frame.hpp"
#include "platform/gui/fake_context.hpp"
#include "sim_radio.hpp"

namespace quorvan {
namespace {

using namespace std::chrono_literals;
using platform::gui::FakeGuiContext;
using platform::gui::ROOT_VIEWPORT;
using Cmd = RadioCommand::Tag;

class Supervision : public testing::AppWorkingDir {
protected:
    // The launcher is passed on each frame because a frame may itself reconnect; that link must be
    // a fake one too.
    void frame() { update_frame(app, ctx, links.launch(), pacer); }
    // Connects through the fake link and lets the radio answer.
    void answered_link() {
        // Read before connecting: the count of links so far is the index of the one about to
        // start.
        const std::size_t n = links.started_count();
        connect(app, {}, clock_, links.launch());
        // A meter reading is enough of an answer; the frame that takes it sets radio_answered and
        // queues the state push.
        links.send_event(n, testing::meter_event(0x02, 1));
        frame();
        ASSERT_TRUE(app.radio_answered);
        (void)links.commands(n);  // the state push
    }
    // Matches the exact delay on the main window. Requests pile up in the context, so callers
    // clear the records first to see only those of the current step.
    bool repaint_after(platform::Duration d) const {
        const auto r = ctx.repaints();
        return std::any_of(r.begin(), r.end(), [&](const auto& x) { return x.id == ROOT_VIEWPORT && x.delay == d; });
    }
    App app;
    FakeGuiContext ctx{clock_};
    FramePacer pacer;
    testing::FakeLinks links;
};

TEST_F(Supervision, KnobTurnReachesTheLinkAtMostEvery50MsEndingOnTheLastValue) {
    answered_link();
    // The last send is placed far enough back for the first step to go out at once.
    app.last_frequency_sent_at = clock_.now() - 1s;
    struct Sent {
        platform::SteadyTime at;
        std::uint64_t hz;
    };
    std::vector<Sent> sent;
    // 20 steps in 100 ms, one frame after each, then idle frames every 10 ms.
    for (int i = 1; i <= 30; ++i) {
        if (i <= 20) set_frequency(app, 14'074'000 + i * 10, clock_);
        ctx.clear_records();
        // Called directly and not through a whole frame, so only the pacing of frequencies is
        // under test.
        send_pending_frequency(app, ctx);
        for (const RadioCommand& c : links.commands(0)) {
            ASSERT_EQ(c.tag, Cmd::SetFrequency);
            sent.push_back({clock_.now(), c.frequency});
        }
        // A held-back value needs a repaint request. Without one, no frame might come after the
        // last turn and the radio would stay on an older frequency.
        if (app.frequency != app.last_sent_frequency) {
            EXPECT_TRUE(repaint_after(10ms));
        }
        clock_.advance(5ms);
        if (i > 20) clock_.advance(5ms);
    }
    ASSERT_GE(sent.size(), 2u);
    for (std::size_t i = 1; i < sent.size(); ++i) EXPECT_GE(sent[i].at - sent[i - 1].at, 50ms);
    EXPECT_EQ(sent.back().hz, 14'074'200u);
    // Steps fall at 0, 5 and so on to 95 ms. With 50 ms between sends, commands can go at 0, 50
    // and 100 ms, the last carrying 14,074,200 Hz; the limit leaves room for one more.
    EXPECT_LE(sent.size(), 4u);
}

TEST_F(Supervision, NothingIsSentBeforeTheRadioAnswers) {
    connect(app, {}, clock_, links.launch());
    set_frequency(app, 7'000'000, clock_);
    // A full second rules out the pacing as the reason for the silence; only the missing answer
    // holds the value back.
    clock_.advance(1s);
    send_pending_frequency(app, ctx);
    EXPECT_TRUE(links.commands(0).empty());
    links.send_event(0, testing::meter_event(0x02, 1));
    frame();
    const auto cmds = links.commands(0);
    ASSERT_EQ(cmds.size(), 30u) << "the push, then the pending frequency on the next frame";
    // The push is built from the App's present state, so it already carries the frequency chosen
    // while waiting.
    EXPECT_EQ(cmds[1].frequency, 7'000'000u);
    clock_.advance(60ms);
    frame();
    // The push does not count as sending the pending frequency, so it goes out once more when 50
    // ms have passed, and only once.
    EXPECT_EQ(links.commands(0), (std::vector<RadioCommand>{RadioCommand::set_frequency(7'000'000)}));
}

TEST_F(Supervision, LocalStatusEndsTheLinkAndIsShown) {
    answered_link();
    links.send_event(0, RadioEvent::status("Radio hors tension (veille série active)"));
    frame();
    EXPECT_FALSE(app.link_running);
    EXPECT_FALSE(app.event_receiver);
    EXPECT_EQ(app.status_text, "Radio hors tension (veille série active)");
    // No attempts were granted here, so the link stays down until someone connects again.
    EXPECT_FALSE(app.reconnect_deadline);
}

TEST_F(Supervision, NetworkModesEndOnlyOnALostServer) {
    app.connection_mode = ConnectionMode::Client;
    answered_link();
    const std::string shown = app.status_text;
    // The same message ends a local link, but over the network the server is still there, so the
    // connection stays and the bar keeps its text.
    links.send_event(0, RadioEvent::status("Radio hors tension (veille série active)"));
    frame();
    EXPECT_TRUE(app.link_running);
    EXPECT_FALSE(app.radio_answered) << "the next answer pushes the state again";
    EXPECT_EQ(app.status_text, shown);
    links.send_event(0, testing::meter_event(0x02, 3));
    frame();
    // The full push again, as many commands as after the first answer: a radio that was off may
    // have lost its settings.
    EXPECT_EQ(links.commands(0).size(), 30u);
    links.send_event(0, RadioEvent::status("Liaison serveur perdue."));
    frame();
    EXPECT_FALSE(app.link_running);
    EXPECT_EQ(app.status_text, "Liaison serveur perdue.");
}

TEST_F(Supervision, PowerOnGrantsTwoReconnectionsOneAndAHalfSecondsApart) {
    app.reconnect_attempts = 2;
    connect(app, {}, clock_, links.launch());
    std::vector<platform::SteadyTime> connects{clock_.now()};
    // Three failures against two attempts: the first two each lead to a reconnection, the third is
    // final and shows its own message.
    for (int failure = 0; failure < 3; ++failure) {
        // Each reconnection starts one new link, so the failure number is also the index of the
        // link that reports it.
        links.send_event(static_cast<std::size_t>(failure), RadioEvent::status("Liaison série suspendue : Input/output error (os error 5)"));
        frame();
        EXPECT_FALSE(app.link_running);
        const auto failed_at = clock_.now();
        if (failure == 2) {
            EXPECT_EQ(app.status_text, "Liaison série suspendue : Input/output error (os error 5)");
            EXPECT_FALSE(app.reconnect_deadline);
            break;
        }
        EXPECT_EQ(app.status_text, kReconnectText);
        // Counts 1, then 0. The subtraction cannot go below zero because the third failure has
        // left the loop by now.
        EXPECT_EQ(app.reconnect_attempts, static_cast<std::uint64_t>(1 - failure));
        // Frames keep coming every 100 ms until the deadline.
        while (!app.link_running) {
            ctx.clear_records();
            clock_.advance(20ms);
            frame();
            if (!app.link_running) {
                EXPECT_TRUE(repaint_after(100ms));
            }
            // Keeps a reconnection that does not come from turning into an endless loop.
            ASSERT_LT(clock_.now() - failed_at, 3s);
        }
        connects.push_back(clock_.now());
        EXPECT_GE(clock_.now() - failed_at, 1500ms);
        // Time moves in steps of 20 ms, so the reconnection is seen a little after the deadline;
        // the margin allows two steps.
        EXPECT_LT(clock_.now() - failed_at, 1500ms + 40ms);
        ASSERT_NE(links.started(failure + 1), nullptr);
    }
    EXPECT_EQ(connects.size(), 3u);
    EXPECT_EQ(links.started_count(), 3u);
}

TEST_F(Supervision, AnAnsweredLinkIsNotReconnected) {
    app.reconnect_attempts = 2;
    answered_link();
    // The first answer uses up the grant. Later losses are then ordinary ones, as the rest of this
    // test shows.
    EXPECT_EQ(app.reconnect_attempts, 0u);
    // Both messages wait in the queue for the same frame, and the later one decides what is shown.
    links.send_event(0, RadioEvent::status("Radio hors tension (veille série active)"));
    links.send_event(0, RadioEvent::status("Liaison série suspendue : x"));
    frame();
    EXPECT_EQ(app.status_text, "Liaison série suspendue : x") << "only the last status of a frame";
    EXPECT_FALSE(app.reconnect_deadline);
}

// The pty behind the real engine closes mid-run: the status is shown and the link ended.
TEST_F(Supervision, UnpluggedRadioEndsTheLinkWithItsStatus) {
    sim::SimRadio radio;
    platform::Clock& real = platform::system_clock();
    FakeGuiContext live(real);
    app.port_name = radio.port_path();
    connect(app, {}, real);
    // The condition is tested after a frame, so it sees the events which that frame has just taken
    // in.
    const auto run_until = [&](const std::function<bool()>& done) {
        return sim::SimRadio::wait_until(
            [&] {
                update_frame(app, live, default_link_launch(), pacer);
                return done();
            },
            5s);
    };
    ASSERT_TRUE(run_until([&] { return app.radio_answered; }));
    radio.pull_cable();
    ASSERT_TRUE(run_until([&] { return !app.link_running; }));
    // Only the beginning is compared, since the rest is the system's own error text.
    EXPECT_EQ(app.status_text.rfind("Liaison série suspendue : ", 0), 0u) << app.status_text;
    EXPECT_TRUE(sim::SimRadio::wait_until([&] { return !link_threads_alive(app); }, 5s));
}

// The power-on cycle against the real engine: the radio's port goes away twice
// before it answers (its USB port is re-created while it starts); each loss
// brings a reconnection 1.5 s later, and the third connection finds the radio.
TEST_F(Supervision, PowerOnCycleOnTheSimulatedRadio) {
    sim::SimRadioOptions off;
    // Without power the port opens and takes frames but nothing answers, so the granted attempts
    // are not cleared by an answer.
    off.powered = false;
    sim::SimRadio radio(off);
    platform::Clock& real = platform::system_clock();
    FakeGuiContext live(real);
    auto starts = std::make_shared<std::vector<platform::SteadyTime>>();
    auto starts_mutex = std::make_shared<std::mutex>();
    auto body = [=](LinkParams p) {
        {
            // The body runs on the link threads while the test reads the same list, so both sides
            // take the mutex.
            std::lock_guard lock(*starts_mutex);
            starts->push_back(std::chrono::steady_clock::now());
        }
        run_serial_link(std::move(p));
    };
    const LinkLaunch launch{body, body, {}};
    const auto run_until = [&](const std::function<bool()>& done) {
        return sim::SimRadio::wait_until(
            [&] {
                update_frame(app, live, launch, pacer);
                return done();
            },
            10s);
    };
    const auto start_count = [&] {
        std::lock_guard lock(*starts_mutex);
        return starts->size();
    };
    app.port_name = radio.port_path();
    app.reconnect_attempts = 2;
    connect(app, {}, real, launch);
    std::vector<platform::SteadyTime> losses;
    for (int loss = 0; loss < 2; ++loss) {
        // A frame at the radio proves that the link has opened the port; pulling the cable earlier
        // would test a failed opening instead of a loss.
        ASSERT_TRUE(run_until([&] { return !radio.frames().empty(); })) << "the link opened the port";
        radio.pull_cable();
        ASSERT_TRUE(run_until([&] { return app.reconnect_deadline.has_value(); }));
        losses.push_back(real.now());
        EXPECT_EQ(app.status_text, kReconnectText);
        EXPECT_EQ(app.reconnect_attempts, static_cast<std::uint64_t>(1 - loss));
        EXPECT_FALSE(app.link_running);
        // The port is back before the delay is over, so that the reconnection finds it. Clearing
        // the frames makes the next round wait for those of the new link.
        radio.replug();
        radio.clear_frames();
        // Power comes with the second loss, so only the third connection can get an answer.
        if (loss == 1) radio.set_powered(true);
        // The first connection counts too: after loss 0 there must be two starts, after loss 1
        // three.
        ASSERT_TRUE(run_until([&] { return start_count() == static_cast<std::size_t>(loss + 2); }));
        std::lock_guard lock(*starts_mutex);
        // The loss is stamped after the frame that noticed it, slightly later than the start of
        // the delay, so 100 ms are allowed for.
        EXPECT_GE(starts->back() - losses.back(), 1400ms) << "reconnected 1.5 s after the loss";
    }
    ASSERT_TRUE(run_until([&] { return app.radio_answered; }));
    EXPECT_EQ(app.reconnect_attempts, 0u);
    disconnect(app, real);
    EXPECT_TRUE(sim::SimRadio::wait_until([&] { return !link_threads_alive(app); }, 5s));
}

// Twenty turns in 100 ms against the simulated radio: the link's own queue
// comes on top, and the radio ends on the last value.
TEST_F(Supervision, KnobTurnOnTheSimulatedRadio) {
    sim::SimRadio radio;
    platform::Clock& real = platform::system_clock();
    FakeGuiContext live(real);
    app.port_name = radio.port_path();
    connect(app, {}, real);
    ASSERT_TRUE(sim::SimRadio::wait_until(
        [&] {
            update_frame(app, live, default_link_launch(), pacer);
            return app.radio_answered;
        },
        5s));
    // Let the state push go out first.
    ASSERT_TRUE(sim::SimRadio::wait_until(
        [&] {
            update_frame(app, live, default_link_launch(), pacer);
            return radio.count_with_body({0x1C, 0x00, 0x00}) > 0;
        },
        10s));
    // Cleared only after the push, whose own frequency command would otherwise be counted among
    // those of the turn.
    radio.clear_frames();
    std::vector<platform::SteadyTime> handed;  // when the GUI gave the link a frequency
    const auto step = [&] {
        const auto before = app.last_frequency_sent_at;
        send_pending_frequency(app, live);  // the frame step, run here without the frame cap
        // A changed send time is the sign that this step handed a frequency over.
        if (app.last_frequency_sent_at != before) handed.push_back(app.last_frequency_sent_at);
    };
    const auto start = real.now();
    for (int i = 1; i <= 20; ++i) {
        set_frequency(app, 7'000'000 + i * 100, real);
        step();
        // Sleeping until fixed points keeps the turns 5 ms apart on average, however long a step
        // takes.
        std::this_thread::sleep_until(start + i * 5ms);
    }
    ASSERT_TRUE(sim::SimRadio::wait_until(
        [&] {
            // The steps must go on after the last turn: its value may still be held back by the 50
            // ms.
            step();
            return radio.frequency() == 7'002'000;
        },
        5s));
    for (std::size_t i = 1; i < handed.size(); ++i) EXPECT_GE(handed[i] - handed[i - 1], 50ms);
    // Each one reached the radio (the link's own queue may still merge two).
    const auto sets = radio.frames_with_body({0x05});
    EXPECT_GE(sets.size(), 1u);
    EXPECT_LE(sets.size(), handed.size());
    // The frequency travels as pairs of decimal digits, lowest pair first: 7,002,000 Hz is
    // 0007002000 in ten digits and is sent as 00 20 00 07 00.
    EXPECT_EQ(sets.back().bytes, (std::vector<std::uint8_t>{0xFE, 0xFE, 0x94, 0xE0, 0x05, 0x00, 0x20, 0x00, 0x07,
                                                             0x00, 0xFD}));
    disconnect(app, real);
    EXPECT_TRUE(sim::SimRadio::wait_until([&] { return !link_threads_alive(app); }, 5s));
}

}  // namespace
}  // namespace quorvan
