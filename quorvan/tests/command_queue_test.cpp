/*
 * Drives the command queue and the link core on a made-up clock, so timing is checked to the
 * millisecond without sleeping. Commands enter a CommandQueue, where superseded values merge, and
 * leave through next_ready at least 20 ms apart. LinkCore holds such a queue beside the link
 * state; run_polls writes due polls through a callback, and drain_frames takes the radio's replies
 * in. The time of the last command joins the two halves, since it decides how fast the core polls.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <deque>
#include <string>
#include <vector>

#include "comm/command_queue.hpp"
#include "comm/poll_core.hpp"
#include "platform/channel.hpp"
#include "platform/clock.hpp"

using namespace quorvan;
using namespace std::chrono_literals;
using Tag = RadioCommand::Tag;

namespace {

// One hour past the clock's zero, so earlier times such as kStart - 10s are still ordinary ones
// and differ from a default time.
const platform::SteadyTime kStart = platform::SteadyTime{} + 1h;

RadioCommand freq(std::uint64_t hz) { return RadioCommand::set_frequency(hz); }
RadioCommand af(std::uint8_t v) { return RadioCommand::with_value(Tag::SetAfGain, v); }
RadioCommand vfo(std::uint8_t v) { return RadioCommand::with_value(Tag::SelectVfo, v); }
RadioCommand mode() { return RadioCommand::set_mode(OperatingMode::Usb, 2); }

// Gives text such as "15 01". The buffer just fits a space, two digits and the closing zero; the
// space is left out while the string is empty.
std::string hex(std::span<const std::uint8_t> bytes) {
    std::string s;
    char buf[4];
    for (std::uint8_t b : bytes) {
        std::snprintf(buf, sizeof buf, s.empty() ? "%02X" : " %02X", b);
        s += buf;
    }
    return s;
}

struct CoalesceCase {
    const char* name;
    std::vector<RadioCommand> in;
    std::vector<RadioCommand> out;
};

// Merging drops the earlier command and leaves the later one in its place, so {freq 1, mode, freq
// 2} becomes {mode, freq 2}. Levels merge only with their own tag, even across a SelectVfo. A
// frequency must not merge across one: it was meant for the VFO selected before, which would
// otherwise never be tuned.
TEST(CommandQueue, CoalescesSupersededValues) {
    const CoalesceCase cases[] = {
        {"levels and frequencies keep the last of each", {af(10), freq(7'000'000), af(20), freq(7'100'000)},
         {af(20), freq(7'100'000)}},
        {"mode between two frequencies stays", {freq(1), mode(), freq(2)}, {mode(), freq(2)}},
        {"a SelectVfo keeps the frequency before it",
         {vfo(0), freq(1), mode(), RadioCommand::with_switch(Tag::SetDataMode, true), vfo(1), freq(2)},
         {vfo(0), freq(1), mode(), RadioCommand::with_switch(Tag::SetDataMode, true), vfo(1), freq(2)}},
        {"only frequencies after the SelectVfo merge", {freq(1), vfo(1), freq(2), freq(3)}, {freq(1), vfo(1), freq(3)}},
        {"the SelectVfo exception is for frequencies only", {af(1), vfo(1), af(2)}, {vfo(1), af(2)}},
        {"different level tags stay apart",
         {af(1), RadioCommand::with_value(Tag::SetRfGain, 2), RadioCommand::with_value(Tag::SetUsbTxLevel, 3)},
         {af(1), RadioCommand::with_value(Tag::SetRfGain, 2), RadioCommand::with_value(Tag::SetUsbTxLevel, 3)}},
        {"switches and modes are never merged", {mode(), mode(), RadioCommand::with_switch(Tag::SetPtt, true),
                                                 RadioCommand::with_switch(Tag::SetPtt, false)},
         {mode(), mode(), RadioCommand::with_switch(Tag::SetPtt, true), RadioCommand::with_switch(Tag::SetPtt, false)}},
        {"a single command stays", {af(5)}, {af(5)}},
    };
    for (const auto& c : cases) {
        std::deque<RadioCommand> q(c.in.begin(), c.in.end());
        coalesce_commands(q);
        EXPECT_EQ(std::vector<RadioCommand>(q.begin(), q.end()), c.out) << c.name;
    }
}

// next_ready takes the command out of the queue, so an equal one pushed later has nothing to merge
// with and is sent as well.
TEST(CommandQueue, SentCommandIsNotMergedWithALaterOne) {
    CommandQueue q(kStart);
    q.push(af(1));
    ASSERT_EQ(q.next_ready(kStart), af(1));
    q.push(af(1));
    EXPECT_EQ(q.next_ready(kStart + 20ms), af(1));
}

// intake returns how many commands it took from the channel, 3 here, not the 2 left after merging.
// af(1) gives way to af(2) although a mode stands between them.
TEST(CommandQueue, IntakeTakesEverythingWaitingAndMerges) {
    auto [tx, rx] = platform::make_channel<RadioCommand>();
    CommandQueue q(kStart);
    tx.send(af(1));
    tx.send(mode());
    tx.send(af(2));
    EXPECT_EQ(q.intake(rx), 3u);
    EXPECT_EQ(std::vector<RadioCommand>(q.pending().begin(), q.pending().end()),
              (std::vector<RadioCommand>{mode(), af(2)}));
    // Dropping the sender closes the channel; the two commands already pending must survive the
    // next intake.
    tx.reset();
    q.intake(rx);  // a closed channel is just empty
    EXPECT_EQ(q.pending().size(), 2u);
}

// SetPreamp does not merge, so ten commands stay ten. The first leaves at once, as a new queue has
// nothing to wait for, and the tenth at 9 x 20 = 180 ms.
TEST(CommandQueue, OneCommandPer20ms) {
    CommandQueue q(kStart);
    for (int i = 0; i < 10; ++i) q.push(RadioCommand::with_value(Tag::SetPreamp, static_cast<std::uint8_t>(i)));
    std::vector<long> sent_at;
    for (auto t = kStart; t < kStart + 1s; t += 1ms) {
        if (auto cmd = q.next_ready(t)) {
            sent_at.push_back((t - kStart) / 1ms);
            q.mark_carried_out(t);
        }
    }
    const std::vector<long> expected{0, 20, 40, 60, 80, 100, 120, 140, 160, 180};
    EXPECT_EQ(sent_at, expected);
    EXPECT_EQ(q.last_command_time(), kStart + 180ms);
}

// mark_carried_out moves the start of the 20 ms gap to the end of the command's work. Taken at 0
// and finished at 20 ms, the scope command holds the next one until 40 ms; counting from the take
// would let it out at 20 ms.
TEST(CommandQueue, GateCountsFromTheEndOfAPause) {
    CommandQueue q(kStart);
    q.push(RadioCommand::with_switch(Tag::SetScope, true));
    q.push(mode());
    ASSERT_TRUE(q.next_ready(kStart));
    q.mark_carried_out(kStart + 20ms);  // the scope command sleeps 20 ms between its frames
    EXPECT_FALSE(q.next_ready(kStart + 39ms));
    EXPECT_TRUE(q.next_ready(kStart + 40ms));
}

TEST(CommandQueue, SeesAWaitingPttRelease) {
    CommandQueue q(kStart);
    q.push(RadioCommand::with_switch(Tag::SetPtt, true));
    EXPECT_FALSE(q.holds_ptt_off());
    q.push(RadioCommand::with_switch(Tag::SetPtt, false));
    EXPECT_TRUE(q.holds_ptt_off());
}

// The age of the last command is tested first: below 600 ms the choice is Slow even with the scope
// on. From exactly 600 ms the scope flag decides between Scope and Normal.
TEST(PollSchedule, ChoosesByLastCommandAndScope) {
    struct Case {
        platform::Duration since_command;
        bool scope;
        PollSchedule want;
    } cases[] = {
        {0ms, false, PollSchedule::Slow},    {599ms, true, PollSchedule::Slow},
        {600ms, true, PollSchedule::Scope},  {600ms, false, PollSchedule::Normal},
        {10s, false, PollSchedule::Normal},  {-5ms, false, PollSchedule::Slow},  // a stamp ahead counts as zero
    };
    for (const auto& c : cases)
        EXPECT_EQ(choose_poll_schedule(kStart, kStart - c.since_command, c.scope), c.want)
            << (c.since_command / 1ms) << " ms, scope " << c.scope;
    EXPECT_EQ(poll_periods(PollSchedule::Slow).read_cycle, 1500ms);
    EXPECT_EQ(poll_periods(PollSchedule::Scope).meters, 80ms);
    EXPECT_EQ(poll_periods(PollSchedule::Normal).transmit_state, 150ms);
}

// Runs the core turn by turn on a fake timeline and records what it writes.
struct CoreRun {
    struct Write {
        long at_ms;
        std::string body;  // bytes between FE FE 94 E0 and FD
    };
    // The first option starts the core with the radio counted as active, the second keeps probes
    // going while it wakes. With both false it starts in standby.
    explicit CoreRun(LinkCoreOptions options = {false, false}) : core(0x94, kStart, options) {}

    // Runs one turn at the current time without moving it. The callback checks the header and end
    // byte, then keeps what lies between: FE FE 94 E0 15 01 FD is 7 bytes, so 7 - 5 = 2 remain,
    // "15 01".
    void turn(bool link_open = true) {
        const PollTurn t = core.run_polls(now, link_open, [&](std::span<const std::uint8_t> f) {
            EXPECT_EQ(hex(f.first(4)), "FE FE 94 E0");
            EXPECT_EQ(f.back(), 0xFD);
            writes.push_back({(now - kStart) / 1ms, hex(f.subspan(4, f.size() - 5))});
        });
        if (t.watchdog_fired) watchdogs.push_back((now - kStart) / 1ms);
    }
    // Takes the turn at until as well and leaves now one step later, so a following call repeats
    // nothing. The limit counts from kStart: run_until(1999ms) after run_until(999ms) covers 1,000
    // to 1,999 ms.
    void run_until(platform::Duration until, platform::Duration step = 1ms, bool link_open = true) {
        for (; now <= kStart + until; now += step) turn(link_open);
    }
    std::vector<std::string> bodies(const std::string& prefix = "") const {
        std::vector<std::string> out;
        for (const auto& w : writes)
            if (w.body.rfind(prefix, 0) == 0) out.push_back(w.body);
        return out;
    }
    // Compares the whole body and returns an empty list if it was never written, so a caller using
    // front() needs at least one match.
    std::vector<long> times(const std::string& body) const {
        std::vector<long> out;
        for (const auto& w : writes)
            if (w.body == body) out.push_back(w.at_ms);
        return out;
    }
    // Keeps the radio counted as answering, as its replies would.
    void answer() { core.state().last_accepted_frame = now; }

    LinkCore core;
    platform::SteadyTime now = kStart;
    std::vector<Write> writes;
    std::vector<long> watchdogs;  // when it fired, ms after the start
};

// Polls begin without a first reply. A test that runs past 2.5 s has to call answer() in between,
// or the watchdog fires.
CoreRun active_run(LinkCoreOptions options = {true, false}) { return CoreRun(options); }

TEST(LinkCore, NormalScheduleTimesAndReadCycleOrder) {
    CoreRun run = active_run();
    // An answer every 100 ms keeps the watchdog quiet. The run lasts 7 s because the read cycle
    // needs 6,250 ms to come round to its second 03.
    for (int i = 0; i < 70; ++i) {  // stay answered for the whole run
        run.run_until(std::chrono::milliseconds(100 * (i + 1)) - 1ms);
        run.answer();
    }
    auto meters = run.bodies("15");
    ASSERT_GE(meters.size(), 4u);
    EXPECT_EQ((std::vector<std::string>(meters.begin(), meters.begin() + 4)),
              (std::vector<std::string>{"15 01", "15 02", "15 01", "15 02"}));
    EXPECT_EQ(run.times("15 01").front(), 40);
    EXPECT_EQ(run.times("15 02").front(), 80);
    const auto transmit_polls = run.times("1C 00");
    EXPECT_EQ((std::vector<long>(transmit_polls.begin(), transmit_polls.begin() + 3)),
              (std::vector<long>{150, 300, 450}));

    // Whatever is neither a meter poll nor exactly 1C 00 belongs to the read cycle. The exact
    // match matters, because 1C 01 is one of the cycle's entries.
    std::vector<std::string> cycle;
    std::vector<long> cycle_times;
    for (const auto& w : run.writes)
        if (w.body.rfind("15", 0) != 0 && w.body != "1C 00") {
            cycle.push_back(w.body);
            cycle_times.push_back(w.at_ms);
        }
    const std::vector<std::string> expected{
        "03",    "04",    "07",    "0F",    "14 01", "14 02",       "14 03",       "14 0A",
        "14 0B", "14 0E", "14 15", "16 02", "11",    "16 12",       "1C 01",       "1A 05 00 60",
        "1A 05 00 65",    "16 22", "16 40", "14 12", "14 06",       "27 15",       "03"};
    ASSERT_GE(cycle.size(), expected.size());
    EXPECT_EQ(std::vector<std::string>(cycle.begin(), cycle.begin() + 23), expected);
    EXPECT_EQ(cycle_times[0], 250);
    // Index 20 is the 21st poll, at 5,250 ms. 27 15 follows at 6,000 ms and 03 at 6,250 ms, so the
    // longer wait comes before 27 15, not after it.
    EXPECT_EQ(cycle_times[20], 21 * 250);
    EXPECT_EQ(cycle_times[21] - cycle_times[20], 750) << "27 15 waits three periods";
    EXPECT_EQ(cycle_times[22] - cycle_times[21], 250);
    EXPECT_TRUE(run.watchdogs.empty());
}

// The first case sets both flags and expects the slow periods, so a recent command outranks the
// scope. A timer's first poll comes one full period after the start, which lets front() stand for
// the period.
TEST(LinkCore, CommandsSlowThePollsAndTheScopeHalvesThem) {
    struct Case {
        const char* name;
        bool command;
        bool scope;
        long meter_ms, transmit_ms, read_ms;
    } cases[] = {
        {"slow after a command", true, true, 800, 1000, 1500},
        {"scope streaming", false, true, 80, 250, 500},
        {"normal", false, false, 40, 150, 250},
    };
    for (const auto& c : cases) {
        CoreRun run = active_run();
        run.core.state().scope_on = c.scope;
        if (c.command) {
            // A command at 1 s, then another every 500 ms: polling stays slow throughout.
            for (int i = 0; i < 4; ++i) {
                run.core.queue().push(RadioCommand::with_value(Tag::SetPreamp, 1));
                // Taking the command is enough to keep polls slow, without mark_carried_out. Takes
                // at 0, 500, 1,000 and 1,500 ms keep its age under 600 ms until the run ends at
                // 1,999 ms.
                run.core.queue().next_ready(kStart + std::chrono::milliseconds(500 * i));
                run.run_until(std::chrono::milliseconds(500 * (i + 1)) - 1ms);
                run.answer();
            }
        } else {
            run.run_until(1999ms);
        }
        EXPECT_EQ(run.times("15 01").front(), c.meter_ms) << c.name;
        EXPECT_EQ(run.times("1C 00").front(), c.transmit_ms) << c.name;
        EXPECT_EQ(run.times("03").front(), c.read_ms) << c.name;
    }
}

// A change of schedule swaps the periods but does not restart the timers. At 779 ms the slow meter
// period of 800 ms is not over yet; at 780 ms the period drops to 40 ms and the poll is overdue.
TEST(LinkCore, SlowScheduleHoldsUntil600msAfterTheLastCommand) {
    CoreRun run = active_run();
    for (int i = 0; i < 10; ++i) {
        run.core.queue().push(RadioCommand::with_value(Tag::SetPreamp, static_cast<std::uint8_t>(i)));
    }
    std::vector<long> sent;
    for (; run.now <= kStart + 2s; run.now += 1ms) {
        if (auto cmd = run.core.queue().next_ready(run.now)) {
            sent.push_back((run.now - kStart) / 1ms);
            run.core.queue().mark_carried_out(run.now);
        }
        run.core.run_polls(run.now, true, [&](std::span<const std::uint8_t> f) {
            run.writes.push_back({(run.now - kStart) / 1ms, hex(f.subspan(4, f.size() - 5))});
        });
        run.answer();
    }
    ASSERT_EQ(sent.size(), 10u);
    EXPECT_EQ(sent.back(), 180);
    // The last command at 180 ms keeps polls slow until 780 ms; the normal
    // periods have long passed by then, so everything is polled at once.
    EXPECT_EQ(run.times("15 01").front(), 780);
    EXPECT_EQ(run.times("1C 00").front(), 780);
    EXPECT_EQ(run.times("03").front(), 780);
}

// While transmitting, the meter timer rotates through 15 11 to 15 14 and the read cycle keeps its
// place. The index names the next entry: polls at 250, 500 and 750 ms sent 03, 04 and 07, so 3
// stands for 0F.
TEST(LinkCore, TransmitRotatesMetersAndHoldsTheReadCycle) {
    CoreRun run = active_run();
    run.run_until(999ms);  // read cycle reaches index 3
    run.answer();
    const std::size_t index_before = run.core.read_cycle_index();
    ASSERT_EQ(index_before, 3u);
    run.core.state().transmitting_flag = true;
    const std::size_t mark = run.writes.size();
    run.run_until(1999ms);
    run.answer();
    std::vector<std::string> meters, reads;
    for (std::size_t i = mark; i < run.writes.size(); ++i) {
        const auto& b = run.writes[i].body;
        if (b.rfind("15", 0) == 0)
            meters.push_back(b);
        else if (b != "1C 00")
            reads.push_back(b);
    }
    ASSERT_GE(meters.size(), 5u);
    EXPECT_EQ(std::vector<std::string>(meters.begin(), meters.begin() + 5),
              (std::vector<std::string>{"15 11", "15 12", "15 13", "15 14", "15 11"}));
    EXPECT_TRUE(reads.empty());
    EXPECT_EQ(run.core.read_cycle_index(), index_before);

    run.core.state().transmitting_flag = false;
    const std::size_t back = run.writes.size();
    // This covers only 2,000 to 2,100 ms, less than the 250 ms read period. The held poll must
    // therefore go out as overdue, not wait a full period from the end of transmitting.
    run.run_until(2100ms);
    std::vector<std::string> after;
    for (std::size_t i = back; i < run.writes.size(); ++i)
        if (run.writes[i].body.rfind("15", 0) != 0 && run.writes[i].body != "1C 00") after.push_back(run.writes[i].body);
    ASSERT_FALSE(after.empty());
    EXPECT_EQ(after.front(), "0F") << "the cycle goes on where it stopped";
}

// Nothing answers, so the watchdog fires at 2,500 ms and clears radio_active, after which a single
// probe replaces the polls. A read poll was due at 2,500 ms too; had it gone out, the probes would
// start at 4,500 ms instead of 4,250.
TEST(LinkCore, WatchdogFiresOnceThenProbesEvery2s) {
    CoreRun run = active_run();
    run.run_until(10s);
    EXPECT_EQ(run.watchdogs, std::vector<long>{2500});
    EXPECT_FALSE(run.core.state().radio_active);

    // Polled until 2.5 s, then only probes, 2 s after the last read-cycle poll (2.25 s).
    for (const auto& w : run.writes) {
        if (w.at_ms > 2500) {
            EXPECT_EQ(w.body, "03") << w.at_ms;
        }
    }
    std::vector<long> probes;
    for (long t : run.times("03"))
        if (t > 2500) probes.push_back(t);
    EXPECT_EQ(probes, (std::vector<long>{4250, 6250, 8250}));
}

// The probe interval counts from the start, so the first one does not go out at once. The run of 7
// s goes well past the 2.5 s of silence that would fire the watchdog in an active core.
TEST(LinkCore, StandbyProbesFrom2sAfterStart) {
    CoreRun run;  // serial engine: starts in standby
    run.run_until(7s);
    std::vector<long> t;
    for (const auto& w : run.writes) {
        EXPECT_EQ(w.body, "03");
        t.push_back(w.at_ms);
    }
    EXPECT_EQ(t, (std::vector<long>{2000, 4000, 6000}));
    EXPECT_TRUE(run.watchdogs.empty()) << "no watchdog in standby";
}

// A closed link holds back the watchdog as well as the polls; with an open one, 6 s of silence
// would have fired it at 2.5 s.
TEST(LinkCore, ClosedLinkWritesNothing) {
    CoreRun run = active_run();
    run.run_until(6s, 1ms, /*link_open=*/false);
    EXPECT_TRUE(run.writes.empty());
    EXPECT_TRUE(run.watchdogs.empty());
}

