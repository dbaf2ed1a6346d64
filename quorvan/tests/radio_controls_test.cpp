/*
 * Checks the radio control table against hand-written CI-V frames, first through the encoder and
 * parser alone, then over a pty against a simulated radio. Both passes walk the control table and
 * look up the matching wire row by command tag, which gives the value to send and names the row in
 * failure output. The value then travels from command to frame, to parsed event, to an App field
 * and back out through the state push, so a mismatch at one stage shows up as a failure for that
 * row. A last test feeds in replies that must yield no event.
 */
#include "comm/radio_controls.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <optional>
#include <stdexcept>
#include <string>

#include "comm/civ_codec.hpp"
#include "comm/command_encoding.hpp"
#include "comm/command_queue.hpp"
#include "comm/poll_core.hpp"
#include "comm/reply_parser.hpp"
#include "gui/app/control_fields.hpp"
#include "gui/app/radio_events.hpp"
#include "hex_bytes.hpp"
#include "platform/gui/fake_context.hpp"
#include "platform/serial_port.hpp"
#include "sim_radio.hpp"

namespace quorvan {
namespace {

using testsupport::hex;
using Bytes = std::vector<std::uint8_t>;
using CT = RadioCommand::Tag;

// One row per control: a value to send and its frame on the wire (radio 94).
struct WireCase {
    CT command;
    std::uint8_t value;
    const char* frame;
};

// Levels travel as four decimal digits packed two to a byte, high pair first: 128 goes out as 01
// 28 and 7 as 00 07. On/off and small selector values take a single byte, except the attenuator,
// whose value 1 is sent as 20.
constexpr WireCase kWire[] = {
    {CT::SetAfGain, 200, "FE FE 94 E0 14 01 02 00 FD"},
    {CT::SetRfGain, 255, "FE FE 94 E0 14 02 02 55 FD"},
    {CT::SetSquelch, 7, "FE FE 94 E0 14 03 00 07 FD"},
    {CT::SetRfPower, 128, "FE FE 94 E0 14 0A 01 28 FD"},
    {CT::SetMicGain, 50, "FE FE 94 E0 14 0B 00 50 FD"},
    {CT::SetCompLevel, 99, "FE FE 94 E0 14 0E 00 99 FD"},
    {CT::SetMonitorLevel, 100, "FE FE 94 E0 14 15 01 00 FD"},
    {CT::SetPreamp, 2, "FE FE 94 E0 16 02 02 FD"},
    {CT::SetAttenuator, 1, "FE FE 94 E0 11 20 FD"},
    {CT::SetAgc, 3, "FE FE 94 E0 16 12 03 FD"},
    {CT::SetTuner, 1, "FE FE 94 E0 1C 01 01 FD"},
    {CT::SetUsbRxLevel, 120, "FE FE 94 E0 1A 05 00 60 01 20 FD"},
    {CT::SetUsbTxLevel, 0, "FE FE 94 E0 1A 05 00 65 00 00 FD"},
    {CT::SetNoiseBlanker, 1, "FE FE 94 E0 16 22 01 FD"},
    {CT::SetNoiseReduction, 0, "FE FE 94 E0 16 40 00 FD"},
    {CT::SetNoiseBlankerLevel, 30, "FE FE 94 E0 14 12 00 30 FD"},
    {CT::SetNoiseReductionLevel, 240, "FE FE 94 E0 14 06 02 40 FD"},
};

// Returns a pointer into the static table, or null when the tag has no row; callers assert on that
// before using it.
const WireCase* wire_case(CT tag) {
    for (const WireCase& w : kWire)
        if (w.command == tag) return &w;
    return nullptr;
}

// Compares only the first r.size bytes of the read, because the rest of its buffer is not part of
// the request. A request that merely begins with the same bytes does not match, since the lengths
// must agree too.
bool in_read_cycle(const ControlRead& r) {
    for (std::size_t i = 0; i < kReadCycleLength; ++i) {
        const auto req = read_cycle_request(i);
        if (std::equal(req.begin(), req.end(), r.bytes.begin(), r.bytes.begin() + r.size) && req.size() == r.size)
            return true;
    }
    return false;
}

// Every row: its command's frame; the radio's answer in the same form parsed
// back and taken into the row's App field; the state push sending that value
// as the same frame again; its read in the cycle and its coalescing.
TEST(RadioControls, EveryRowGoesOutComesBackIntoTheAppAndIsPushedAgain) {
    // Equal counts, together with the null check on each lookup below, keep a control from being
    // added without a wire row.
    ASSERT_EQ(std::size(kWire), kRadioControls.size());
    platform::FakeClock clock;
    platform::gui::FakeGuiContext ctx{clock};
    for (const RadioControl& c : kRadioControls) {
        const WireCase* w = wire_case(c.command);
        ASSERT_NE(w, nullptr) << static_cast<int>(c.command);
        SCOPED_TRACE(w->frame);
        // Comparing addresses rather than contents also catches two table entries sharing a
        // command or event tag: the lookup could return only one of them.
        EXPECT_EQ(control_for_command(c.command), &c);
        EXPECT_EQ(control_for_event(c.event), &c);

        EngineState state;
        state.civ_address = 0x94;
        state.radio_active = true;
        const auto writes = encode_command(RadioCommand::with_value(c.command, w->value), state);
        ASSERT_EQ(writes.size(), 1u);
        EXPECT_EQ(writes[0].bytes, hex(w->frame));

        // The set frame doubles as the radio's answer once the two address bytes trade places: 94
        // E0 becomes E0 94, and the command and data bytes stay as they are.
        Bytes reply = writes[0].bytes;
        std::swap(reply[2], reply[3]);
        auto ev = parse_reply(reply, state, platform::SteadyTime{});
        ASSERT_TRUE(ev.has_value());
        EXPECT_EQ(ev->tag, c.event);

        const ControlField* f = control_field(c.command);
        ASSERT_NE(f, nullptr);
        // Away from each field's default, so that taking the event shows.
        App app;
        // A flag starts as the opposite of the value sent. A level starts one higher, and the cast
        // wraps 255 to 0, which still differs from 255.
        if (f->flag)
            app.*f->flag = (w->value & 1) == 0;
        else
            app.*f->level = static_cast<std::uint8_t>(w->value + 1);
        app.last_user_action = clock.now() - std::chrono::seconds(10);
        DrainOutcome out;
        apply_radio_event(app, *ev, clock.now(), out);
        if (f->flag)
            EXPECT_EQ(app.*f->flag, (w->value & 1) != 0);
        else
            EXPECT_EQ(app.*f->level, w->value);

        const auto pushed = radio_state_commands(app);
        const auto it = std::find_if(pushed.begin(), pushed.end(),
                                     [&](const RadioCommand& p) { return p.tag == c.command; });
        ASSERT_NE(it, pushed.end());
        // A fresh engine state with only the address set, so the second encoding cannot lean on
        // anything the first one left behind.
        EngineState again;
        again.civ_address = 0x94;
        const auto back = encode_command(*it, again);
        ASSERT_EQ(back.size(), 1u);
        EXPECT_EQ(back[0].bytes, hex(w->frame));

        // Checked in both directions: a control not marked for the cycle must also be absent from
        // it.
        EXPECT_EQ(in_read_cycle(control_read(c)), c.read_in_cycle);
        EXPECT_EQ(is_coalesced_tag(c.command), c.coalesced);
    }
}

// The program's end of the simulated radio's pty: one frame out, the
// radio's answer to it back, however the pty cuts it.
class RadioOnPty {
public:
    // Throws when the port cannot be opened, because gtest's fatal assertions return from a void
    // function and cannot be used in a constructor.
    RadioOnPty() {
        std::string error;
        auto port = platform::SerialPort::open(radio_.port_path(), 115200, &error);
        if (!port) throw std::runtime_error(error);
        port_.emplace(std::move(*port));
    }
    Bytes exchange(const Bytes& frame) {
        EXPECT_TRUE(port_->write(frame));
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        std::array<std::uint8_t, 64> chunk{};
        Bytes answer;
        while (std::chrono::steady_clock::now() < deadline) {
            // Scans again after any result other than a full frame or a need for more bytes, so
            // several items already buffered are worked through before the next read.
            for (;;) {
                const ScanStep step = extract_civ_frame(pending_, 0x94, answer);
                if (step == ScanStep::Accepted) return answer;
                if (step == ScanStep::NeedMore) break;
            }
            const auto r = port_->read(chunk, 50);
            if (r.status == platform::ReadStatus::Error) break;
            pending_.insert(pending_.end(), chunk.begin(), chunk.begin() + r.count);
        }
        // Records the failure without stopping the test; the empty result then also fails the
        // caller's comparison with the expected answer.
        ADD_FAILURE() << "the radio did not answer";
        return {};
    }

private:
    // Declared before the port so that it is destroyed after it: the port closes while the
    // simulated radio still exists.
    sim::SimRadio radio_;
    std::optional<platform::SerialPort> port_;
    // Outlives a single exchange, so a partial frame is completed by later reads.
    Bytes pending_;
};

// Every row through the simulated radio: the set leaves encoded and is
// acknowledged; the read comes back, is parsed and lands in the row's App
// field; once the radio holds another value, the state push sets that field's
// value again, and the radio reads back as it was set first.
TEST(RadioControls, EveryRowThroughTheSimulatedRadio) {
    const Bytes ack = hex("FE FE E0 94 FB FD");
    RadioOnPty radio;
    platform::FakeClock clock;
    platform::gui::FakeGuiContext ctx{clock};
    EngineState state;
    state.civ_address = 0x94;
    state.radio_active = true;
    // The assertion inside leaves only this lambda, so after a wrong write count the row carries
    // on with its remaining steps.
    auto set = [&](const RadioCommand& cmd) {
        const auto writes = encode_command(cmd, state);
        ASSERT_EQ(writes.size(), 1u);
        EXPECT_EQ(radio.exchange(writes[0].bytes), ack);
    };
    // Wraps the control's read bytes in the address header and the FD terminator, then checks that
    // the answer is matched to this very table entry before parsing it.
    auto read_back = [&](const RadioControl& c) -> std::optional<RadioEvent> {
        const ControlRead r = control_read(c);
        Bytes request{0xFE, 0xFE, 0x94, 0xE0};
        request.insert(request.end(), r.bytes.begin(), r.bytes.begin() + r.size);
        request.push_back(0xFD);
        const Bytes answer = radio.exchange(request);
        EXPECT_EQ(control_for_reply(answer), &c);
        return parse_control(c, answer);
    };

    for (const RadioControl& c : kRadioControls) {
        const WireCase* w = wire_case(c.command);
        ASSERT_NE(w, nullptr) << static_cast<int>(c.command);
        SCOPED_TRACE(w->frame);
        const ControlField* f = control_field(c.command);
        ASSERT_NE(f, nullptr);
        // Differs from the value under test in either case: a flag flips its low bit, while level
        // 200 becomes 201 and 255 wraps to 0.
        const std::uint8_t other = f->flag ? w->value ^ 1 : static_cast<std::uint8_t>(w->value + 1);

        set(RadioCommand::with_value(c.command, w->value));
        auto ev = read_back(c);
        ASSERT_TRUE(ev.has_value());
        EXPECT_EQ(ev->tag, c.event);

        App app;
        if (f->flag)
            app.*f->flag = (other & 1) != 0;
        else
            app.*f->level = other;
        app.last_user_action = clock.now() - std::chrono::seconds(10);
        DrainOutcome out;
        // Applying a copy keeps ev as it was read, for the comparison that ends the row.
        RadioEvent taken = *ev;
        apply_radio_event(app, taken, clock.now(), out);
        if (f->flag)
            EXPECT_EQ(app.*f->flag, (w->value & 1) != 0);
        else
            EXPECT_EQ(app.*f->level, w->value);

        set(RadioCommand::with_value(c.command, other));
        const auto pushed = radio_state_commands(app);
        const auto it = std::find_if(pushed.begin(), pushed.end(),
                                     [&](const RadioCommand& p) { return p.tag == c.command; });
        ASSERT_NE(it, pushed.end());
        set(*it);
        // The radio was just moved to the other value, so the whole event can match the first
        // reading only if the pushed command really restored it.
        EXPECT_EQ(read_back(c), ev);
    }
}

// The frames cover missing data (14 01 and 11 with nothing after), one data byte where the USB
// level has two (1A 05 00 60 01), and unlisted subcommands or items (16 99, 14 7F, 1A 05 00 61).
TEST(RadioControls, ShortOrUnknownRepliesGiveNoEvent) {
    EngineState state;
    state.radio_active = true;
    for (const char* frame : {"FE FE E0 94 14 01 FD", "FE FE E0 94 16 99 01 FD", "FE FE E0 94 11 FD",
                              "FE FE E0 94 1A 05 00 60 01 FD", "FE FE E0 94 14 7F 01 00 FD",
                              "FE FE E0 94 1A 05 00 61 01 20 FD"}) {
        SCOPED_TRACE(frame);
        EXPECT_FALSE(parse_reply(hex(frame), state, platform::SteadyTime{}).has_value());
    }
}

}  // namespace
}  // namespace quorvan
