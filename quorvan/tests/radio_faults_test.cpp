// The engines against a simulated radio that misbehaves on demand: spoiled
// replies, silence, a cut sweep, a cable pulled and pushed back.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <optional>
#include <random>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "app_working_dir.hpp"
#include "comm/serial_link.hpp"
#include "console_tap.hpp"
#include "gui/app/frame.hpp"
#include "gui/app/link_ops.hpp"
#include "gui/app/settings/save_settings.hpp"
#include "link_thread.hpp"
#include "null_modem.hpp"
#include "platform/gui/fake_context.hpp"
#include "poll_until.hpp"
#include "sim_radio.hpp"
#include "sqlite3_tool.hpp"

namespace quorvan {
namespace {

using namespace std::chrono_literals;
using platform::gui::FakeGuiContext;
using sim::ReplyFault;
using Tag = RadioCommand::Tag;

const std::string kActiveLine = "🟢 Radio détectée ACTIVE. Sortie de veille.\n";
const std::string kWatchdogLine = "⚠️ Watchdog : pas de réponse. Passage en mode VEILLE asynchrone.\n";

std::size_t count_of(const std::string& text, const std::string& what) {
    std::size_t n = 0;
    for (auto pos = text.find(what); pos != std::string::npos; pos = text.find(what, pos + 1)) ++n;
    return n;
}

// The App with the real serial engine on the simulated radio, on the real clock.
class RadioFaults : public testsupport::AppWorkingDir {
protected:
    void TearDown() override {
        disconnect(app, real);
        EXPECT_TRUE(sim::SimRadio::wait_until([&] { return !link_threads_alive(app); }, 5s));
    }
    bool run_until(const std::function<bool()>& done, platform::Duration timeout = 10s) {
        return sim::SimRadio::wait_until(
            [&] {
                update_frame(app, live, default_link_launch(), pacer);
                return done();
            },
            timeout);
    }
    // Connects, and waits for the state push to end (its SetPtt) and the polls to follow.
    void link_to_radio() {
        app.port_name = radio.port_path();
        const std::size_t pushed = radio.count_with_body({0x1C, 0x00, 0x00});
        connect(app, {}, real);
        ASSERT_TRUE(run_until([&] { return app.radio_answered; }));
        ASSERT_TRUE(run_until([&] { return radio.count_with_body({0x1C, 0x00, 0x00}) > pushed; }));
        const std::size_t polls = radio.count_with_body({0x15});
        ASSERT_TRUE(run_until([&] { return radio.count_with_body({0x15}) > polls + 2; }));
    }
    // The engine polls on: a few more meter reads reach the radio.
    bool polls_go_on() {
        const std::size_t polls = radio.count_with_body({0x15});
        return run_until([&] { return radio.count_with_body({0x15}) >= polls + 3; });
    }