// The window closes in the turn at exactly 5,000 ms, even when the link is closed. Inside it
// nothing is written unless the second option lets the 2 s probes through.
TEST(LinkCore, WakingWindowSilencesPollsFor5s) {
    struct Case {
        const char* name;
        bool probe_while_waking;
        bool link_open;
        std::vector<long> probes_in_window;
    } cases[] = {
        {"serial engine", false, true, {}},
        {"tcp engine keeps probing", true, true, {2000, 4000}},
        {"serial engine, port missing", false, false, {}},
    };
    for (const auto& c : cases) {
        CoreRun run({false, c.probe_while_waking});
        run.core.start_waking(kStart);
        run.run_until(4999ms, 1ms, c.link_open);
        std::vector<long> t;
        for (const auto& w : run.writes) t.push_back(w.at_ms);
        EXPECT_EQ(t, c.probes_in_window) << c.name;
        EXPECT_TRUE(run.core.state().waking) << c.name;
        // run_until left now at 5,000 ms, the turn that closes the window, so this steps back to
        // the last millisecond inside it. The empty writer drops any output of this extra turn.
        EXPECT_TRUE(run.core.run_polls(run.now - 1ms, c.link_open, [](auto) {}).in_waking_window) << c.name;
        run.run_until(5000ms, 1ms, c.link_open);
        EXPECT_FALSE(run.core.state().waking) << c.name;
        EXPECT_EQ(run.core.state().last_accepted_frame, kStart + 5s) << "watchdog counts from the window's end";
    }
}

