/*
 * Checks the frames and pauses that encode_command returns for radio commands, and the changes it
 * makes to the EngineState passed along. Table rows give the expected frames as hex text, which
 * testsupport::hex turns into bytes for comparison. The first table encodes each row's command
 * with a fresh state; the second runs several commands through one state, so an earlier command
 * can change a later frame. The last two tests call the half-span and power-frame helpers
 * directly.
 */
#include "comm/command_encoding.hpp"

#include <gtest/gtest.h>

#include "hex_bytes.hpp"

#include <chrono>
#include <sstream>
#include <string>

namespace quorvan {
namespace {

using Bytes = std::vector<std::uint8_t>;
using Tag = RadioCommand::Tag;
using std::chrono::milliseconds;

using testsupport::hex;

struct Write {
    int pause_ms;
    const char* bytes;
};

// The size check leaves this helper when the counts differ, so the loop never reads past the end
// of got; the caller still goes on to its next row. An empty want demands that nothing is written.
void expect_writes(const std::vector<CivWrite>& got, const std::vector<Write>& want) {
    ASSERT_EQ(got.size(), want.size());
    for (std::size_t i = 0; i < want.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(got[i].pause_before, milliseconds(want[i].pause_ms));
        EXPECT_EQ(got[i].bytes, hex(want[i].bytes));
    }
}

// Passes the byte on unchanged, even for a switch tag: value(Tag::SetPtt, 2) builds a PTT command
// that on_off cannot express.
RadioCommand value(Tag t, std::uint8_t v) { return RadioCommand::with_value(t, v); }
RadioCommand on_off(Tag t, bool on) { return RadioCommand::with_switch(t, on); }

// Frequencies go out as ten decimal digits, two to a byte, lowest pair first: 14,074,000 padded to
// 0014074000 gives 00 40 07 14 00. An eleventh digit is lost from the top, so 12,345,678,901 goes
// out as 2345678901. Levels take two bytes, highest digits first: 128 becomes 01 28.
TEST(CommandEncoding, FramesOfEveryCommandFromAFreshEngine) {
    struct Row {
        const char* name;
        RadioCommand cmd;
        std::uint8_t address;
        std::vector<Write> writes;
    };
    // Scope commands give two writes, with 20 or 25 ms before the second. A span of 100 kHz sends
    // half of it, 50,000 Hz, as 00 00 05 00 00 after one more zero byte. Callers must accept an
    // empty list, as for power and shutdown.
    const Row rows[] = {
        {"frequency", RadioCommand::set_frequency(14'074'000), 0x94, {{0, "FE FE 94 E0 05 00 40 07 14 00 FD"}}},
        {"frequency at IC-9700", RadioCommand::set_frequency(145'500'000), 0xA2, {{0, "FE FE A2 E0 05 00 00 50 45 01 FD"}}},
        {"frequency of eleven digits", RadioCommand::set_frequency(12'345'678'901), 0x94,
         {{0, "FE FE 94 E0 05 01 89 67 45 23 FD"}}},
        {"mode", RadioCommand::set_mode(OperatingMode::Usb, 2), 0x94, {{0, "FE FE 94 E0 06 01 02 FD"}}},
        {"mode FM", RadioCommand::set_mode(OperatingMode::Fm, 1), 0x88, {{0, "FE FE 88 E0 06 05 01 FD"}}},
        {"data mode on takes filter 1 at first", on_off(Tag::SetDataMode, true), 0x94, {{0, "FE FE 94 E0 1A 06 01 01 FD"}}},
        {"data mode off", on_off(Tag::SetDataMode, false), 0x94, {{0, "FE FE 94 E0 1A 06 00 00 FD"}}},
        {"ptt on", on_off(Tag::SetPtt, true), 0x94, {{0, "FE FE 94 E0 1C 00 01 FD"}}},
        {"ptt off", on_off(Tag::SetPtt, false), 0x94, {{0, "FE FE 94 E0 1C 00 00 FD"}}},
        {"ptt counts the lowest bit only", value(Tag::SetPtt, 2), 0x94, {{0, "FE FE 94 E0 1C 00 00 FD"}}},
        {"vfo A", value(Tag::SelectVfo, 0), 0x94, {{0, "FE FE 94 E0 07 00 FD"}}},
        {"vfo B", value(Tag::SelectVfo, 1), 0x94, {{0, "FE FE 94 E0 07 01 FD"}}},
        {"any other vfo number is B", value(Tag::SelectVfo, 2), 0x94, {{0, "FE FE 94 E0 07 01 FD"}}},
        {"exchange", RadioCommand::plain(Tag::ExchangeVfo), 0x94, {{0, "FE FE 94 E0 07 B0 FD"}}},
        {"equalize", RadioCommand::plain(Tag::EqualizeVfo), 0x94, {{0, "FE FE 94 E0 07 A0 FD"}}},
        {"split on", on_off(Tag::SetSplit, true), 0x94, {{0, "FE FE 94 E0 0F 01 FD"}}},
        {"split off", on_off(Tag::SetSplit, false), 0x94, {{0, "FE FE 94 E0 0F 00 FD"}}},
        {"af gain", value(Tag::SetAfGain, 128), 0x94, {{0, "FE FE 94 E0 14 01 01 28 FD"}}},
        {"rf gain", value(Tag::SetRfGain, 0), 0x94, {{0, "FE FE 94 E0 14 02 00 00 FD"}}},
        {"squelch", value(Tag::SetSquelch, 5), 0x94, {{0, "FE FE 94 E0 14 03 00 05 FD"}}},
        {"mic gain is 0B", value(Tag::SetMicGain, 200), 0x94, {{0, "FE FE 94 E0 14 0B 02 00 FD"}}},
        {"rf power is 0A", value(Tag::SetRfPower, 255), 0x94, {{0, "FE FE 94 E0 14 0A 02 55 FD"}}},
        {"compressor", value(Tag::SetCompLevel, 99), 0x94, {{0, "FE FE 94 E0 14 0E 00 99 FD"}}},
        {"monitor", value(Tag::SetMonitorLevel, 100), 0x94, {{0, "FE FE 94 E0 14 15 01 00 FD"}}},
        {"preamp", value(Tag::SetPreamp, 2), 0x94, {{0, "FE FE 94 E0 16 02 02 FD"}}},
        {"preamp passes any byte", value(Tag::SetPreamp, 7), 0x94, {{0, "FE FE 94 E0 16 02 07 FD"}}},
        {"attenuator on", on_off(Tag::SetAttenuator, true), 0x94, {{0, "FE FE 94 E0 11 20 FD"}}},
        {"attenuator off", on_off(Tag::SetAttenuator, false), 0x94, {{0, "FE FE 94 E0 11 00 FD"}}},
        {"agc", value(Tag::SetAgc, 3), 0x94, {{0, "FE FE 94 E0 16 12 03 FD"}}},
        {"tuner", on_off(Tag::SetTuner, true), 0x94, {{0, "FE FE 94 E0 1C 01 01 FD"}}},
        {"noise blanker", on_off(Tag::SetNoiseBlanker, true), 0x94, {{0, "FE FE 94 E0 16 22 01 FD"}}},
        {"noise reduction", on_off(Tag::SetNoiseReduction, false), 0x94, {{0, "FE FE 94 E0 16 40 00 FD"}}},
        {"noise blanker level", value(Tag::SetNoiseBlankerLevel, 50), 0x94, {{0, "FE FE 94 E0 14 12 00 50 FD"}}},
        {"noise reduction level", value(Tag::SetNoiseReductionLevel, 77), 0x94, {{0, "FE FE 94 E0 14 06 00 77 FD"}}},
        {"scope on", on_off(Tag::SetScope, true), 0x94,
         {{0, "FE FE 94 E0 27 10 01 FD"}, {20, "FE FE 94 E0 27 11 01 FD"}}},
        {"scope off", on_off(Tag::SetScope, false), 0xA4,
         {{0, "FE FE A4 E0 27 10 00 FD"}, {20, "FE FE A4 E0 27 11 00 FD"}}},
        {"scope span 100 kHz", RadioCommand::set_scope_span(100'000), 0x94,
         {{0, "FE FE 94 E0 27 14 00 00 FD"}, {25, "FE FE 94 E0 27 15 00 00 00 05 00 00 FD"}}},
        {"scope span not in the table", RadioCommand::set_scope_span(12'345), 0x94,
         {{0, "FE FE 94 E0 27 14 00 00 FD"}, {25, "FE FE 94 E0 27 15 00 00 50 00 00 00 FD"}}},
        {"usb rx level", value(Tag::SetUsbRxLevel, 64), 0x94, {{0, "FE FE 94 E0 1A 05 00 60 00 64 FD"}}},
        {"usb tx level", value(Tag::SetUsbTxLevel, 128), 0x94, {{0, "FE FE 94 E0 1A 05 00 65 01 28 FD"}}},
        {"power on is the engine's", on_off(Tag::SetPower, true), 0x94, {}},
        {"power off is the engine's", on_off(Tag::SetPower, false), 0x94, {}},
        {"shutdown writes nothing", RadioCommand::plain(Tag::Shutdown), 0x94, {}},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        // A new state keeps the rows independent of their order. With a shared one, filter 2 from
        // a mode row could reach a later data mode row that expects filter 1.
        EngineState state;
        state.civ_address = r.address;
        expect_writes(encode_command(r.cmd, state), r.writes);
    }
}

// The state changes during encoding itself: nothing here sends the writes or reports back.
// Commands must therefore be encoded in the order they are sent.
TEST(CommandEncoding, CommandsUpdateTheEngineStateWhateverTheWritesDo) {
    struct Row {
        const char* name;
        std::vector<RadioCommand> cmds;
        const char* last_frame;  // the last write of the last command
        std::uint8_t filter;
        bool data_mode, transmitting, scope_on;
    };
    // The data flag belongs to the selected VFO. Where A is switched on, then B selected and
    // switched off, going back to A gives true again; a single shared flag would end up false.
    const Row rows[] = {
        {"data mode on keeps the filter of the last mode",
         {RadioCommand::set_mode(OperatingMode::Usb, 2), on_off(Tag::SetDataMode, true)},
         "FE FE 94 E0 1A 06 01 02 FD", 2, true, false, false},
        {"data mode off ignores the filter",
         {RadioCommand::set_mode(OperatingMode::Lsb, 3), on_off(Tag::SetDataMode, true), on_off(Tag::SetDataMode, false)},
         "FE FE 94 E0 1A 06 00 00 FD", 3, false, false, false},
        {"a later mode replaces the filter",
         {RadioCommand::set_mode(OperatingMode::Usb, 3), RadioCommand::set_mode(OperatingMode::Cw, 1),
          on_off(Tag::SetDataMode, true)},
         "FE FE 94 E0 1A 06 01 01 FD", 1, true, false, false},
        {"each VFO keeps its own data flag",
         {on_off(Tag::SetDataMode, true), RadioCommand::with_value(Tag::SelectVfo, 1), on_off(Tag::SetDataMode, false),
          RadioCommand::with_value(Tag::SelectVfo, 0)},
         "FE FE 94 E0 07 00 FD", 1, true, false, false},
        {"the other VFO's flag once selected",
         {on_off(Tag::SetDataMode, true), RadioCommand::with_value(Tag::SelectVfo, 1)}, "FE FE 94 E0 07 01 FD", 1,
         false, false, false},
        {"an exchange swaps the flags",
         {on_off(Tag::SetDataMode, true), RadioCommand::with_value(Tag::ExchangeVfo, 0)}, "FE FE 94 E0 07 B0 FD", 1,
         false, false, false},
        {"ptt on", {on_off(Tag::SetPtt, true)}, "FE FE 94 E0 1C 00 01 FD", 1, false, true, false},
        {"ptt off after on", {on_off(Tag::SetPtt, true), on_off(Tag::SetPtt, false)}, "FE FE 94 E0 1C 00 00 FD", 1,
         false, false, false},
        {"scope on", {on_off(Tag::SetScope, true)}, "FE FE 94 E0 27 11 01 FD", 1, false, false, true},
        {"scope off after on", {on_off(Tag::SetScope, true), on_off(Tag::SetScope, false)}, "FE FE 94 E0 27 11 00 FD",
         1, false, false, false},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        EngineState state;
        std::vector<CivWrite> writes;
        // State carries over between commands, while only the last command's writes are kept. USB
        // with filter 2, then data mode on, ends with 1A 06 01 02.
        for (const auto& c : r.cmds) writes = encode_command(c, state);
        ASSERT_FALSE(writes.empty());
        EXPECT_EQ(writes.back().bytes, hex(r.last_frame));
        EXPECT_EQ(state.remembered_filter, r.filter);
        EXPECT_EQ(state.data_mode, r.data_mode);
        EXPECT_EQ(state.transmitting_flag, r.transmitting);
        EXPECT_EQ(state.scope_on, r.scope_on);
    }
}

TEST(CommandEncoding, HalfSpanOfEveryScopeSpan) {
    // Eight spans map to exactly half their value. The last three, 0, 12,345 and 2,000,000, get
    // 5,000 instead, so the result is not always half of the input.
    const std::pair<std::uint32_t, std::uint32_t> rows[] = {
        {5'000, 2'500},     {10'000, 5'000},     {20'000, 10'000},     {50'000, 25'000},
        {100'000, 50'000},  {200'000, 100'000},  {500'000, 250'000},   {1'000'000, 500'000},
        {0, 5'000},         {12'345, 5'000},     {2'000'000, 5'000},
    };
    for (const auto& [full, half] : rows) {
        SCOPED_TRACE(full);
        EXPECT_EQ(half_span_for(full), half);
    }
}

// wake_up_bytes puts 150 bytes of FE before an ordinary seven-byte power-on frame, hence 157.
// Power off is the bare frame. encode_command writes nothing for SetPower, so these bytes have to
// come from here.
TEST(CommandEncoding, PowerFrames) {
    const Bytes wake = wake_up_bytes(0x94);
    ASSERT_EQ(wake.size(), 157u);
    EXPECT_EQ(Bytes(wake.begin(), wake.begin() + 150), Bytes(150, 0xFE));
    EXPECT_EQ(Bytes(wake.begin() + 150, wake.end()), hex("FE FE 94 E0 18 01 FD"));
    EXPECT_EQ(power_off_frame(0xA4), hex("FE FE A4 E0 18 00 FD"));
}

}  // namespace
}  // namespace quorvan
