// The serial CI-V engine against a simulated IC-7300 on a pseudo-terminal.
// Waits poll for a condition with generous deadlines; timing is checked only
// where a loaded machine cannot make it fail.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <optional>
#include <poll.h>
#include <unistd.h>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "comm/serial_link.hpp"
#include "console_tap.hpp"
#include "held_clock.hpp"
#include "link_thread.hpp"
#include "platform/channel.hpp"
#include "platform/pty.hpp"
#include "platform/serial_port.hpp"
#include "poll_until.hpp"
#include "sim_radio.hpp"

using namespace quorvan;
using namespace std::chrono_literals;
using sim::SimRadio;
using Tag = RadioCommand::Tag;

namespace {

// Printed when the radio answers after standby. The tests count it to learn how often the link
// left standby.
const std::string kActiveLine = "🟢 Radio détectée ACTIVE. Sortie de veille.\n";

// The real clock, noting every sleep of the link thread that is longer than its turn pause.
class SleepLog final : public platform::Clock {
public:
    platform::SteadyTime now() const override { return platform::system_clock().now(); }
    platform::UtcTime utc_now() const override { return platform::system_clock().utc_now(); }
    void sleep_for(platform::Duration d) override {
        // The pause is noted before the sleep starts, so a test that has seen the frame sent after
        // the pause also finds the pause in the list. The lock is needed because the link thread
        // writes while the test thread reads.
        if (d > 2ms) {
            std::lock_guard lock(mutex_);
            long_sleeps_.push_back(d);
        }
        platform::system_clock().sleep_for(d);
    }
    // Returns a copy taken under the lock, so the caller can walk it while the link goes on
    // sleeping.
    std::vector<platform::Duration> long_sleeps() const {
        std::lock_guard lock(mutex_);
        return long_sleeps_;
    }

private:
    mutable std::mutex mutex_;
    std::vector<platform::Duration> long_sleeps_;
};

using testsupport::HeldClock;

// The serial engine, on the real clock unless the test gives one.
struct Link : testsupport::LinkThread {
    // Without a clock the engine runs on the system clock. A clock passed in is used from the link
    // thread, so it must outlive the link; the tests declare it first, which destroys it last.
    explicit Link(const std::string& endpoint, std::optional<std::string> proxy_ports = std::nullopt,
                  platform::Clock* clock = nullptr)
        : LinkThread([clock](LinkParams p) { run_serial_link(std::move(p), clock ? *clock : platform::system_clock()); },
                     [&](LinkParams& p) {
                         p.endpoint = endpoint;
                         p.proxy_ports = std::move(proxy_ports);
                         // The radio's address, seen again as the third byte of the frames checked
                         // below.
                         p.civ_address = 0x94;
                     }) {}
};

bool is_status(const RadioEvent& ev) { return ev.tag == RadioEvent::Tag::Status; }

// The search goes on one character after each match, so overlapping matches count too.
std::size_t count_of(const std::string& text, const std::string& what) {
    std::size_t n = 0;
    for (auto pos = text.find(what); pos != std::string::npos; pos = text.find(what, pos + 1)) ++n;
    return n;
}

// The radio has answered and is being polled (meters are read only then).
bool wait_until_polled(SimRadio& radio) {
    return testsupport::poll_until(10s, [&] { return radio.count_with_body({0x15}) > 0; }, 5ms);
}

// A radio that is off gets nothing but the frequency request 03 until it answers. After that the
// link leaves standby, starts polling and passes on the frequency.
TEST(SerialLink, ProbesASilentRadioUntilItAnswers) {
    SimRadio radio({.powered = false});
    testsupport::ConsoleTap console;
    Link link(radio.port_path());
    ASSERT_TRUE(testsupport::poll_until(10s, [&] { return radio.count_with_body({0x03}) >= 2; }, 5ms));
    radio.set_powered(true);
    ASSERT_TRUE(wait_until_polled(radio));
    ASSERT_TRUE(link.wait_for_event([](const RadioEvent& ev) { return ev.tag == RadioEvent::Tag::Frequency; }, 5s));
    link.end();
    const std::string out = console.out();

    const auto probes = radio.frames_with_body({0x03});
    ASSERT_GE(probes.size(), 2u);
    EXPECT_EQ(probes[0].bytes, (std::vector<std::uint8_t>{0xFE, 0xFE, 0x94, 0xE0, 0x03, 0xFD}));
    // Only a lower bound is checked, 500 ms under the nominal 2 s, because a loaded machine can
    // read the first probe late and so shorten the measured gap.
    EXPECT_GE(probes[1].at - probes[0].at, 1500ms) << "standby probes come every 2 s";
    // Only probes reached the radio while it was silent.
    const auto all = radio.frames();
    // Frames after the second probe are left out, as the radio is switched on some time after it
    // and normal polling follows.
    for (std::size_t i = 0; i < all.size() && all[i].at <= probes[1].at; ++i) EXPECT_EQ(all[i].body(), std::vector<std::uint8_t>{0x03});

    EXPECT_EQ(count_of(out, "🟢 Port série physique local " + radio.port_path() + " ouvert.\n"), 1u) << out;
    EXPECT_EQ(count_of(out, kActiveLine), 1u) << out;
    EXPECT_TRUE(link.statuses().empty()) << "standby alone reports nothing";
    // Once the link has ended, nothing may still hold its shared state.
    EXPECT_TRUE(link.lifetime.expired());
}

TEST(SerialLink, TakesTheRadiosOwnReports) {
    SimRadio radio;
    testsupport::ConsoleTap console;
    Link link(radio.port_path());
    // The changes are made only once polling runs, so they meet a link that has already left
    // standby.
    ASSERT_TRUE(wait_until_polled(radio));
    radio.set_frequency(3'650'000, /*report=*/true);
    radio.set_mode(0x00, 3, /*report=*/true);
    EXPECT_TRUE(link.wait_for_event(
        [](const RadioEvent& ev) { return ev.tag == RadioEvent::Tag::Frequency && ev.frequency == 3'650'000; }, 5s));
    EXPECT_TRUE(link.wait_for_event(
        [](const RadioEvent& ev) { return ev.tag == RadioEvent::Tag::Mode && ev.mode == 0 && ev.filter == 3; }, 5s));
    link.end();
}

// The link runs on a clock that moves only when the test advances it, so the 20 ms gate can be
// tested to the millisecond. Eleven commands are queued at once; the first goes out immediately
// and each later one needs another 20 ms of link time.
TEST(SerialLink, CarriesOutCommandsAtMostOnePer20ms) {
    SimRadio radio;
    HeldClock clock;
    testsupport::ConsoleTap console;
    Link link(radio.port_path(), std::nullopt, &clock);
    link.send(RadioCommand::set_frequency(7'100'000));
    for (int i = 0; i < 10; ++i)
        link.send(RadioCommand::set_mode(i % 2 ? OperatingMode::Lsb : OperatingMode::Usb, static_cast<std::uint8_t>(1 + i % 3)));
    // Frequency and mode commands are counted together, so the sum is the number of commands that
    // have passed the gate.
    const auto carried_out = [&] { return radio.count_with_body({0x05}) + radio.count_with_body({0x06}); };
    ASSERT_TRUE(testsupport::poll_until(10s, [&] { return carried_out() == 1; }, 5ms));
    for (std::size_t n = 1; n < 11; ++n) {
        // Real time passes, the link's does not: a gate that let a command
        // through now would show within these 50 ms.
        clock.advance(19ms);
        std::this_thread::sleep_for(50ms);
        EXPECT_EQ(carried_out(), n) << "19 ms after command " << n;
        // The 20th millisecond opens the gate for exactly one command. The wait is in real time,
        // because the link thread still has to run.
        clock.advance(1ms);
        ASSERT_TRUE(testsupport::poll_until(5s, [&] { return carried_out() == n + 1; }, 5ms)) << "command " << n + 1;
    }
    link.end();
    EXPECT_EQ(radio.frequency(), 7'100'000u);
    // The commands keep their order, so the last one decides: for i = 9 that is LSB, which is mode
    // 00, with filter 1 + 9 % 3 = 1.
    EXPECT_EQ(radio.mode(), 0x00);
    EXPECT_EQ(radio.filter(), 1);
}

// Each of these commands becomes two frames with a pause between them, 20 ms when switching the
// scope on and 25 ms for the span.
TEST(SerialLink, PausesBetweenTheFramesOfAScopeCommand) {
    struct Case {
        const char* name;
        RadioCommand command;
        // In the span case the second body carries half the span in decimal digit pairs, lowest
        // first: 50,000 Hz is 00 00 05 00 00.
        std::vector<std::uint8_t> first, second;
    } cases[] = {
        {"SetScope on", RadioCommand::with_switch(Tag::SetScope, true), {0x27, 0x10, 0x01}, {0x27, 0x11, 0x01}},
        {"SetScopeSpan 100 kHz", RadioCommand::set_scope_span(100'000), {0x27, 0x14, 0x00, 0x00},
         {0x27, 0x15, 0x00, 0x00, 0x00, 0x05, 0x00, 0x00}},
    };
    SimRadio radio;
    SleepLog clock;
    testsupport::ConsoleTap console;
    Link link(radio.port_path(), std::nullopt, &clock);
    const bool polled = wait_until_polled(radio);
    std::vector<std::vector<platform::Duration>> sleeps;
    for (const auto& c : cases) {
        // Marks where the list stands before the send, so that only sleeps after this point count
        // for the command. Any other sleep above 2 ms on the link thread in that time would break
        // the exact comparison below.
        const std::size_t before = clock.long_sleeps().size();
        link.send(c.command);
        // The second frame is written after the pause, so once it has arrived the pause is in the
        // log.
        testsupport::poll_until(5s, [&] { return radio.count_with_body(c.second) == 1; }, 5ms);
        const auto all = clock.long_sleeps();
        sleeps.emplace_back(all.begin() + static_cast<std::ptrdiff_t>(before), all.end());
    }
    link.end();

    ASSERT_TRUE(polled);
    const std::vector<platform::Duration> expected_pause[] = {{20ms}, {25ms}};
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const auto& c = cases[i];
        const auto a = radio.frames_with_body(c.first);
        const auto b = radio.frames_with_body(c.second);
        ASSERT_EQ(a.size(), 1u) << c.name;
        ASSERT_EQ(b.size(), 1u) << c.name;
        EXPECT_GE(b[0].at, a[0].at) << c.name;
        // Read times cannot show a pause reliably on a loaded machine; the link thread's own sleeps can.
        EXPECT_EQ(sleeps[i], expected_pause[i]) << c.name;
    }
}

// An I/O error yields one status event and one console line. The link then opens the port again by
// itself and goes through standby a second time before it polls.
TEST(SerialLink, PulledCableIsReportedAndThePortReopened) {
    SimRadio radio;
    testsupport::ConsoleTap console;
    Link link(radio.port_path());
    ASSERT_TRUE(wait_until_polled(radio));
    radio.pull_cable();
    ASSERT_TRUE(link.wait_for_event(is_status, 5s));
    radio.replug();
    // The polls from before the cut would satisfy the next wait at once, so they are removed
    // first.
    radio.clear_frames();
    ASSERT_TRUE(wait_until_polled(radio)) << "the engine opens the new port and polls again";
    link.end();
    const std::string out = console.out();

    const auto statuses = link.statuses();
    ASSERT_EQ(statuses.size(), 1u);
    // rfind with position 0 matches at the start only, so this is a prefix test. The next check
    // asks for some error text after the prefix.
    EXPECT_EQ(statuses[0].text.rfind("Liaison série suspendue : ", 0), 0u) << statuses[0].text;
    EXPECT_GT(statuses[0].text.size(), std::string("Liaison série suspendue : ").size());
    EXPECT_EQ(count_of(out, "⚠️ Erreur d'I/O détectée sur le port série local : "), 1u) << out;
    EXPECT_EQ(count_of(out, "🟢 Port série physique local " + radio.port_path() + " ouvert.\n"), 2u) << out;
    EXPECT_EQ(count_of(out, kActiveLine), 2u) << "standby after the reopen, until the radio answers";
}

// Commands taken while no port is open are not sent later, but the filter from set_mode is
// remembered, because the data mode command has to carry one.
TEST(SerialLink, MissingPortKeepsOnlyTheStateLaterCommandsNeed) {
    SimRadio radio;
    radio.pull_cable();
    testsupport::ConsoleTap console;
    Link link(radio.port_path());
    link.send(RadioCommand::set_mode(OperatingMode::Usb, 2));
    link.send(RadioCommand::set_frequency(7'200'000));
    // Time for the link to take both commands off its queue while the port is still missing. If
    // they were taken after the replug, they would simply be sent.
    std::this_thread::sleep_for(300ms);
    radio.replug();
    ASSERT_TRUE(wait_until_polled(radio));
    link.send(RadioCommand::with_switch(Tag::SetDataMode, true));
    EXPECT_TRUE(testsupport::poll_until(5s, [&] { return radio.count_with_body({0x1A, 0x06}) == 1; }, 5ms));
    link.end();
    const std::string out = console.out();

    // 01 switches data mode on and 02 is the filter from the set_mode that never reached the
    // radio.
    EXPECT_EQ(radio.frames_with_body({0x1A, 0x06}).at(0).body(), (std::vector<std::uint8_t>{0x1A, 0x06, 0x01, 0x02}));
    EXPECT_EQ(radio.count_with_body({0x05}), 0u) << "a frequency set without a port is dropped";
    EXPECT_EQ(radio.count_with_body({0x06}), 0u);
    EXPECT_TRUE(link.statuses().empty()) << "failed opens are silent";
    // The only opening reported is the one after the replug.
    EXPECT_EQ(count_of(out, "ouvert."), 1u) << out;
}

// Standby is reached in two ways, by the user's command and by a radio that stops answering. Both
// report the same status text.
TEST(SerialLink, SilenceAndPowerOffLeadToStandby) {
    struct Case {
        const char* name;
        bool by_command;  // SetPower off, else the radio falls silent
    } cases[] = {{"SetPower off", true}, {"radio falls silent", false}};
    for (const auto& c : cases) {
        SimRadio radio;
        testsupport::ConsoleTap console;
        Link link(radio.port_path());
        ASSERT_TRUE(wait_until_polled(radio)) << c.name;
        if (c.by_command)
            link.send(RadioCommand::with_switch(Tag::SetPower, false));
        else
            radio.set_powered(false);
        ASSERT_TRUE(link.wait_for_event(is_status, 10s)) << c.name;
        // The next probe; polls written before the watchdog may still be read
        // a little after its status arrived, so only later frames count.
        const auto settled = std::chrono::steady_clock::now() + 200ms;
        // Filters the radio's frames afresh at each call, so it serves both for the wait and for
        // the later check.
        auto later_frames = [&] {
            std::vector<sim::ReceivedFrame> out;
            for (const auto& f : radio.frames())
                if (f.at > settled) out.push_back(f);
            return out;
        };
        ASSERT_TRUE(testsupport::poll_until(5s, [&] { return !later_frames().empty(); }, 5ms)) << c.name;
        link.end();
        const std::string out = console.out();

        // The radio acknowledges 18 00 before it goes dark, which counts as an
        // answer; the watchdog then reports it once more.
        const auto statuses = link.statuses();
        ASSERT_GE(statuses.size(), 1u) << c.name;
        for (const auto& st : statuses) EXPECT_EQ(st.text, "Radio hors tension (veille série active)") << c.name;
        if (!c.by_command) {
            EXPECT_EQ(count_of(out, "⚠️ Watchdog : pas de réponse. Passage en mode VEILLE asynchrone.\n"), 1u) << out;
        }
        if (c.by_command) {
            EXPECT_FALSE(radio.powered()) << "18 00 reached the radio";
        } else {
            EXPECT_EQ(statuses.size(), 1u);
            // Standby sends only the frequency request. A meter or mode request here would mean
            // that polling had gone on.
            for (const auto& f : later_frames()) EXPECT_EQ(f.body(), std::vector<std::uint8_t>{0x03}) << "only probes in standby";
        }
    }
}

// The power-on command is given while the port is missing and must not be lost: the link keeps it,
// sends the wake signal as soon as the port can be opened, and treats the radio's first answer as
// the end of waking.
TEST(SerialLink, WakesTheRadioOnSetPowerOn) {
    SimRadio radio({.powered = false});
    radio.pull_cable();
    testsupport::ConsoleTap console;
    Link link(radio.port_path());
    link.send(RadioCommand::with_switch(Tag::SetPower, true));
    std::this_thread::sleep_for(300ms);
    radio.replug();  // found within half a second while waking
    ASSERT_TRUE(testsupport::poll_until(5s, [&] { return radio.count_with_body({0x18, 0x01}) == 1; }, 5ms));
    ASSERT_TRUE(wait_until_polled(radio)) << "the radio's answer ends the waking window";
    link.end();
    const std::string out = console.out();

    const auto wake = radio.frames_with_body({0x18, 0x01}).at(0);
    // 150 extra FE bytes and the seven of the frame itself, FE FE 94 E0 18 01 FD, make 157.
    EXPECT_EQ(wake.extra_preamble + wake.bytes.size(), 157u);
    EXPECT_EQ(wake.extra_preamble, 150u);
    EXPECT_EQ(count_of(out, "⚡ Transmission locale du signal de réveil (150 x 0xFE)...\n"), 1u) << out;
    EXPECT_EQ(count_of(out, kActiveLine), 1u) << out;
    // Neither the missing port nor the waking may show up as a status event.
    EXPECT_TRUE(link.statuses().empty());
}

// Shutdown takes its turn in the queue: the five commands before it are carried out, the one after
// it is not.
TEST(SerialLink, ShutdownWaitsForTheCommandsAheadOfIt) {
    SimRadio radio;
    testsupport::ConsoleTap console;
    Link link(radio.port_path());
    ASSERT_TRUE(wait_until_polled(radio));
    // The values are 0, 1, 2, 0, 1, so the five frames are spread over three bodies and have to be
    // added up.
    for (int i = 0; i < 5; ++i) link.send(RadioCommand::with_value(Tag::SetPreamp, static_cast<std::uint8_t>(i % 3)));
    link.send(RadioCommand::plain(Tag::Shutdown));
    link.send(RadioCommand::with_value(Tag::SetAgc, 2));
    // The link must end on its own here, before the test calls end().
    ASSERT_TRUE(testsupport::poll_until(5s, [&] { return link.ended.load(); }, 5ms));
    link.end();
    EXPECT_EQ(radio.count_with_body({0x16, 0x02, 0x00}) + radio.count_with_body({0x16, 0x02, 0x01}) +
                  radio.count_with_body({0x16, 0x02, 0x02}),
              5u);
    EXPECT_EQ(radio.count_with_body({0x16, 0x12, 0x02}), 0u) << "what follows Shutdown is dropped";
    EXPECT_TRUE(link.lifetime.expired());
}

// A link that ends while transmitting would leave the radio on the air, so it sends 1C 00 00
// first, whether it ends by command or by the stop flag. If the transmitter was never keyed by the
// link, no release is sent.
TEST(SerialLink, ReleasesTheTransmitterBeforeItEnds) {
    struct Case {
        const char* name;
        bool key_first;
        bool by_shutdown;
    } cases[] = {
        {"keyed, Shutdown", true, true},
        {"keyed, stop flag", true, false},
        {"not keyed, Shutdown", false, true},
    };
    for (const auto& c : cases) {
        SimRadio radio;
        testsupport::ConsoleTap console;
        Link link(radio.port_path());
        ASSERT_TRUE(wait_until_polled(radio)) << c.name;
        if (c.key_first) {
            link.send(RadioCommand::with_switch(Tag::SetPtt, true));
            // The stop has to come after the radio is really transmitting, or the case would not
            // test the release.
            ASSERT_TRUE(testsupport::poll_until(5s, [&] { return radio.ptt(); }, 5ms)) << c.name;
        }
        if (c.by_shutdown) {
            link.send(RadioCommand::plain(Tag::Shutdown));
            ASSERT_TRUE(testsupport::poll_until(5s, [&] { return link.ended.load(); }, 5ms)) << c.name;
        }
        // In the stop flag case this call is what ends the link; after a Shutdown the link has
        // already finished.
        link.end();
        EXPECT_TRUE(link.lifetime.expired()) << c.name;
        const auto release = std::vector<std::uint8_t>{0xFE, 0xFE, 0x94, 0xE0, 0x1C, 0x00, 0x00, 0xFD};
        // The radio may read the frame a little after the link has ended. In the case without
        // keying the full 2 s pass, to show that no release follows.
        const bool released = testsupport::poll_until(2s, [&] { return radio.count_with_body({0x1C, 0x00, 0x00}) > 0; }, 5ms);
        EXPECT_EQ(released, c.key_first) << c.name;
        if (c.key_first) {
            EXPECT_EQ(radio.frames_with_body({0x1C, 0x00, 0x00}).back().bytes, release) << c.name;
            EXPECT_FALSE(radio.ptt()) << c.name;
        }
    }
}

// Outside CAT software on the far end of a virtual COM port: one request,
// the first reply with the same command.
std::vector<std::uint8_t> ask(int fd, const std::vector<std::uint8_t>& request, platform::Duration timeout) {
    // A short or failed write counts as no answer, so the caller gets an empty vector.
    if (::write(fd, request.data(), request.size()) != static_cast<ssize_t>(request.size())) return {};
    std::vector<std::uint8_t> rx;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
        pollfd p{fd, POLLIN, 0};
        // Waits at most 10 ms at a time, so the deadline is checked even when nothing arrives.
        if (::poll(&p, 1, 10) > 0 && (p.revents & POLLIN)) {
            std::uint8_t buf[256];
            const ssize_t n = ::read(fd, buf, sizeof buf);
            if (n > 0) rx.insert(rx.end(), buf, buf + n);
        }
        // A candidate needs the two FE bytes, both addresses, the command and at least one byte
        // more. The request must therefore be at least five bytes long, as its fifth byte is the
        // command to match. Frames with another command are passed over.
        for (std::size_t i = 0; i + 5 < rx.size(); ++i) {
            if (rx[i] != 0xFE || rx[i + 1] != 0xFE || rx[i + 4] != request[4]) continue;
            // The reply is returned up to and including FD. If FD has not arrived yet, the bytes
            // stay in rx and the search starts again after the next read.
            for (std::size_t j = i + 5; j < rx.size(); ++j)
                if (rx[j] == 0xFD) return {rx.begin() + static_cast<std::ptrdiff_t>(i), rx.begin() + static_cast<std::ptrdiff_t>(j) + 1};
        }
    }
    return {};
}