// The radio counts as active here, so only the window holds the watchdog back: 5,000 + 2,500 =
// 7,500 ms. The second run_until adds exactly one turn.
TEST(LinkCore, WatchdogAfterTheWindowCountsFromItsEnd) {
    CoreRun run = active_run();
    run.core.start_waking(kStart);
    run.run_until(7499ms);
    EXPECT_TRUE(run.watchdogs.empty());
    run.run_until(7500ms);
    EXPECT_EQ(run.watchdogs, std::vector<long>{7500});
}

TEST(LinkCore, ReplyEndsStandbyAndTheWindow) {
    CoreRun run;
    run.core.start_waking(kStart);
    // Holds a stray byte 12, a frequency reply, an FB frame without data and the start of another
    // frame. Replies carry the addresses the other way round from writes, E0 before 94. The stray
    // byte is skipped, and only the frequency reply yields an event.
    std::vector<std::uint8_t> rx{0x12, 0xFE, 0xFE, 0xE0, 0x94, 0x03, 0x00, 0x40, 0x07, 0x14, 0x00, 0xFD,
                                 0xFE, 0xFE, 0xE0, 0x94, 0xFB, 0xFD, 0xFE, 0xFE};
    std::vector<RadioEvent> events;
    EXPECT_TRUE(run.core.drain_frames(rx, kStart + 1s, events)) << "the first frame ends standby";
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].frequency, 14'074'000u);
    EXPECT_EQ(rx, (std::vector<std::uint8_t>{0xFE, 0xFE})) << "an unfinished frame waits for more";
    EXPECT_TRUE(run.core.state().radio_active);
    EXPECT_FALSE(run.core.state().waking);
}

