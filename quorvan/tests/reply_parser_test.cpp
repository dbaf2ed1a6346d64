/*
 * Checks how bytes from the radio become events, and how those events reach the GUI and the
 * virtual ports. Single frames go straight to parse_reply with a fixed time and an EngineState, so
 * the event and the change of state can both be compared. Broken byte streams go through LinkCore
 * instead, which first cuts its buffer into frames. The state remembers things between frames
 * (data flags, the transmit flag, a half-built scope wave), so the order of frames matters
 * wherever one state is used for several. The delivery tests push events through real channels and
 * count the wake-ups.
 */
#include "comm/reply_parser.hpp"

#include <gtest/gtest.h>

#include "hex_bytes.hpp"

#include <chrono>
#include <sstream>
#include <string>

#include "comm/civ_codec.hpp"
#include "comm/poll_core.hpp"

namespace quorvan {
namespace {

using Bytes = std::vector<std::uint8_t>;
using Tag = RadioEvent::Tag;
using Opt = std::optional<RadioEvent>;

using testsupport::hex;

// A fixed time lets last_accepted_frame be compared exactly. It lies well past the zero time
// point, so a stamp that was not written can't be mistaken for it, and the tests can subtract from
// it.
const platform::SteadyTime kNow = platform::SteadyTime{} + std::chrono::hours(2);

Opt parse(const Bytes& frame, EngineState& state) { return parse_reply(frame, state, kNow); }

// The builders below set only the fields their tag uses and leave the others at their defaults,
// which is what a parsed event is compared with.
RadioEvent ev(Tag tag) {
    RadioEvent e;
    e.tag = tag;
    return e;
}
RadioEvent frequency(std::uint64_t hz) {
    RadioEvent e = ev(Tag::Frequency);
    e.frequency = hz;
    return e;
}
RadioEvent level(Tag tag, std::uint8_t v) {
    RadioEvent e = ev(tag);
    e.value = v;
    return e;
}
RadioEvent on_off(Tag tag, bool on) {
    RadioEvent e = ev(tag);
    e.on = on;
    return e;
}
// A mode event has no field of its own for data mode: the flag travels in `on`.
RadioEvent mode(std::uint8_t m, std::uint8_t filter, bool data) {
    RadioEvent e = ev(Tag::Mode);
    e.mode = m;
    e.filter = filter;
    e.on = data;
    return e;
}
// The kind is the byte after command 15 in the frame, so readings of different meters share one
// tag and differ here.
RadioEvent meter(std::uint8_t kind, std::uint8_t v) {
    RadioEvent e = level(Tag::Meter, v);
    e.kind = kind;
    return e;
}
RadioEvent span(std::uint32_t hz) {
    RadioEvent e = ev(Tag::ScopeSpan);
    e.span = hz;
    return e;
}

// A frequency report of the radio at `address` for `hz`.
Bytes report(std::uint8_t address, std::uint64_t hz) {
    // The digits go out in pairs, lowest pair first: 14,074,000 Hz is 0014074000 in ten digits and
    // is sent as 00 40 07 14 00.
    const auto bcd = frequency_to_bcd(hz);
    Bytes f{0xFE, 0xFE, 0xE0, address, 0x03};
    f.insert(f.end(), bcd.begin(), bcd.end());
    f.push_back(0xFD);
    return f;
}

// An empty expected event means the frame is well delimited but tells the engine nothing it
// reports: an unknown subcommand, a body too short, or a plain acknowledgement.
TEST(ReplyParser, EachReplyYieldsItsEvent) {
    struct Row {
        const char* frame;
        Opt event;
        bool data_mode = false;  // the engine's data mode before the frame
    };
    // Levels are decimal digits, so 01 28 is 128, and 03 00, which is 300, is held to 255. A mode
    // reply with three bytes carries mode, data flag, filter: 01 01 02 gives data on, and 03 00 03
    // gives data off even though the engine had it on. With two bytes the engine's flag is used. A
    // span reply holds half the span: 00 00 05 00 00 is 50,000 Hz and gives 100,000, while 30,000
    // is not a known half span and gives nothing.
    const Row rows[] = {
        {"FE FE E0 94 03 00 40 07 14 00 FD", frequency(14'074'000)},
        {"FE FE 00 94 00 00 40 07 14 00 FD", frequency(14'074'000)},
        {"FE FE E0 94 03 00 40 07 14 FD", std::nullopt},
        {"FE FE E0 94 04 01 02 FD", mode(1, 2, false)},
        {"FE FE E0 94 04 01 02 FD", mode(1, 2, true), true},
        {"FE FE E0 94 04 01 01 02 FD", mode(1, 2, true)},
        {"FE FE E0 94 01 03 00 03 FD", mode(3, 3, false), true},
        {"FE FE E0 94 04 05 01 FD", mode(5, 1, false)},
        {"FE FE E0 94 04 04 01 FD", std::nullopt},
        {"FE FE E0 94 04 07 00 01 FD", std::nullopt},
        {"FE FE E0 94 04 01 FD", std::nullopt},
        {"FE FE E0 94 07 00 FD", level(Tag::ActiveVfo, 0)},
        {"FE FE E0 94 07 01 FD", level(Tag::ActiveVfo, 1)},
        {"FE FE E0 94 07 D0 FD", std::nullopt},
        {"FE FE E0 94 0F 01 FD", on_off(Tag::Split, true)},
        {"FE FE E0 94 0F 00 FD", on_off(Tag::Split, false)},
        {"FE FE E0 94 15 02 01 20 FD", meter(0x02, 120)},
        {"FE FE E0 94 15 02 03 00 FD", meter(0x02, 255)},
        {"FE FE E0 94 15 11 00 FD", meter(0x11, 0)},
        {"FE FE E0 94 15 02 FD", std::nullopt},
        {"FE FE E0 94 11 20 FD", on_off(Tag::Attenuator, true)},
        {"FE FE E0 94 11 00 FD", on_off(Tag::Attenuator, false)},
        {"FE FE E0 94 11 FD", std::nullopt},
        {"FE FE E0 94 14 01 01 28 FD", level(Tag::AfGain, 128)},
        {"FE FE E0 94 14 02 00 05 FD", level(Tag::RfGain, 5)},
        {"FE FE E0 94 14 03 02 55 FD", level(Tag::Squelch, 255)},
        {"FE FE E0 94 14 06 00 77 FD", level(Tag::NoiseReductionLevel, 77)},
        {"FE FE E0 94 14 0A 01 28 FD", level(Tag::RfPower, 128)},
        {"FE FE E0 94 14 0B 02 00 FD", level(Tag::MicGain, 200)},
        {"FE FE E0 94 14 0E 00 99 FD", level(Tag::CompLevel, 99)},
        {"FE FE E0 94 14 12 00 50 FD", level(Tag::NoiseBlankerLevel, 50)},
        {"FE FE E0 94 14 15 01 00 FD", level(Tag::MonitorLevel, 100)},
        {"FE FE E0 94 14 04 01 28 FD", std::nullopt},
        {"FE FE E0 94 14 01 FD", std::nullopt},
        {"FE FE E0 94 16 02 01 FD", level(Tag::Preamp, 1)},
        {"FE FE E0 94 16 12 03 FD", level(Tag::Agc, 3)},
        {"FE FE E0 94 16 22 01 FD", on_off(Tag::NoiseBlanker, true)},
        {"FE FE E0 94 16 40 00 FD", on_off(Tag::NoiseReduction, false)},
        {"FE FE E0 94 16 50 01 FD", std::nullopt},
        {"FE FE E0 94 1A 05 00 60 01 28 FD", level(Tag::UsbRxLevel, 128)},
        {"FE FE E0 94 1A 05 00 65 02 55 FD", level(Tag::UsbTxLevel, 255)},
        {"FE FE E0 94 1A 05 00 61 01 28 FD", std::nullopt},
        {"FE FE E0 94 1A 05 01 60 01 28 FD", std::nullopt},
        {"FE FE E0 94 1A 06 00 60 01 28 FD", std::nullopt},
        {"FE FE E0 94 1A 05 00 60 FD", std::nullopt},
        {"FE FE E0 94 1C 00 01 FD", on_off(Tag::Transmit, true)},
        {"FE FE E0 94 1C 00 00 FD", on_off(Tag::Transmit, false)},
        {"FE FE E0 94 1C 01 01 FD", on_off(Tag::Tuner, true)},
        {"FE FE E0 94 1C 02 01 FD", std::nullopt},
        {"FE FE E0 94 27 15 00 00 00 05 00 00 FD", span(100'000)},
        {"FE FE E0 94 27 15 00 00 50 02 00 00 FD", span(50'000)},
        {"FE FE E0 94 27 15 00 00 00 10 00 00 FD", span(200'000)},
        {"FE FE E0 94 27 15 00 00 00 03 00 00 FD", std::nullopt},
        {"FE FE E0 94 27 15 00 00 00 05 00 FD", std::nullopt},
        {"FE FE E0 94 27 10 00 01 FD", std::nullopt},
        {"FE FE E0 94 27 00 01 FD", std::nullopt},
        {"FE FE E0 94 FB FD", std::nullopt},
        {"FE FE E0 94 FA FD", std::nullopt},
        {"FE FE E0 94 19 00 94 FD", std::nullopt},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.frame);
        // A new state per row keeps a transmit or VFO row from changing what the next row sees.
        EngineState state;
        state.radio_active = true;
        state.data_mode = r.data_mode;
        EXPECT_EQ(parse(hex(r.frame), state), r.event);
    }
}

TEST(ReplyParser, FrequencyReportsAreBoundedByTheRadioModel) {
    struct Row {
        std::uint8_t address;
        std::uint64_t hz;
        bool accepted;
    };
    // The limits are inclusive: at 0x94 both 30,000 and 74,800,000 pass, and one hertz beyond
    // either is refused. The last row is the largest number ten digits can hold.
    const Row rows[] = {
        {0x94, 29'999, false},        {0x94, 30'000, true},         {0x94, 74'800'000, true},
        {0x94, 74'800'001, false},    {0x98, 74'800'001, false},    {0xA2, 74'800'001, true},
        {0xA4, 145'500'000, true},    {0xA2, 145'500'000, true},    {0x88, 145'500'000, true},
        {0x94, 145'500'000, false},   {0xA2, 1'300'000'000, true},  {0xA2, 1'300'000'001, false},
        {0xA4, 9'999'999'999, false},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(testing::Message() << std::hex << int(r.address) << std::dec << " " << r.hz);
        EngineState state;
        // The accepted range goes with the address, so the state is set to the radio that sends
        // the report: 145,500,000 Hz passes for 0xA4 and is refused for 0x94.
        state.civ_address = r.address;
        state.radio_active = true;
        EXPECT_EQ(parse(report(r.address, r.hz), state), r.accepted ? Opt(frequency(r.hz)) : std::nullopt);
        EXPECT_EQ(state.last_accepted_frame, kNow);  // a refused value still counts as a reply
    }
}

TEST(ReplyParser, TransmitReportSetsTheEngineFlag) {
    EngineState state;
    state.radio_active = true;
    // The flag is raised first, so that the next report has something to clear and the tuner
    // report something to leave alone.
    parse(hex("FE FE E0 94 1C 00 01 FD"), state);
    EXPECT_TRUE(state.transmitting_flag);
    parse(hex("FE FE E0 94 1C 00 00 FD"), state);
    EXPECT_FALSE(state.transmitting_flag);
    parse(hex("FE FE E0 94 1C 01 01 FD"), state);  // the tuner is not the transmitter
    EXPECT_FALSE(state.transmitting_flag);
}

// The short mode reply carries no data flag: it takes the one set on the VFO
// the radio reports selected.
TEST(ReplyParser, AReportedVfoBringsItsOwnDataFlag) {
    EngineState state;
    state.radio_active = true;
    state.data_mode = true;  // set on VFO A
    // The report selects the second VFO, on which no data mode was set. The mode reply after it,
    // mode 1 with filter 1, must therefore come out with data off.
    parse(hex("FE FE E0 94 07 01 FD"), state);
    auto ev = parse(hex("FE FE E0 94 04 01 01 FD"), state);
    ASSERT_TRUE(ev);
    EXPECT_FALSE(ev->on);
    // Going back to the first VFO must bring back the flag set at the start, so the flags have to
    // be kept per VFO and not overwritten on a change.
    parse(hex("FE FE E0 94 07 00 FD"), state);
    ev = parse(hex("FE FE E0 94 04 01 01 FD"), state);
    ASSERT_TRUE(ev);
    EXPECT_TRUE(ev->on);
}

// The engine prints its active line when the core reports the end of standby: once.
TEST(ReplyParser, AnyFrameEndsStandbyOnce) {
    // None of these frames yields an event, which shows that standby ends on the arrival of a
    // frame and not on what it says. The digits 99 99 02 00 00 are 29,999 Hz, one below the lower
    // limit.
    const char* const frames[] = {
        "FE FE E0 94 FB FD",
        "FE FE E0 94 FA FD",
        "FE FE E0 94 03 99 99 02 00 00 FD",  // refused frequency
        "FE FE E0 94 03 00 FE 07 14 00 FD",  // not a frequency at all
    };
    for (const char* frame : frames) {
        SCOPED_TRACE(frame);
        // The core is created and set waking one second before kNow, so a last_accepted_frame
        // equal to kNow can only come from the drain.
        LinkCore core(0x94, kNow - std::chrono::seconds(1), {});
        core.start_waking(kNow - std::chrono::seconds(1));
        std::vector<RadioEvent> events;
        // The same frame is fed twice. The first drain reports the end of standby, the second must
        // not, or the engine would print its active line again.
        for (const bool ends_standby : {true, false}) {
            // The buffer is filled anew for each pass because drain_frames consumes what it has
            // read.
            Bytes buffer = hex(frame);
            EXPECT_EQ(core.drain_frames(buffer, kNow, events), ends_standby);
        }
        const EngineState& state = core.state();
        EXPECT_TRUE(state.radio_active);
        EXPECT_FALSE(state.waking);
        EXPECT_EQ(state.last_accepted_frame, kNow);
        EXPECT_TRUE(events.empty());
    }
}

// Malformed replies as the engines take them (scanner, then parser, after each
// read): each gives what its well-formed part says, and the good frame after
// it its own event.
TEST(ReplyParser, MalformedRepliesThenAGoodOne) {
    struct Row {
        const char* name;
        // One string is one read from the port. A frame may end in a later read than it began, or
        // be cut off by the start of the next.
        std::vector<const char*> reads;
        std::vector<RadioEvent> events;
    };
    // A new preamble inside an unfinished frame drops what came before it. In 04 01 FE FE E0 94 04
    // 03 02 FD the first mode reply is lost and the second gives mode 3 with filter 2. Frames from
    // another radio and the echo of our own request are passed over without an event, and must not
    // hide the reply that follows them.
    const Row rows[] = {
        {"a digit above 9 in a read reply", {"FE FE E0 94 03 00 FE 07 14 00 FD"}, {}},
        {"a digit above 9 in a transceive report", {"FE FE 00 94 00 00 40 A7 14 00 FD"}, {}},
        {"a units digit above 9", {"FE FE E0 94 03 0A 40 07 14 00 FD"}, {}},
        {"a bad frequency, then a good one",
         {"FE FE E0 94 03 00 FE 07 14 00 FD FE FE E0 94 03 00 40 07 14 00 FD"}, {frequency(14'074'000)}},
        {"a mode reply cut short, then the next reply",
         {"FE FE E0 94 04 01", "FE FE E0 94 04 03 02 FD"}, {mode(3, 2, false)}},
        {"the same in one read", {"FE FE E0 94 04 01 FE FE E0 94 04 03 02 FD"}, {mode(3, 2, false)}},
        {"a frequency reply cut short, then a good one",
         {"FE FE E0 94 03 00 40 07", "FE FE E0 94 03 00 50 07 14 00 FD"}, {frequency(14'075'000)}},
        {"a level reply cut short, then another level",
         {"FE FE E0 94 14 01 01", "FE FE E0 94 14 0A 01 28 FD"}, {level(Tag::RfPower, 128)}},
        {"two frames cut short, then a transceive report",
         {"FE FE E0 94 1C", "FE FE E0 94 04", "FE FE 00 94 00 00 40 07 14 00 FD"}, {frequency(14'074'000)}},
        {"a cut frame and a frame too short, then a good one",
         {"FE FE E0 94 04 01 FE FE E0 FD", "FE FE E0 94 0F 01 FD"}, {on_off(Tag::Split, true)}},
        {"a cut frame, then another radio's reply, then ours",
         {"FE FE E0 94 04 01 FE FE E0 A4 03 00 40 07 14 00 FD", "FE FE E0 94 0F 00 FD"}, {on_off(Tag::Split, false)}},
        {"a cut frame, then the echo of our own request, then a reply",
         {"FE FE E0 94 04 01", "FE FE 94 E0 03 FD", "FE FE E0 94 07 01 FD"}, {level(Tag::ActiveVfo, 1)}},
        {"an extra FE ahead of the preamble", {"FE FE FE E0 94 1C 00 01 FD"}, {on_off(Tag::Transmit, true)}},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        LinkCoreOptions options;
        // The link starts out active, so the rows deal with framing alone and not with the end of
        // standby.
        options.radio_active_at_start = true;
        LinkCore core(0x94, kNow, options);
        std::vector<RadioEvent> events;
        Bytes buffer;
        for (const char* read : r.reads) {
            const Bytes bytes = hex(read);
            buffer.insert(buffer.end(), bytes.begin(), bytes.end());
            // Draining after every read matters: a cut frame then stays in the buffer and meets
            // the next read, just as it would on a live port.
            core.drain_frames(buffer, kNow, events);
        }
        EXPECT_EQ(events, r.events);
        // Nothing may be left behind, or the remains would be put in front of the next read.
        EXPECT_TRUE(buffer.empty());
    }
}

// One division frame of a scope sweep, as the IC-7300 sends it.
Bytes division(std::uint8_t number, std::size_t samples, std::uint8_t fill = 0x20) {
    // The division number and the total are decimal digits written as hex, so 0x11 means eleven
    // divisions. The samples follow directly.
    Bytes f{0xFE, 0xFE, 0xE0, 0x94, 0x27, 0x00, 0x00, number, 0x11};
    f.insert(f.end(), samples, fill);
    f.push_back(0xFD);
    return f;
}
// The first division: scope mode, centre frequency and half span.
Bytes first_division(std::uint8_t scope_mode, std::uint32_t half_span) {
    // After the scope mode come two five-byte frequencies and a flag byte, 12 bytes in all behind
    // the total.
    Bytes f{0xFE, 0xFE, 0xE0, 0x94, 0x27, 0x00, 0x00, 0x01, 0x11, scope_mode};
    for (auto b : frequency_to_bcd(14'074'000)) f.push_back(b);
    for (auto b : frequency_to_bcd(half_span)) f.push_back(b);
    f.push_back(0x00);  // out of range flag
    f.push_back(0xFD);
    return f;
}
// The ten divisions that carry samples, second to eleventh. As the numbers are decimal digits,
// 0x10 comes right after 0x09.
const std::uint8_t kDivisions[] = {0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x10, 0x11};

TEST(ReplyParser, FirstScopeDivisionReportsTheSpanInCentreModes) {
    struct Row {
        const char* name;
        Bytes frame;
        Opt event;
    };
    // The reply holds half the span, so 50,000 gives 100,000 and 2,500 gives 5,000. In fixed mode
    // the same bytes give no span. The last row has 11 bytes where a full set-up has 12, and is
    // refused.
    const Row rows[] = {
        {"centre mode", first_division(0x00, 50'000), span(100'000)},
        {"scroll-centre mode", first_division(0x02, 2'500), span(5'000)},
        {"fixed mode", first_division(0x01, 50'000), std::nullopt},
        {"half span not in the table", first_division(0x00, 30'000), std::nullopt},
        {"too short for the set-up", division(0x01, 11, 0x00), std::nullopt},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        EngineState state;
        state.radio_active = true;
        state.wave.assign(100, 0x33);  // left over from a broken sweep
        EXPECT_EQ(parse(r.frame, state), r.event);
        // The first division empties the wave in all five rows, even where it yields no event, so
        // old samples can't run into the new sweep.
        EXPECT_TRUE(state.wave.empty());
    }
}

TEST(ReplyParser, ScopeSweepIsAssembledIntoOneWave) {
    EngineState state;
    state.radio_active = true;
    // Taken before any frame, to show at the end that the buffer was reused and not allocated
    // again for the sweep.
    const auto* storage = state.wave.data();

    // A sweep broken off after division 05 yields nothing.
    EXPECT_EQ(parse(first_division(0x00, 50'000), state), span(100'000));
    // These four divisions leave 200 samples in the wave. If the next first division did not drop
    // them, old samples would be mixed into the finished wave.
    for (std::uint8_t d : {0x02, 0x03, 0x04, 0x05}) EXPECT_EQ(parse(division(d, 50, 0x11), state), std::nullopt);

    EXPECT_EQ(parse(first_division(0x00, 50'000), state), span(100'000));
    std::vector<RadioEvent> events;
    // Each division is filled with its own number, so a sample's position shows which division it
    // came from. With 50 samples apiece the tenth starts at index 450 and must hold 0x11.
    for (std::uint8_t d : kDivisions)
        if (auto e = parse(division(d, 50, d), state)) events.push_back(*e);

    // Exactly one wave may come out of the ten divisions: it has to wait for the last of them, at
    // 500 samples, and not be sent early.
    ASSERT_EQ(events.size(), 1u);
    ASSERT_EQ(events[0].tag, Tag::ScopeWave);
    ASSERT_EQ(events[0].wave.size(), 500u);
    EXPECT_EQ(events[0].wave.front(), 0x02);
    EXPECT_EQ(events[0].wave[450], 0x11);
    // The samples leave with the event but the storage stays with the state, ready for the next
    // sweep.
    EXPECT_TRUE(state.wave.empty());
    EXPECT_EQ(state.wave.data(), storage);  // emptied, not released
    EXPECT_GE(state.wave.capacity(), 512u);
}

TEST(ReplyParser, DivisionsOutsideTheSweepAreIgnored) {
    EngineState state;
    state.radio_active = true;
    // Each of these frames has 500 samples, as many as a whole sweep, so only the division number
    // can be the reason for ignoring it. At the end of the test a single division numbered 02 with
    // 475 samples does complete a wave.
    for (std::uint8_t d : {0x00, 0x12, 0x50}) EXPECT_EQ(parse(division(d, 500), state), std::nullopt);
    EXPECT_TRUE(state.wave.empty());
    // Divisions without samples add nothing, even one cut before its count.
    EXPECT_EQ(parse(division(0x02, 0), state), std::nullopt);
    EXPECT_EQ(parse(hex("FE FE E0 94 27 00 00 02 FD"), state), std::nullopt);
    EXPECT_TRUE(state.wave.empty());
    // Ten full divisions without a first one still make a wave.
    EXPECT_EQ(parse(division(0x02, 475), state)->wave.size(), 475u);
}

// Stands in for an engine's surroundings: the GUI channel, one channel per virtual port, and a
// repaint handle that only counts. A test reads the receiving ends to see what arrived.
struct Delivery {
    std::pair<platform::Sender<RadioEvent>, platform::Receiver<RadioEvent>> gui = platform::make_channel<RadioEvent>();
    std::vector<platform::Sender<RadioEvent>> proxy_senders;
    std::vector<platform::Receiver<RadioEvent>> proxies;
    int repaints = 0;
    // The callback holds a pointer to this object, so a Delivery must stay where it was built and
    // not be copied or moved.
    RepaintHandle repaint{[this] { ++repaints; }};
    // Remembers the last meter readings between calls to emit, so a test about repeated readings
    // has to keep using the same Delivery.
    MeterReadingsShown shown;

    explicit Delivery(int ports) {
        for (int i = 0; i < ports; ++i) {
            auto [tx, rx] = platform::make_channel<RadioEvent>();
            // Sender and receiver are stored at the same index, so resetting proxies[0] cuts off
            // exactly the first port.
            proxy_senders.push_back(std::move(tx));
            proxies.push_back(std::move(rx));
        }
    }
    // The event is cloned first, which leaves the caller's own to compare with what was received.
    void emit(const RadioEvent& e) { emit_radio_event(clone_radio_event(e), gui.first, repaint, proxy_senders, shown); }
};

TEST(EventDelivery, GuiAndEveryVirtualPortGetTheirOwnCopy) {
    RadioEvent wave = ev(Tag::ScopeWave);
    wave.wave.assign(500, 0x42);
    // One event with a plain number, one with a sample vector and one with text, since the last
    // two own memory that has to be copied for every receiver.
    const RadioEvent events[] = {frequency(14'074'000), wave, RadioEvent::status("Radio hors tension (veille série active)")};
    for (const auto& e : events) {
        SCOPED_TRACE(int(e.tag));
        Delivery d(2);
        d.emit(e);
        EXPECT_EQ(d.gui.second.try_recv(), e);
        EXPECT_EQ(d.repaints, 1);
        for (auto& p : d.proxies) EXPECT_EQ(p.try_recv(), e);
    }
}

TEST(EventDelivery, AGoneReceiverStopsNobodyElse) {
    {
        SCOPED_TRACE("gui gone");
        Delivery d(2);
        // Dropping the receiving end is how a closed GUI looks to the sender. The event can't be
        // delivered there, so no repaint is asked for, yet both ports still get it.
        d.gui.second.reset();
        d.emit(frequency(7'074'000));
        EXPECT_EQ(d.repaints, 0);
        for (auto& p : d.proxies) EXPECT_EQ(p.try_recv(), frequency(7'074'000));
    }
    {
        SCOPED_TRACE("first port gone");
        Delivery d(2);
        // The dead port comes first in the list, so giving up at the first failed send would leave
        // the second port without the event.
        d.proxies[0].reset();
        d.emit(frequency(7'074'000));
        EXPECT_EQ(d.repaints, 1);
        EXPECT_EQ(d.gui.second.try_recv(), frequency(7'074'000));
        EXPECT_EQ(d.proxies[1].try_recv(), frequency(7'074'000));
    }
}

// Every reading reaches the GUI, but only a changed one wakes it; the first
// reading after a status event always does.
TEST(EventDelivery, AMeterReadingLikeTheLastOfItsKindWakesNobody) {
    const auto reading = meter;
    // The steps build on each other. A first 40 of kind 0x02 wakes the GUI and its repeat doesn't,
    // but 40 of kind 0x01 does, since the last value is kept per kind. A frequency event wakes by
    // itself and leaves the memory alone, so 41 stays silent after it. The status event clears the
    // memory for both kinds, so 41 and then 40 wake the GUI again though neither has changed.
    const struct {
        RadioEvent event;
        bool wakes;
    } steps[] = {
        {reading(0x02, 40), true},  {reading(0x02, 40), false}, {reading(0x01, 40), true},
        {reading(0x02, 41), true},  {reading(0x02, 41), false}, {frequency(14'074'000), true},
        {reading(0x02, 41), false}, {frequency(14'074'000), true}, {RadioEvent::status("Radio hors tension (veille série active)"), true},
        {reading(0x02, 41), true},  {reading(0x01, 40), true},
    };
    Delivery d(1);
    for (const auto& s : steps) {
        // Only the growth during this step counts, as repaints adds up over the whole run.
        const int before = d.repaints;
        d.emit(s.event);
        EXPECT_EQ(d.repaints - before, s.wakes ? 1 : 0) << (&s - steps);
        // Checked for the silent steps too: a reading that wakes nobody must still be waiting in
        // the channel.
        EXPECT_EQ(d.gui.second.try_recv(), s.event) << (&s - steps);
        EXPECT_EQ(d.proxies[0].try_recv(), s.event) << (&s - steps);
    }
}

}  // namespace
}  // namespace quorvan