// Another program at a virtual port sees the frequency the radio reported, and a frequency it sets
// goes on to the radio through the link.
TEST(SerialLink, VirtualPortsGetTheRadioEventsAndPassCommandsOn) {
    SimRadio radio({.frequency = 7'055'000});
    platform::PtyPair outside = platform::open_pty_pair();
    testsupport::ConsoleTap console;
    // The name is passed with blanks around it, so the port is found only if the link trims them.
    Link link(radio.port_path(), " " + outside.slave_name + " ");
    ASSERT_TRUE(link.wait_for_event([](const RadioEvent& ev) { return ev.tag == RadioEvent::Tag::Frequency; }, 10s));

    // Addressed from 94 to E0. The digits of 7,055,000 Hz go out lowest pair first: 00 50 05 07
    // 00.
    const std::vector<std::uint8_t> expected{0xFE, 0xFE, 0xE0, 0x94, 0x03, 0x00, 0x50, 0x05, 0x07, 0x00, 0xFD};
    EXPECT_TRUE(testsupport::poll_until(5s,
        [&] { return ask(outside.master_fd, {0xFE, 0xFE, 0x94, 0xE0, 0x03, 0xFD}, 200ms) == expected; }, 5ms))
        << "the virtual port answers with the frequency the radio reported";
    // 7,100,000 Hz set by the outside software reaches the radio through the link.
    ask(outside.master_fd, {0xFE, 0xFE, 0x94, 0xE0, 0x05, 0x00, 0x00, 0x10, 0x07, 0x00, 0xFD}, 200ms);
    EXPECT_TRUE(testsupport::poll_until(5s, [&] { return radio.frequency() == 7'100'000; }, 5ms));
    link.end();
    // Polled rather than checked at once, because the thread serving the virtual port may finish a
    // little after the link itself.
    EXPECT_TRUE(testsupport::poll_until(5s, [&] { return link.lifetime.expired(); }, 5ms))
        << "the port thread lets go of the link once it has closed its port";
}

}  // namespace