    sim::SimRadio radio;
    platform::Clock& real = platform::system_clock();
    FakeGuiContext live{real};
    FramePacer pacer;
    App app;
};

struct ReplyFaultCase {
    const char* name;
    ReplyFault fault;
    bool whole;  // the frame itself still arrives intact
};
const ReplyFaultCase kReplyFaults[] = {
    {"cut short", ReplyFault::CutShort, false},     {"garbage before it", ReplyFault::GarbageBefore, true},
    {"a wrong address", ReplyFault::WrongAddress, false}, {"no FD", ReplyFault::NoEnd, false},
    {"an FA refusal", ReplyFault::Refusal, false},  {"nibbles above 9", ReplyFault::BadDigits, false},
};

TEST_F(RadioFaults, AfterABadReplyTheNextGoodOneIsAppliedAndTheAppKeepsItsGoodValues) {
    link_to_radio();
    const std::uint8_t af_gain = app.af_gain, rf_power = app.rf_power;
    std::uint64_t good = app.frequency;
    std::uint8_t step = 0;
    for (const auto& c : kReplyFaults) {
        ++step;
        // The operator turns the dial; its report is spoiled. A mode report
        // right behind it shows when the engine has been through it.
        const std::uint64_t turned = 7'000'000 + step * 1'000;
        const auto mode = static_cast<std::uint8_t>(step % 2), filter = static_cast<std::uint8_t>(1 + step % 3);
        const std::size_t reads = radio.count_with_body({0x03});
        radio.spoil_next_reply(c.fault, {0x00});
        radio.set_frequency(turned, /*report=*/true);
        radio.set_mode(mode, filter, /*report=*/true);
        ASSERT_TRUE(run_until([&] { return app.mode == *operating_mode_from_byte(mode) && app.filter == filter; }))
            << c.name;
        // A read meanwhile would bring the turned frequency rightly.
        if (radio.count_with_body({0x03}) == reads) {
            EXPECT_EQ(app.frequency, c.whole ? turned : good) << c.name;
        }
        EXPECT_EQ(app.af_gain, af_gain) << c.name;
        EXPECT_EQ(app.rf_power, rf_power) << c.name;

        good = turned + 10;
        radio.set_frequency(good, /*report=*/true);
        EXPECT_TRUE(run_until([&] { return app.frequency == good; })) << c.name << ": the next good report";
        EXPECT_TRUE(polls_go_on()) << c.name;
    }

    // The same faults on the answers to a poll (the transmit state read).
    for (const auto& c : kReplyFaults) {
        radio.spoil_next_reply(c.fault, {0x1C, 0x00});
        ASSERT_TRUE(run_until([&] { return !radio.reply_fault_armed(); })) << c.name;
        EXPECT_TRUE(polls_go_on()) << c.name;
        EXPECT_FALSE(app.transmitting) << c.name;
        EXPECT_EQ(app.frequency, good) << c.name;
        EXPECT_EQ(app.af_gain, af_gain) << c.name;
    }

    // A command queued after them all still reaches the radio.
    set_frequency(app, 3'650'000, real);
    EXPECT_TRUE(run_until([&] { return radio.frequency() == 3'650'000; }));
}

// Whole sweeps of 475 points, sweep k all at k % 150 + 1: a row tells its sweep.
std::uint8_t sweep_level(std::uint64_t k) { return static_cast<std::uint8_t>(k % 150 + 1); }

TEST_F(RadioFaults, ASweepCutByAFaultGivesNoRowAndTheNextWholeSweepOne) {
    app.scope.enabled = true;
    radio.stream_sweeps(20.0, [](std::uint64_t k) { return std::vector<std::uint8_t>(475, sweep_level(k)); });
    link_to_radio();
    ASSERT_TRUE(run_until([&] { return !app.scope.waterfall_history.empty(); }));
    const auto rows_of = [&](std::uint8_t level) {
        const auto& h = app.scope.waterfall_history;
        return std::count_if(h.begin(), h.end(), [&](const auto& row) { return !row.empty() && row[0] == level; });
    };
    const ReplyFault cuts[] = {ReplyFault::CutShort, ReplyFault::NoEnd, ReplyFault::WrongAddress, ReplyFault::Refusal};
    for (ReplyFault fault : cuts) {
        const std::size_t before = app.scope.waterfall_history.size();
        radio.spoil_next_sweep(fault);
        ASSERT_TRUE(run_until([&] { return !radio.sweep_fault_armed(); }));
        const std::uint64_t cut = *radio.spoiled_sweep();
        ASSERT_TRUE(run_until([&] { return rows_of(sweep_level(cut + 1)) == 1; })) << "the next whole sweep";
        EXPECT_EQ(rows_of(sweep_level(cut)), 0) << static_cast<int>(fault);
        EXPECT_GE(rows_of(sweep_level(cut - 1)), before == 100 ? 0 : 1) << "the sweep before it";
    }
    for (const auto& row : app.scope.waterfall_history) {
        ASSERT_EQ(row.size(), 475u);
        EXPECT_TRUE(std::all_of(row.begin(), row.end(), [&](std::uint8_t v) { return v == row[0]; }))
            << "a row of one sweep alone";
    }
    radio.stop_sweeps();
}

TEST_F(RadioFaults, UnplugAndReplugNeverLeavesTheTransmitterKeyed) {
    testsupport::ConsoleTap console;
    for (const bool keyed : {false, true}) {
        const char* name = keyed ? "while transmitting" : "while receiving";
        link_to_radio();
        if (keyed) {
            app.transmitting = true;
            send_command(app, RadioCommand::with_switch(Tag::SetPtt, true));
            ASSERT_TRUE(run_until([&] { return radio.ptt(); })) << name;
        }
        radio.pull_and_replug(300ms);
        ASSERT_TRUE(run_until([&] { return !app.link_running; })) << name;
        EXPECT_EQ(app.status_text.rfind("Liaison série suspendue : ", 0), 0u) << name << ": " << app.status_text;
        EXPECT_FALSE(app.transmitting) << name;
        ASSERT_TRUE(sim::SimRadio::wait_until([&] { return !link_threads_alive(app); }, 5s)) << name;

        radio.clear_frames();
        link_to_radio();
        const auto ptt = radio.frames_with_body({0x1C, 0x00});
        const auto sets = std::count_if(ptt.begin(), ptt.end(), [](const auto& f) { return f.body().size() == 3; });
        EXPECT_EQ(sets, 1) << name << ": the state push's SetPtt alone";
        EXPECT_EQ(radio.count_with_body({0x1C, 0x00, 0x01}), 0u) << name;
        EXPECT_FALSE(radio.ptt()) << name;
        disconnect(app, real);
        ASSERT_TRUE(sim::SimRadio::wait_until([&] { return !link_threads_alive(app); }, 5s)) << name;
    }
    const std::string out = console.out();
    EXPECT_EQ(count_of(out, "⚠️ Erreur d'I/O détectée sur le port série local : "), 2u) << out;
}

// Every settings row and every memory, as the sqlite3 tool reads them.
std::string station_file() {
    const auto r = testsupport::run_sqlite3(
        {"SELECT key, value FROM settings ORDER BY key; SELECT * FROM memories ORDER BY id;"});
    EXPECT_EQ(r.status, 0);
    return r.out;
}

TEST_F(RadioFaults, AfterAReplugAVirtualPortAnswersAgainAndTheStationFileIsAsItWas) {
    testsupport::ConsoleTap console;
    testsupport::NullModem modem;
    ASSERT_TRUE(modem.up);
    app = load_quietly();
    app.port_name = radio.port_path();
    app.proxy_port_name = modem.ours;
    save_settings(app);
    const std::string before = station_file();
    ASSERT_NE(before.find(modem.ours), std::string::npos);

    // rigctl's frequency read through the virtual port, frames running meanwhile.
    const auto rigctl_frequency = [&] {
        testsupport::PipedChild rigctl = testsupport::start_piped(
            {"rigctl", "-m", "3073", "-s", "115200", "-r", modem.theirs, "-C", "cache_timeout=0", "f"});
        std::string out;
        EXPECT_TRUE(run_until(
            [&] { return testsupport::read_available(rigctl, out); },
            30s));
        testsupport::end_piped(rigctl, SIGKILL);
        return out;
    };
    const std::string frequency = std::to_string(app.frequency) + "\n";
    link_to_radio();
    EXPECT_EQ(rigctl_frequency(), frequency);

    radio.pull_and_replug(300ms);
    ASSERT_TRUE(run_until([&] { return !app.link_running; }));
    ASSERT_TRUE(sim::SimRadio::wait_until([&] { return !link_threads_alive(app); }, 5s));
    link_to_radio();
    EXPECT_EQ(rigctl_frequency(), frequency) << "once the link is back";

    disconnect(app, real);
    ASSERT_TRUE(sim::SimRadio::wait_until([&] { return !link_threads_alive(app); }, 5s));
    save_settings(app);  // as the program's close does
    EXPECT_EQ(station_file(), before);
}

// The radio deaf while the transmitter is released: once it answers again,
// its transmit report still shows it keyed, and the release goes out again.
TEST_F(RadioFaults, AReleaseTheRadioDidNotHearIsSentAgainOnceItAnswers) {
    link_to_radio();
    app.transmitting = true;
    send_command(app, RadioCommand::with_switch(Tag::SetPtt, true));
    ASSERT_TRUE(run_until([&] { return radio.ptt(); }));
    radio.fall_silent_for(2s);
    app.transmitting = false;
    send_command(app, RadioCommand::with_switch(Tag::SetPtt, false));
    EXPECT_TRUE(run_until([&] { return !radio.silent() && !radio.ptt(); }, 10s));
    EXPECT_TRUE(run_until([&] { return !app.transmitting; })) << "the App shows the radio's state";
}

// Resident memory of this process, in pages.
long resident_pages() {
    long size = 0, resident = 0;
    if (std::FILE* f = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(f, "%ld %ld", &size, &resident) != 2) resident = 0;
        std::fclose(f);
    }
    return resident;
}

// Faults armed at random from a fixed seed for STATION_SOAK_SECONDS (60 by
// default): the engine rides through, memory stays flat, and the radio is
// never keyed longer than the test keys it.
TEST_F(RadioFaults, SoakWithFaultsArmedAtRandom) {
    const char* env = std::getenv("STATION_SOAK_SECONDS");
    const auto length = std::chrono::seconds(env && std::atoi(env) > 0 ? std::atoi(env) : 60);
    const auto settled_at = std::min<platform::Duration>(std::chrono::minutes(1), length / 6);
    testsupport::ConsoleTap console(false);
    std::mt19937 random(20261216);
    const auto pick = [&](int low, int high) { return std::uniform_int_distribution<int>(low, high)(random); };
    const auto run_for = [&](platform::Duration d) {
        const auto until = real.now() + d;
        (void)run_until([&] { return real.now() >= until; }, d + 1s);
    };
    // Once the test lets go, the radio is unkeyed within this time of hearing again.
    constexpr auto kUnkeyTime = 1500ms;
    std::optional<platform::SteadyTime> released;
    platform::Duration longest_keyed_after{};
    const auto watch = [&] {
        if (released && (radio.silent() || !radio.plugged())) released = real.now();
        if (released && radio.ptt()) longest_keyed_after = std::max(longest_keyed_after, real.now() - *released);
        if (released && !radio.ptt()) released.reset();
    };
    const auto let_go = [&] {
        if (!released) released = real.now();
    };
    link_to_radio();
    const auto start = real.now();
    long settled = 0;
    std::size_t steps = 0, pulls = 0, silences = 0, spoiled = 0, keyings = 0;
    while (real.now() - start < length) {
        ++steps;
        // The radio's log of frames and the fake context's log of windows are the test's, not the program's.
        radio.clear_frames();
        live.shown.clear();
        const auto wait = std::chrono::milliseconds(pick(20, 300));
        for (auto until = real.now() + wait; real.now() < until;) {
            run_for(10ms);
            watch();
        }
        if (!settled && real.now() - start >= settled_at) settled = resident_pages();
        if (!app.link_running) {
            let_go();
            while (radio.silent()) run_for(20ms);
            ASSERT_TRUE(sim::SimRadio::wait_until([&] { return !link_threads_alive(app); }, 5s));
            link_to_radio();
            if (released) released = real.now();
            watch();
            continue;
        }
        switch (pick(0, 9)) {
            case 0: case 1: case 2:
                radio.spoil_next_reply(kReplyFaults[pick(0, std::size(kReplyFaults) - 1)].fault);
                ++spoiled;
                break;
            case 3:
                if (!radio.silent()) radio.fall_silent_for(std::chrono::milliseconds(pick(100, 3000)));
                ++silences;
                break;
            case 4:
                radio.pull_and_replug(std::chrono::milliseconds(pick(50, 500)));
                ++pulls;
                break;
            case 5: case 6:
                if (!app.transmitting) {
                    app.transmitting = true;
                    send_command(app, RadioCommand::with_switch(Tag::SetPtt, true));
                    ++keyings;
                } else {
                    app.transmitting = false;
                    send_command(app, RadioCommand::with_switch(Tag::SetPtt, false));
                    let_go();
                }
                break;
            default:
                set_frequency(app, pick(1'800'000, 29'700'000), real);
                break;
        }
    }
    // Over: a pull or silence armed last runs its course, and the user links again if it ended the link.
    run_for(1s);
    while (radio.silent()) run_for(20ms);
    if (!app.link_running) {
        let_go();
        ASSERT_TRUE(sim::SimRadio::wait_until([&] { return !link_threads_alive(app); }, 5s));
        link_to_radio();
        released = real.now();
    }
    watch();
    if (app.transmitting) {
        app.transmitting = false;
        send_command(app, RadioCommand::with_switch(Tag::SetPtt, false));
        let_go();
    }
    for (auto until = real.now() + 2 * kUnkeyTime; real.now() < until && released;) {
        run_for(10ms);
        watch();
    }
    const long end = resident_pages();
    std::printf("soak %lld s: %zu steps, %zu spoiled replies, %zu silences, %zu pulls, %zu keyings; "
                "resident %ld -> %ld pages; keyed at most %lld ms after the test let go\n",
                static_cast<long long>(length.count()), steps, spoiled, silences, pulls, keyings, settled, end,
                static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(longest_keyed_after).count()));
    EXPECT_FALSE(released) << "still keyed after the test let go";
    EXPECT_LE(longest_keyed_after, kUnkeyTime);
#ifndef __SANITIZE_ADDRESS__
    // The address sanitizer holds freed blocks back, so only a plain build's figure says anything.
    EXPECT_LE(static_cast<double>(end), 1.1 * static_cast<double>(settled));
#endif
    EXPECT_TRUE(polls_go_on());
}

