/*
 * Plays scripted exchanges between the engine and a radio into an AckTracker and checks which
 * events come out. An FB or FA frame does not say which write it answers, so the tracker has to
 * pair answers with writes by order, and the tables put reads, refusals and late answers in its
 * way. Steps describe an exchange and run turns them into tracker calls, in order. The later tests
 * look at the VFO contents the tracker has gathered and at the separate rule that says which
 * reported event confirms which command.
 */
#include "comm/acknowledgement.hpp"

#include <gtest/gtest.h>

namespace quorvan {
namespace {

using namespace std::chrono_literals;
using Bytes = std::vector<std::uint8_t>;
using Cmd = RadioCommand::Tag;
using Tag = RadioEvent::Tag;

// The two frames differ in the fifth byte alone: below, FB stands for a write the radio took and
// FA for one it refused.
const Bytes kFb{0xFE, 0xFE, 0xE0, 0x94, 0xFB, 0xFD};
const Bytes kFa{0xFE, 0xFE, 0xE0, 0x94, 0xFA, 0xFD};

RadioEvent frequency(std::uint64_t hz) {
    RadioEvent ev;
    ev.tag = Tag::Frequency;
    ev.frequency = hz;
    return ev;
}
RadioEvent mode(std::uint8_t m, std::uint8_t filter, bool data) {
    RadioEvent ev;
    ev.tag = Tag::Mode;
    ev.mode = m;
    ev.filter = filter;
    ev.on = data;
    return ev;
}
// Serves both levels and switches: a level fills v, a switch passes 0 and uses on.
RadioEvent value(Tag tag, std::uint8_t v, bool on = false) {
    RadioEvent ev;
    ev.tag = tag;
    ev.value = v;
    ev.on = on;
    return ev;
}

// Marks a command as coming from a virtual port. The same command without the mark still changes
// what the tracker knows, but the cases expect no event for it.
RadioCommand port(RadioCommand c) { return c.from_virtual_port(); }

// What the engine wrote, in order, and what the radio answered.
struct Step {
    // The kind decides which fields count: bytes for Read and Answer, command for Command, parsed
    // for Answer.
    enum Kind { Read, Command, Answer } kind;
    Bytes bytes;  // a read's request, or an answer frame
    RadioCommand command{};
    std::optional<RadioEvent> parsed{};  // the parser's event for an answer
    platform::Duration after{};          // since the first step
};
// Left at its default, after puts the step at the start instant, so only cases about time need to
// give it. It is measured from the start, not from the step before.
Step read(Bytes request, platform::Duration after = {}) { return {Step::Read, std::move(request), {}, {}, after}; }
Step sent(RadioCommand c, platform::Duration after = {}) { return {Step::Command, {}, c, {}, after}; }
Step answer(Bytes frame, std::optional<RadioEvent> parsed = {}, platform::Duration after = {}) {
    return {Step::Answer, std::move(frame), {}, parsed, after};
}

// Returns the events of all answers in the order they came out. The tracker belongs to the caller
// and can be passed to several runs in a row, while the clock and the engine state start afresh on
// each call.
std::vector<RadioEvent> run(AckTracker& t, const std::vector<Step>& steps) {
    const platform::SteadyTime start{};
    EngineState state;
    std::vector<RadioEvent> out;
    for (const Step& s : steps) {
        const auto now = start + s.after;
        switch (s.kind) {
            case Step::Read: t.read_written(s.bytes, now); break;
            case Step::Command:
                // Set before command_written so that the state handed over already holds this
                // mode's filter. It stays for later steps, as when a data-mode switch follows a
                // mode set.
                if (s.command.tag == Cmd::SetMode) state.remembered_filter = s.command.value2;
                t.command_written(s.command, state, now);
                break;
            case Step::Answer:
                // The tracker gets a null event when the step has no parsed one, as with a plain
                // FB.
                for (RadioEvent& ev : t.take_frame(s.bytes, s.parsed ? &*s.parsed : nullptr, now))
                    out.push_back(std::move(ev));
                break;
        }
    }
    return out;
}

// Each row gives an exchange and the exact events expected from it. An empty list matters as much
// as a filled one: it says the answer was taken in without a report.
TEST(Acknowledgement, EachAnswerBelongsToTheOldestWriteStillWaiting) {
    // Answers the read {0x03}. The VFO and mode rows also use it merely as a carrier for a parsed
    // event that tells the tracker the radio's starting state.
    const Bytes frequency_reply{0xFE, 0xFE, 0xE0, 0x94, 0x03, 0x00, 0x40, 0x07, 0x14, 0x00, 0xFD};
    // Repeats the 15 02 of the second read in "a read whose answer never came". It therefore
    // settles that read and gives up the older 15 01, which leaves the FB for the frequency set.
    const Bytes meter_reply{0xFE, 0xFE, 0xE0, 0x94, 0x15, 0x02, 0x01, 0x20, 0xFD};
    // Has 00 where the replies have E0, the mark of a report to everyone. It must not use up a
    // waiting write, even with a parsed frequency.
    const Bytes broadcast{0xFE, 0xFE, 0x00, 0x94, 0x00, 0x00, 0x40, 0x07, 0x14, 0x00, 0xFD};
    // Used with and without port(), to show that the origin decides whether a taken set is
    // reported.
    const RadioCommand f7 = RadioCommand::set_frequency(7'000'000);
    // Queued behind f7 in the refusal row: FA settles f7, FB then belongs to this switch, so
    // Transmit is the one event reported.
    const RadioCommand ptt = RadioCommand::with_switch(Cmd::SetPtt, true);
    // Some rows turn on how many answers a write uses. The scope switch takes two FB frames, so
    // three are needed before f7 is reported. In the exchange row the first VFO holds 14'074'000
    // and the second 7'000'000; with the first active, the exchange brings 7'000'000 forward and
    // that is reported. No mode comes with it because none was ever known.
    const struct {
        const char* what;
        std::vector<Step> steps;
        std::vector<RadioEvent> reported;
    } cases[] = {
        {"a port's frequency set, taken", {sent(port(f7)), answer(kFb)}, {frequency(7'000'000)}},
        {"the program's own set is not reported", {sent(f7), answer(kFb)}, {}},
        {"refused", {sent(port(f7)), answer(kFa)}, {}},
        {"a refused set does not take the next one's FB",
         {sent(port(f7)), sent(port(ptt)), answer(kFa), answer(kFb)}, {value(Tag::Transmit, 0, true)}},
        {"a read answered first", {read({0x03}), sent(port(f7)), answer(frequency_reply), answer(kFb)},
         {frequency(7'000'000)}},
        {"a read the radio refuses", {read({0x15, 0x02}), sent(port(f7)), answer(kFa), answer(kFb)},
         {frequency(7'000'000)}},
        {"a read the radio takes as a set (bare 07)", {read({0x07}), sent(port(f7)), answer(kFb), answer(kFb)},
         {frequency(7'000'000)}},
        {"a read whose answer never came", {read({0x15, 0x01}), read({0x15, 0x02}), sent(port(f7)),
                                            answer(meter_reply), answer(kFb)},
         {frequency(7'000'000)}},
        {"reports to everyone answer nothing", {sent(port(f7)), answer(broadcast, frequency(14'074'000)), answer(kFb)},
         {frequency(7'000'000)}},
        {"two frames of a scope switch", {sent(RadioCommand::with_switch(Cmd::SetScope, true)), sent(port(f7)),
                                          answer(kFb), answer(kFb), answer(kFb)},
         {frequency(7'000'000)}},
        {"an answer after a second is not this set's", {sent(port(f7)), answer(kFb, {}, 1100ms)}, {}},
        {"above the radio's range", {sent(port(RadioCommand::set_frequency(145'000'000))), answer(kFb)}, {}},
        {"a level", {sent(port(RadioCommand::with_value(Cmd::SetRfPower, 128))), answer(kFb)},
         {value(Tag::RfPower, 128)}},
        {"a switch", {sent(port(RadioCommand::with_switch(Cmd::SetSplit, true))), answer(kFb)},
         {value(Tag::Split, 0, true)}},
        {"a mode keeps the data flag the radio has",
         {answer(frequency_reply, mode(0, 1, true)), sent(port(RadioCommand::set_mode(OperatingMode::Usb, 2))),
          answer(kFb)},
         {mode(1, 2, true)}},
        {"data mode on takes the filter of the last mode set",
         {answer(frequency_reply, mode(1, 1, false)), sent(RadioCommand::set_mode(OperatingMode::Usb, 3)),
          answer(kFb), sent(port(RadioCommand::with_switch(Cmd::SetDataMode, true))), answer(kFb)},
         {mode(1, 3, true)}},
        {"data mode with no mode known yet", {sent(port(RadioCommand::with_switch(Cmd::SetDataMode, true))), answer(kFb)},
         {}},
        {"a VFO select reports what that VFO holds",
         {answer(frequency_reply, frequency(14'074'000)), sent(RadioCommand::with_value(Cmd::SelectVfo, 1)),
          answer(kFb), sent(f7), answer(kFb), sent(RadioCommand::set_mode(OperatingMode::Cw, 1)), answer(kFb),
          sent(RadioCommand::with_value(Cmd::SelectVfo, 0)), answer(kFb),
          sent(port(RadioCommand::with_value(Cmd::SelectVfo, 1))), answer(kFb)},
         {value(Tag::ActiveVfo, 1), frequency(7'000'000), mode(3, 1, false)}},
        {"an exchange reports the VFO that came forward",
         {answer(frequency_reply, frequency(14'074'000)), sent(RadioCommand::with_value(Cmd::SelectVfo, 1)),
          answer(kFb), sent(f7), answer(kFb), sent(RadioCommand::with_value(Cmd::SelectVfo, 0)), answer(kFb),
          sent(port(RadioCommand::plain(Cmd::ExchangeVfo))), answer(kFb)},
         {frequency(7'000'000)}},
    };
    for (const auto& c : cases) {
        // A new tracker for each row, so a write left waiting in one cannot take an answer in the
        // next.
        AckTracker t;
        EXPECT_EQ(run(t, c.steps), c.reported) << c.what;
    }
}

// Runs three exchanges on one tracker, each building on the VFO contents left by the one before.
TEST(Acknowledgement, KnowsBothVfosAndAsksForTheOneAPortSelected) {
    AckTracker t;
    (void)run(t, {answer({0xFE, 0xFE, 0xE0, 0x94, 0xFB, 0xFD}, frequency(14'074'000)),
                  sent(RadioCommand::with_value(Cmd::SelectVfo, 1)), answer(kFb)});
    // The select came from the program, so no reread is asked for although the active VFO has
    // changed.
    EXPECT_FALSE(t.take_vfo_reread()) << "the program's own select";
    EXPECT_EQ(t.knowledge().active, 1);
    EXPECT_EQ(t.knowledge().vfos[0].frequency, 14'074'000u);
    // Selecting a VFO does not copy the other's frequency into it: its content stays unknown until
    // something reports or sets it.
    EXPECT_FALSE(t.knowledge().vfos[1].frequency);
    (void)run(t, {sent(port(RadioCommand::with_value(Cmd::SelectVfo, 0))), answer(kFb)});
    EXPECT_TRUE(t.take_vfo_reread());
    // Taking the request clears it, so one port select leads to one reread.
    EXPECT_FALSE(t.take_vfo_reread());
    EXPECT_EQ(t.knowledge().active, 0);
    (void)run(t, {sent(port(RadioCommand::plain(Cmd::EqualizeVfo))), answer(kFb)});
    // Equalizing copies from the active VFO, 0 at this point, to the other, which had no known
    // frequency until now.
    EXPECT_EQ(t.knowledge().vfos[1].frequency, 14'074'000u);
}

// Pairs each command with an event that confirms it and a near miss that must not. A mode set
// looks at mode and filter but not at the data flag, which it does not carry; a data-mode switch
// looks at the flag. Selecting VFO 2 is confirmed by active VFO 1. The last row keeps the value
// and changes the tag, so a matching number alone is not enough.
TEST(Acknowledgement, ReportsThatConfirmASet) {
    using C = RadioCommand;
    const struct {
        RadioCommand command;
        RadioEvent confirms, does_not;
    } cases[] = {
        {C::set_frequency(7'000'000), frequency(7'000'000), frequency(7'000'010)},
        {C::set_mode(OperatingMode::Usb, 2), mode(1, 2, true), mode(1, 1, false)},
        {C::with_switch(Cmd::SetDataMode, true), mode(1, 1, true), mode(1, 1, false)},
        {C::with_value(Cmd::SelectVfo, 2), value(Tag::ActiveVfo, 1), value(Tag::ActiveVfo, 0)},
        {C::with_switch(Cmd::SetPtt, true), value(Tag::Transmit, 0, true), value(Tag::Transmit, 0, false)},
        {C::with_value(Cmd::SetRfPower, 128), value(Tag::RfPower, 128), value(Tag::MicGain, 128)},
    };
    for (const auto& c : cases) {
        EXPECT_TRUE(has_confirming_event(c.command));
        EXPECT_TRUE(event_confirms(c.confirms, c.command)) << static_cast<int>(c.command.tag);
        EXPECT_FALSE(event_confirms(c.does_not, c.command)) << static_cast<int>(c.command.tag);
    }
    // For these two commands no event counts as confirmation, so a caller must not wait for one.
    EXPECT_FALSE(has_confirming_event(C::plain(Cmd::ExchangeVfo)));
    EXPECT_FALSE(has_confirming_event(C::with_switch(Cmd::SetPower, true)));
}

}  // namespace
}  // namespace quorvan
