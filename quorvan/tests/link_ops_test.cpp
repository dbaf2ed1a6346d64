/*
 * Exercises the operations behind the controls: tuning, applying stored settings, connecting and
 * disconnecting. Most tests change an App directly and read the commands it queued, or start fake
 * links whose parameters and queues can be inspected; the clock stands still unless a test moves
 * it, which exposes hidden waits. Two tests run the real engine against a simulated radio with
 * real threads and real time. Across them runs one rule: a connection ends by its own stop flag,
 * and the next one starts only when the threads before it have let go of the port.
 */
#include "gui/app/link_ops.hpp"
#include "command_tap.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

#include "app_working_dir.hpp"
#include "comm/serial_link.hpp"
#include "fake_link.hpp"
#include "gui/view/top_bar_logic.hpp"
#include "poll_until.hpp"
#include "sim_radio.hpp"

namespace quorvan {
namespace {

using namespace std::chrono_literals;
using Tag = RadioCommand::Tag;
using testsupport::FakeLinks;

class LinkOps : public testsupport::AppWorkingDir {
protected:
    // Puts the App in the state of a working link without starting a thread: both flags must be
    // true for commands to go out, and the attached sender lets the test read them.
    void linked_and_answered() {
        app.link_running = true;
        app.radio_answered = true;
        commands.attach_sender(app);
    }
    // Takes the commands out as it returns them, so a second call shows only what was queued since
    // the first.
    std::vector<RadioCommand> sent() {
        return commands.sent();
    }
    App app;
    testsupport::CommandTap commands;
};

TEST_F(LinkOps, SetFrequencyClampsToTheModel) {
    struct Case {
        RadioModel model;
        std::int64_t in;
        std::uint64_t out;
        const char* text;
    } cases[] = {
        {RadioModel::Ic7300, -5, 30'000, "0.030000"},
        {RadioModel::Ic7300, 30'000, 30'000, "0.030000"},
        {RadioModel::Ic7300, 145'500'000, 74'800'000, "74.800000"},
        {RadioModel::Ic705, 145'500'000, 145'500'000, "145.500000"},
        {RadioModel::Ic9700, 1'400'000'000, 1'300'000'000, "1300.000000"},
        {RadioModel::Ic7610, 1'400'000'000, 74'800'000, "74.800000"},
        {RadioModel::Ic7100, INT64_MAX, 1'300'000'000, "1300.000000"},
    };
    // Input is signed, so a step below zero ends at the lower limit: -5 becomes 30,000 Hz.
    // INT64_MAX must end at the upper limit without wrapping. The text is in MHz with six
    // decimals, 74,800,000 Hz giving "74.800000".
    for (const Case& c : cases) {
        // A new App for each case starts on VFO A at 14,074,000 Hz, so no case inherits the limits
        // or the frequency of the one before.
        App a;
        a.selected_radio = c.model;
        set_frequency(a, c.in, clock_);
        EXPECT_EQ(a.frequency, c.out) << c.in;
        EXPECT_EQ(a.frequency_a, c.out);
        EXPECT_EQ(a.frequency_text, c.text);
        // The old value stays here on purpose: its difference from frequency is what marks a
        // change as still to be sent.
        EXPECT_EQ(a.last_sent_frequency, 14'074'000u) << "set_frequency sends nothing";
    }
}

TEST_F(LinkOps, SetFrequencyToTheSameValueChangesNothing) {
    // Moved ten seconds back so that a fresh stamp would differ from the old one; with the clock
    // standing still, a stamp of now could otherwise pass unnoticed.
    app.last_user_action = clock_.now() - 10s;
    const auto stamp = app.last_user_action;
    set_frequency(app, 14'074'000, clock_);
    EXPECT_EQ(app.last_user_action, stamp);
    // With VFO 1 active the change goes to frequency_b, and VFO A keeps its value.
    app.active_vfo = 1;
    set_frequency(app, 7'100'000, clock_);
    EXPECT_EQ(app.frequency_b, 7'100'000u);
    EXPECT_EQ(app.frequency_a, 14'074'000u);
    EXPECT_EQ(app.last_user_action, clock_.now());
}

TEST_F(LinkOps, TuneToSendsFrequencyModeAndDataAtOnce) {
    linked_and_answered();
    app.filter = 2;
    tune_to(app, 14'074'000, OperatingMode::Usb, clock_);
    EXPECT_EQ(sent(), (std::vector<RadioCommand>{RadioCommand::set_frequency(14'074'000),
                                                 RadioCommand::set_mode(OperatingMode::Usb, 2),
                                                 RadioCommand::with_switch(Tag::SetDataMode, false)}));
    // The default model stops at 74.8 MHz, so the clamped value must appear both in the command
    // and in last_sent_frequency. If the requested 145.5 MHz were recorded there, the frequency
    // would look unsent and go out again.
    tune_to(app, 145'500'000, OperatingMode::Fm, clock_);
    const auto cmds = sent();
    ASSERT_EQ(cmds.size(), 3u);
    EXPECT_EQ(cmds[0], RadioCommand::set_frequency(74'800'000));
    EXPECT_EQ(app.last_sent_frequency, 74'800'000u);
    EXPECT_EQ(app.mode_a, OperatingMode::Fm);
}

TEST_F(LinkOps, ApplyVfoSettingsClampsAndSendsFourCommands) {
    linked_and_answered();
    // 1.5 GHz on an IC-7300 is beyond the radio; a stored 10 GHz would wrap in BCD.
    for (std::uint64_t hz : {1'500'000'000ull, 10'000'000'000ull}) {
        // In the second round all values are already in place, yet the four commands go out again:
        // applying stored settings sends them whole and does not skip what is unchanged, as
        // set_frequency does.
        apply_vfo_settings(app, hz, OperatingMode::Am, true, 3, 2, clock_);
        EXPECT_EQ(app.frequency, 74'800'000u);
        EXPECT_EQ(app.last_sent_frequency, 74'800'000u);
        EXPECT_EQ(sent(), (std::vector<RadioCommand>{RadioCommand::set_frequency(74'800'000),
                                                     RadioCommand::set_mode(OperatingMode::Am, 3),
                                                     RadioCommand::with_switch(Tag::SetDataMode, true),
                                                     RadioCommand::with_value(Tag::SetPreamp, 2)}));
    }
    EXPECT_EQ(app.filter_a, 3);
    EXPECT_TRUE(app.is_data_mode_a);
    EXPECT_EQ(app.preamp, 2);
}

TEST_F(LinkOps, FrequencyOperationsWhileNotLinkedSendNothing) {
    auto [tx, rx] = platform::make_channel<RadioCommand>();
    app.command_sender = tx;
    // A running link is not enough. A sender is attached as well, so only the missing answer holds
    // the commands back.
    app.link_running = true;  // but the radio has not answered
    tune_to(app, 7'000'000, OperatingMode::Cw, clock_);
    apply_vfo_settings(app, 3'600'000, OperatingMode::Lsb, false, 1, 0, clock_);
    EXPECT_FALSE(rx.try_recv());
    // The frequency is recorded as sent although the channel stayed empty.
    EXPECT_EQ(app.last_sent_frequency, 3'600'000u);
}

TEST_F(LinkOps, DisconnectWhileTransmittingUnkeysFirst) {
    linked_and_answered();
    auto [led_tx, led_rx] = platform::make_channel<Rc28LedState>();
    app.led_sender = led_tx;
    app.knob_connected = true;
    app.transmitting = true;
    const auto before = clock_.now();
    disconnect(app, clock_);
    // Both commands share one queue, so their order matters: with Shutdown first, the link could
    // end while the radio is still transmitting.
    EXPECT_EQ(sent(), (std::vector<RadioCommand>{RadioCommand::with_switch(Tag::SetPtt, false),
                                                 RadioCommand::plain(Tag::Shutdown)}));
    EXPECT_FALSE(app.transmitting);
    EXPECT_FALSE(app.link_running);
    EXPECT_FALSE(app.command_sender);
    EXPECT_FALSE(app.event_receiver);
    EXPECT_EQ(clock_.now(), before) << "disconnect does not sleep";
    // The knob has a channel of its own and gets its new lamp state even though the radio link is
    // gone.
    EXPECT_EQ(led_rx.try_recv(), (Rc28LedState{false, false, false, true}));
}

TEST_F(LinkOps, ConnectHandsTheSettingsToTheLinkThread) {
    struct Case {
        ConnectionMode mode;
        const char* proxies;
        std::optional<std::string> expected_proxies;
        std::string endpoint;
        std::string body;
    } cases[] = {
        {ConnectionMode::Client, "", std::nullopt, "10.9.8.7", "tcp_client"},
        {ConnectionMode::Client, "   ", std::nullopt, "10.9.8.7", "tcp_client"},
        {ConnectionMode::Local, " COM10;COM11 ", "COM10;COM11", " /dev/ttyUSB0", "serial"},
        {ConnectionMode::Server, "", std::nullopt, " /dev/ttyUSB0", "server"},
    };
    FakeLinks links;
    std::size_t n = 0;
    // The rounds follow each other without a disconnect, so each connect also replaces the
    // connection of the round before.
    for (const Case& c : cases) {
        app.connection_mode = c.mode;
        app.proxy_port_name = c.proxies;
        app.port_name = " /dev/ttyUSB0";
        app.network_client_ip = "10.9.8.7";
        app.network_allowed_clients = "192.168.7.0/24";
        app.selected_radio = RadioModel::Ic705;
        app.show_config_window = true;
        app.window_open[static_cast<std::size_t>(FloatingWindow::Config)] = true;
        EXPECT_EQ(connect(app, {}, clock_, links.launch()), std::nullopt);
        LinkParams* p = links.started(n++);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(p->endpoint, c.endpoint);
        // A list that is empty or only spaces becomes nullopt, and outer spaces are cut: "
        // COM10;COM11 " arrives as "COM10;COM11". The port name is not trimmed, its leading space
        // reaches the endpoint.
        EXPECT_EQ(p->proxy_ports, c.expected_proxies);
        EXPECT_EQ(links.body_of(n - 1), c.body);
        EXPECT_EQ(p->allowed_clients, "192.168.7.0/24");
        // The address follows the selected model, here the IC-705, and not the App's default.
        EXPECT_EQ(p->civ_address, 0xA4);
        // App and link thread share one flag object; a copy in the parameters could not be used to
        // stop the thread later.
        EXPECT_EQ(p->stop_flag, app.link->stop_flag());
        EXPECT_EQ(p->connection, app.link.get());
        EXPECT_FALSE(p->stop_flag->load());
        EXPECT_TRUE(app.link_running);
        EXPECT_FALSE(app.radio_answered);
        // The configuration window is recorded in two places, and both must say closed.
        EXPECT_FALSE(app.show_config_window);
        EXPECT_FALSE(app.window_open[static_cast<std::size_t>(FloatingWindow::Config)]);
    }
}

TEST_F(LinkOps, WhatALinkSaidAsItEndedStaysInTheBarUntilTheNextConnect) {
    const std::string busy = "⚠️ Port série local /dev/ttyUSB0 occupé : Device or resource busy (os error 16)";
    const std::string warning = "⚠️ Lecture impossible de memories.db, réglages non conservés : file is not a database";
    app.port_name = "/dev/ttyUSB0";
    app.status_text = busy;
    EXPECT_EQ(status_line(app, nullptr).text, busy);

    FakeLinks links;
    connect(app, {}, clock_, links.launch());
    // Connecting clears the old message, so after the disconnect the bar falls back to its OFFLINE
    // line instead of showing the busy port again.
    EXPECT_EQ(app.status_text, kReadyStatusText);
    disconnect(app, clock_);
    EXPECT_EQ(status_line(app, nullptr).text.rfind("OFFLINE", 0), 0u) << status_line(app, nullptr).text;

    // A station-file warning outlives every connection.
    app.station_file_warning = warning;
    // An ordinary message is set beside the warning to show that connect removes this one only.
    app.status_text = busy;
    connect(app, {}, clock_, links.launch());
    disconnect(app, clock_);
    EXPECT_EQ(status_line(app, nullptr).text, warning);
}

TEST_F(LinkOps, EachConnectionHasItsOwnStopFlagAndChannels) {
    // With no token held, the second link need not wait for the first and both can be looked at
    // side by side.
    FakeLinks links(/*hold_token=*/false);
    connect(app, {}, clock_, links.launch());
    LinkParams* first = links.started(0);
    connect(app, {}, clock_, links.launch());
    LinkParams* second = links.started(1);
    ASSERT_TRUE(first && second);
    EXPECT_TRUE(first->stop_flag->load()) << "the first connection was ended";
    EXPECT_FALSE(second->stop_flag->load());
    send_command(app, RadioCommand::plain(Tag::SetPower));
    // A command for the new connection must not land in the old queue, whose link has been told to
    // stop.
    EXPECT_TRUE(links.commands(0).empty());
    EXPECT_EQ(links.commands(1).size(), 1u);
}

TEST_F(LinkOps, ConnectNeverWaitsNorRunsBesideAThreadOfThePreviousConnection) {
    FakeLinks links(/*hold_token=*/true);
    connect(app, {}, clock_, links.launch());
    ASSERT_NE(links.started(0), nullptr);
    // The first link still owns its port, and lets it go only after connect
    // returned: a connect that waited for it would never return.
    const auto before = clock_.now();
    connect(app, {}, clock_, links.launch());
    // The clock moves only when told to, so an equal time shows that no wait went through it.
    EXPECT_EQ(clock_.now(), before) << "no time of the frame is spent";
    EXPECT_TRUE(links.started(0)->stop_flag->load());
    EXPECT_TRUE(link_threads_alive(app));
    EXPECT_EQ(links.started_count(), 1u) << "the new link waits for the port";
    links.release_tokens();
    EXPECT_NE(links.started(1), nullptr);
    disconnect(app, clock_);
    // The link threads are real ones and end in real time, so this is polled and not stepped with
    // the fake clock.
    EXPECT_TRUE(testsupport::poll_until(5s, [&] { return !link_threads_alive(app); }, 5ms));
}

TEST_F(LinkOps, AConnectionStoppedWhileWaitingForThePortNeverRuns) {
    FakeLinks links(/*hold_token=*/true);
    connect(app, {}, clock_, links.launch());
    ASSERT_NE(links.started(0), nullptr);
    connect(app, {}, clock_, links.launch());
    const auto before = clock_.now();
    disconnect(app, clock_);
    EXPECT_EQ(clock_.now(), before) << "disconnect does not sleep";
    links.release_tokens();
    EXPECT_TRUE(testsupport::poll_until(5s, [&] { return !link_threads_alive(app); }, 5ms));
    // The port is free by now, but the waiting link finds its stop flag set and ends without
    // running its body.
    EXPECT_EQ(links.started_count(), 1u);
}

// The real engine on the simulated radio: a second connect while the first
// link runs must leave the port to one engine at a time.
TEST_F(LinkOps, DoubleConnectOnTheSimulatedRadioUsesOneEngineAtATime) {
    sim::SimRadio radio;
    struct Span {
        platform::SteadyTime start, end;
    };
    // The counters are held by shared pointers because the body is copied into link threads, and
    // each copy must reach the same objects for as long as it runs.
    auto spans = std::make_shared<std::vector<Span>>();
    auto mutex = std::make_shared<std::mutex>();
    auto running = std::make_shared<std::atomic<int>>(0);
    auto most = std::make_shared<std::atomic<int>>(0);
    auto body = [=](LinkParams p) {
        const int now_running = ++*running;
        int m = most->load();
        // Keeps the highest count seen. If another thread changed it first, the failed exchange
        // loads the new value into m and the comparison is made again: 2 running over a stored 1
        // writes 2, over a stored 3 it stops.
        while (now_running > m && !most->compare_exchange_weak(m, now_running)) {
        }
        const auto start = std::chrono::steady_clock::now();
        // The engine takes p with its token. Without this copy the port would count as free when
        // the engine returns, and the next one could start before the count went down, giving a
        // false 2.
        LinkToken keep = p.lifetime;  // dropped after the count below
        run_serial_link(std::move(p));
        --*running;
        std::lock_guard lock(*mutex);
        spans->push_back({start, std::chrono::steady_clock::now()});
    };
    const LinkLaunch launch{body, body, {}};
    app.port_name = radio.port_path();
    platform::Clock& real = platform::system_clock();
    connect(app, {}, real, launch);
    // Several frames prove that the first engine holds the port before the next connect comes.
    ASSERT_TRUE(testsupport::poll_until(5s, [&] { return radio.frames().size() > 5; }, 5ms));
    connect(app, {}, real, launch);
    // This stops the second connection, perhaps before it ever ran, which is why at least two
    // spans are asked for below and not three.
    connect(app, {}, real, launch);
    radio.clear_frames();
    ASSERT_TRUE(testsupport::poll_until(5s, [&] { return radio.frames().size() > 5; }, 5ms))
        << "the last connection polls the radio";
    disconnect(app, real);
    // Each body stores its span before its token goes, so once no thread is alive the list is
    // complete.
    ASSERT_TRUE(testsupport::poll_until(5s, [&] { return !link_threads_alive(app); }, 5ms));
    EXPECT_EQ(most->load(), 1);
    std::lock_guard lock(*mutex);
    ASSERT_GE(spans->size(), 2u);
    std::sort(spans->begin(), spans->end(), [](const Span& a, const Span& b) { return a.start < b.start; });
    // Sorted by start, it is enough to compare neighbours: each engine must have ended before the
    // next began.
    for (std::size_t i = 1; i < spans->size(); ++i) EXPECT_LE((*spans)[i - 1].end, (*spans)[i].start);
}

TEST_F(LinkOps, DisconnectWhileTransmittingUnkeysTheRadioBeforeTheEngineEnds) {
    sim::SimRadio radio;
    app.port_name = radio.port_path();
    platform::Clock& real = platform::system_clock();
    connect(app, {}, real);
    ASSERT_TRUE(testsupport::poll_until(5s, [&] { return radio.frames().size() > 2; }, 5ms));
    // Set by hand, since no frame loop runs here to take the link's events and notice the answer.
    app.radio_answered = true;
    app.transmitting = true;
    send_command(app, RadioCommand::with_switch(Tag::SetPtt, true));
    // The radio must really be transmitting first, or finding it off at the end would prove
    // nothing.
    ASSERT_TRUE(testsupport::poll_until(5s, [&] { return radio.ptt(); }, 5ms));
    disconnect(app, real);
    ASSERT_TRUE(testsupport::poll_until(5s, [&] { return !link_threads_alive(app); }, 5ms));
    EXPECT_FALSE(radio.ptt());
    const auto offs = radio.frames_with_body({0x1C, 0x00, 0x00});
    ASSERT_FALSE(offs.empty());
    // The frame on the wire is the preamble FE FE, the radio's address 94, the controller's E0,
    // the body for transmit off, and the end mark FD.
    EXPECT_EQ(offs.back().bytes, (std::vector<std::uint8_t>{0xFE, 0xFE, 0x94, 0xE0, 0x1C, 0x00, 0x00, 0xFD}));
}

}  // namespace
}  // namespace quorvan