// Time moves only when the test moves it; each wait of the link thread is
// counted, so the test knows when the engine has taken a turn at the new time.
class TurnClock final : public platform::Clock {
public:
    platform::SteadyTime now() const override { return held_.now(); }
    platform::UtcTime utc_now() const override { return held_.utc_now(); }
    void sleep_for(platform::Duration d) override {
        ++waits_;
        std::this_thread::sleep_for(std::min<platform::Duration>(d, 1ms));
    }
    // Moves time on, then waits until the engine has finished a turn begun after it.
    bool advance(platform::Duration d) {
        held_.advance(d);
        const std::uint64_t seen = waits_;
        return testsupport::poll_until(5s, [&] { return waits_ >= seen + 2; }, 1ms);
    }

private:
    platform::FakeClock held_;
    std::atomic<std::uint64_t> waits_{0};
};

// The serial engine on a held clock against the radio, which falls silent.
struct SilentSpell {
    std::optional<platform::Duration> standby;  // from the silence's start
    std::vector<platform::Duration> probes;     // standby probes, from the silence's start
    std::vector<sim::ReceivedFrame> in_standby;  // what the radio heard until it answered again
};

class RadioSilence : public ::testing::Test {
protected:
    // Advances until a meter read goes out, then waits until the engine has
    // taken the answers to every meter read so far, at that same time.
    void settle() {
        const std::size_t polls = radio.count_with_body({0x15});
        for (int i = 0; i < 1000 && radio.count_with_body({0x15}) == polls; ++i) ASSERT_TRUE(clock.advance(20ms));
        ASSERT_TRUE(testsupport::poll_until(
            5s,
            [&] {
                link.drain_events();
                const auto meters = std::count_if(link.seen.begin(), link.seen.end(),
                                                  [](const RadioEvent& ev) { return ev.tag == RadioEvent::Tag::Meter; });
                const auto reads = radio.frames_with_body({0x15});
                return meters == std::count_if(reads.begin(), reads.end(), [](const auto& f) { return !f.unanswered; });
            },
            1ms));
    }
    std::size_t actives() const { return count_of(console.out(), kActiveLine); }
    // In steps of 20 ms until the radio answers again (at most 10 s).
    SilentSpell fall_silent(platform::Duration d) {
        SilentSpell spell;
        const std::size_t watchdogs = count_of(console.out(), kWatchdogLine), active = actives();
        const auto start = clock.now();
        radio.fall_silent_for(d, clock);
        std::size_t probes_seen = 0, from = 0;
        while (clock.now() - start < 10s && actives() == active) {
            if (!clock.advance(20ms)) break;
            const auto t = clock.now() - start;
            if (!spell.standby && count_of(console.out(), kWatchdogLine) > watchdogs) {
                spell.standby = t;
                // The link waits for its next turn: what it wrote up to now is
                // what the radio has heard once it has read it all.
                EXPECT_TRUE(testsupport::poll_until(5s, [&] { return radio.heard_all(); }, 1ms));
                // The probe may go out in the watchdog's own turn.
                const auto frames = radio.frames();
                from = frames.size();
                probes_seen = radio.count_with_body({0x03});
                if (frames.back().body() == std::vector<std::uint8_t>{0x03}) --from, --probes_seen;
            }
            if (spell.standby && radio.count_with_body({0x03}) > probes_seen) spell.probes.push_back(t);
            if (spell.standby) probes_seen = radio.count_with_body({0x03});
        }
        const auto frames = radio.frames();
        if (!spell.standby) return spell;
        // Up to the answered probe: the polls after it are normal again.
        spell.in_standby.assign(frames.begin() + static_cast<std::ptrdiff_t>(from), frames.end());
        while (!spell.in_standby.empty() && spell.in_standby.back().body() != std::vector<std::uint8_t>{0x03})
            spell.in_standby.pop_back();
        return spell;
    }