// The test holds the port first, so the link's own open fails as busy. The link reports this once,
// keeps trying without repeating itself, and starts normal work when the port is released.
TEST(SerialLink, APortSomebodyHoldsIsReportedOnceAndTakenWhenFree) {
    SimRadio radio;
    auto holder = platform::SerialPort::open(radio.port_path(), 115200);
    ASSERT_TRUE(holder);
    testsupport::ConsoleTap console;
    Link link(radio.port_path());
    // The expected text comes from the same function that builds busy port messages, with the
    // operating system's wording for error 16.
    const std::string text = busy_port_status(radio.port_path(), "Device or resource busy (os error 16)");
    ASSERT_TRUE(link.wait_for_event([&](const RadioEvent& ev) { return is_status(ev) && ev.text == text; }, 5s));
    // Two more attempts, each turned away without a word.
    std::this_thread::sleep_for(4500ms);
    EXPECT_EQ(link.statuses().size(), 1u);
    EXPECT_TRUE(radio.frames().empty()) << "nothing reaches the radio through a port somebody holds";

    // Closes the holder's port, so the link's next attempt can succeed.
    holder.reset();
    EXPECT_TRUE(wait_until_polled(radio));
    link.end();
    const std::string out = console.out();
    // The console carries the busy message once too, however many attempts were turned away.
    EXPECT_EQ(count_of(out, "⚠️ " + text + "\n"), 1u) << out;
    EXPECT_EQ(count_of(out, "🟢 Port série physique local " + radio.port_path() + " ouvert.\n"), 1u) << out;
}