// The return value reports the change from standby to active, not the arrival of a frame. An FB
// frame is enough for that change although it yields no event.
TEST(LinkCore, SecondFrameAfterStandbyIsNoNews) {
    CoreRun run;
    std::vector<std::uint8_t> rx{0xFE, 0xFE, 0xE0, 0x94, 0xFB, 0xFD};
    std::vector<RadioEvent> events;
    EXPECT_TRUE(run.core.drain_frames(rx, kStart, events));
    rx = {0xFE, 0xFE, 0xE0, 0x94, 0xFB, 0xFD};
    EXPECT_FALSE(run.core.drain_frames(rx, kStart, events));
    EXPECT_TRUE(events.empty());
}

// An idle engine turns only when next_due says so: it must write exactly what
// a turn every millisecond writes, at the same times.
TEST(LinkCore, TurningWhenDueWritesWhatEveryMillisecondWrites) {
    struct Case {
        const char* name;
        LinkCoreOptions options;
        bool waking, scope, link_open;
        std::vector<RadioCommand> queued;
    } cases[] = {
        {"active, silent radio: polls, watchdog, probes", {true, false}, false, false, true, {}},
        {"standby", {false, false}, false, false, true, {}},
        {"scope schedule", {true, false}, false, true, true, {}},
        {"waking, serial", {false, false}, true, false, true, {}},
        {"waking, TCP probes on", {true, true}, true, false, true, {}},
        {"waking, port missing", {false, false}, true, false, false, {}},
        {"commands queued: gate and slow schedule",
         {true, false},
         false,
         false,
         true,
         {RadioCommand::set_frequency(7'000'000), RadioCommand::set_mode(OperatingMode::Usb, 1),
          RadioCommand::with_switch(Tag::SetPtt, false)}},
    };
    for (const auto& c : cases) {
        std::vector<std::vector<CoreRun::Write>> runs;
        std::vector<std::vector<long>> dispatches;
        for (const bool by_due : {false, true}) {
            CoreRun run(c.options);
            run.core.state().scope_on = c.scope;
            if (c.waking) run.core.start_waking(kStart);
            for (const auto& cmd : c.queued) run.core.queue().push(cmd);
            std::vector<long> sent;
            // Takes at most one command per turn, ahead of the polls, in both runs, so send times
            // can differ only if next_due wakes the loop at the wrong moment.
            const auto dispatch = [&] {
                if (run.core.queue().next_ready(run.now)) {
                    sent.push_back((run.now - kStart) / 1ms);
                    run.core.queue().mark_carried_out(run.now);
                }
            };
            while (run.now <= kStart + 9s) {
                dispatch();
                run.turn(c.link_open);
                if (!by_due) {
                    run.now += 1ms;
                    continue;
                }
                const auto due = run.core.next_due(run.now, c.link_open);
                // A due time not later than now would leave the loop standing still, so the test
                // stops here instead of hanging.
                ASSERT_GT(due, run.now) << c.name;
                // The cap at one millisecond past the end finishes the loop even when the next due
                // time lies far beyond it.
                run.now = std::min(due, kStart + 9s + 1ms);
            }
            runs.push_back(run.writes);
            dispatches.push_back(sent);
        }
        ASSERT_EQ(runs[0].size(), runs[1].size()) << c.name;
        for (std::size_t i = 0; i < runs[0].size(); ++i) {
            EXPECT_EQ(runs[0][i].at_ms, runs[1][i].at_ms) << c.name << " write " << i;
            EXPECT_EQ(runs[0][i].body, runs[1][i].body) << c.name << " write " << i;
        }
        // next_due must count the queue too. With three commands waiting, the loop has to wake at
        // 20 and 40 ms for the gate, or the later two would leave late.
        EXPECT_EQ(dispatches[0], dispatches[1]) << c.name;
    }
}