    sim::SimRadio radio;
    TurnClock clock;
    testsupport::ConsoleTap console;
    testsupport::LinkThread link{[this](LinkParams p) { run_serial_link(std::move(p), clock); },
                                 [this](LinkParams& p) {
                                     p.endpoint = radio.port_path();
                                     p.civ_address = 0x94;
                                 }};
};

double ms(platform::Duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

TEST_F(RadioSilence, GivesStandbyAfter2500MsWithAProbeEvery2sAndTheActiveLineOnTheFirstAnswer) {
    settle();
    ASSERT_EQ(actives(), 1u) << console.out();
    const std::vector<std::uint8_t> probe{0xFE, 0xFE, 0x94, 0xE0, 0x03, 0xFD};
    const struct {
        platform::Duration silence;
        std::size_t probes;  // the last one answered
    } cases[] = {{3s, 1}, {7s, 3}};
    for (const auto& c : cases) {
        SCOPED_TRACE(ms(c.silence));
        settle();
        const std::size_t active = actives();
        const SilentSpell spell = fall_silent(c.silence);
        ASSERT_TRUE(spell.standby.has_value());
        EXPECT_EQ(*spell.standby, 2500ms);
        ASSERT_EQ(spell.probes.size(), c.probes);
        // Two seconds after the last read before the standby, then every 2 s.
        EXPECT_GE(ms(spell.probes[0]), 2500.0 - 1.0);
        EXPECT_LE(ms(spell.probes[0]), 4500.0 + 40.0);
        for (std::size_t i = 1; i < spell.probes.size(); ++i)
            EXPECT_NEAR(ms(spell.probes[i] - spell.probes[i - 1]), 2000.0, 40.0);
        EXPECT_GE(ms(spell.probes.back()), ms(c.silence));
        for (const auto& f : spell.in_standby) EXPECT_EQ(f.bytes, probe) << "only probes in standby";
        EXPECT_EQ(actives(), active + 1) << console.out();
        // Normal polling again.
        const std::size_t polls = radio.count_with_body({0x15});
        for (int i = 0; i < 50 && radio.count_with_body({0x15}) < polls + 3; ++i) ASSERT_TRUE(clock.advance(20ms));
        EXPECT_GE(radio.count_with_body({0x15}), polls + 3);
    }
    link.end();
    for (const auto& st : link.statuses()) EXPECT_EQ(st.text, "Radio hors tension (veille série active)");
    EXPECT_EQ(link.statuses().size(), 2u);
    // The radio's state went through it unchanged, and so did what the engine reported of it.
    for (const auto& ev : link.seen) {
        if (ev.tag == RadioEvent::Tag::Frequency) {
            EXPECT_EQ(ev.frequency, 14'074'000u);
        }
    }
    EXPECT_EQ(radio.frequency(), 14'074'000u);
}

}  // namespace
}  // namespace quorvan