// A release is called for by the transmitting flag, by a release still in the queue, or by a
// PTT-on already taken from it. The last is remembered apart from the flag, so a report that
// clears the flag cannot hide it.
TEST(LinkCore, PttReleaseNeededWhileKeyedOrQueued) {
    LinkCore core(0x94, kStart, {});
    EXPECT_FALSE(core.must_release_ptt());
    core.state().transmitting_flag = true;
    EXPECT_TRUE(core.must_release_ptt());
    core.state().transmitting_flag = false;
    core.queue().push(RadioCommand::with_switch(Tag::SetPtt, false));
    EXPECT_TRUE(core.must_release_ptt());
    ASSERT_TRUE(core.queue().next_ready(kStart));
    EXPECT_FALSE(core.must_release_ptt()) << "released";
    // Keyed by a command, then a stale "not transmitting" report arrives.
    core.queue().push(RadioCommand::with_switch(Tag::SetPtt, true));
    ASSERT_TRUE(core.queue().next_ready(kStart + 20ms));
    core.state().transmitting_flag = false;
    EXPECT_TRUE(core.must_release_ptt());
    EXPECT_EQ(hex(ptt_off_frame(0x94)), "FE FE 94 E0 1C 00 00 FD");
}

// A release the radio never heard (its frame lost, or the radio deaf for a
// moment) would leave it keyed: a transmit report still showing it keyed well
// after the release sends the release again, at most three times; a report
// read just after the release, an unkeyed report or a new keying stop that.
TEST(LinkCore, AReleaseTheRadioNeverShowedGoesOutAgainAFewTimes) {
    const auto report = [](LinkCore& core, bool keyed, platform::SteadyTime at) {
        std::vector<std::uint8_t> rx{0xFE, 0xFE, 0xE0, 0x94, 0x1C, 0x00, static_cast<std::uint8_t>(keyed), 0xFD};
        std::vector<RadioEvent> events;
        core.drain_frames(rx, at, events);
    };
    // Takes the next command, then runs a poll turn at the same time with its writes dropped. A
    // failed ASSERT leaves only this lambda, not the test.
    const auto dispatch = [](LinkCore& core, platform::SteadyTime at) {
        ASSERT_TRUE(core.queue().next_ready(at));
        core.run_polls(at, true, [](std::span<const std::uint8_t>) {});
    };
    const auto send = [&](LinkCore& core, bool on, platform::SteadyTime at) {
        core.queue().push(RadioCommand::with_switch(Tag::SetPtt, on));
        dispatch(core, at);
    };
    // Whether the next report, 600 ms on, queues the release again; sends it if so.
    const auto repeats = [&](LinkCore& core, platform::SteadyTime& at) {
        // Moves the caller's clock, so in a series of calls each report comes 600 ms after the
        // release sent by the one before.
        at += 600ms;
        report(core, true, at);
        // The report itself queues the repeat, inside drain_frames; finding none here means the
        // core does not take the keying for a missed release, or has used up its repeats.
        if (!core.queue().holds_ptt_off()) return false;
        dispatch(core, at);
        return !core.queue().holds_ptt_off();
    };
    {
        // The report at 100 ms comes too soon to count. Those at 600, 1,200 and 1,800 ms each
        // bring a repeat, and the one at 2,400 ms brings none.
        LinkCore core(0x94, kStart, {true, false});
        auto at = kStart;
        send(core, false, at);
        report(core, true, at + 100ms);
        EXPECT_FALSE(core.queue().holds_ptt_off()) << "read before the release took effect";
        for (int i = 0; i < 3; ++i) EXPECT_TRUE(repeats(core, at)) << i;
        EXPECT_FALSE(repeats(core, at)) << "three repeats, then the radio is left to its operator";
    }
    {
        // An unkeyed report settles the release even at only 100 ms. The keyed report at 600 ms
        // then shows a new keying, which the core must not cut off.
        LinkCore core(0x94, kStart, {true, false});
        auto at = kStart;
        send(core, false, at);
        report(core, false, at + 100ms);
        EXPECT_FALSE(repeats(core, at)) << "the radio showed the release; keyed now by hand";
    }
    {
        // The switch-on at 50 ms ends the watch on the earlier release. Otherwise the keyed report
        // at 600 ms would pass for a missed release and stop the new transmission.
        LinkCore core(0x94, kStart, {true, false});
        auto at = kStart;
        send(core, false, at);
        send(core, true, at + 50ms);
        EXPECT_FALSE(repeats(core, at)) << "keyed again by a command";
    }
}

}  // namespace
