/*
 * Tests the virtual serial ports that answer outside software in the radio's place. Radio reports
 * are folded into a ProxyCache, and a request frame plus that cache gives a reply and the commands
 * to pass on. The first tests call those steps directly, with fixed times instead of sleeps. The
 * later ones run a real port thread on a pty: the test plays the outside software on the master
 * end and the radio link on the two channels. A set must be confirmed by a report, or time out,
 * before the frames behind it are answered.
 */
#include "comm/virtual_com.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <thread>

#include "comm/connection.hpp"
#include "console_tap.hpp"
#include "loopback.hpp"
#include "platform/pty.hpp"
#include "poll_until.hpp"

namespace quorvan {
namespace {

using namespace std::chrono_literals;
using Bytes = std::vector<std::uint8_t>;

// Semicolons and commas both separate names, blanks around a name are trimmed and empty pieces
// vanish, so ";;, ,;" gives no names at all. Duplicates stay: "COM5;COM5" yields two entries. The
// accented names guard against trimming that works byte by byte and cuts into a UTF-8 character.
TEST(VirtualCom, SplitsThePortList) {
    const struct {
        const char* text;
        std::vector<std::string> names;
    } cases[] = {
        {" COM10 ; ; COM11,COM12 ", {"COM10", "COM11", "COM12"}},
        {";;, ,;", {}},
        {"", {}},
        {"/dev/pts/3", {"/dev/pts/3"}},
        {"COM5;COM5", {"COM5", "COM5"}},
        {"\u00a0COM7\u3000,\tCOM8\n", {"COM7", "COM8"}},  // Unicode blanks count too
        {"Pörtchen ; é", {"Pörtchen", "é"}},
    };
    for (const auto& c : cases) EXPECT_EQ(split_port_list(c.text), c.names) << c.text;
}

// Fits reports whose content is one byte or one switch. Frequency and mode reports use other
// fields and have their own builders below.
RadioEvent report(RadioEvent::Tag tag, std::uint8_t value = 0, bool on = false) {
    RadioEvent ev;
    ev.tag = tag;
    ev.value = value;
    ev.on = on;
    return ev;
}

// Events are applied in list order, and the order matters: a frequency report belongs to whichever
// VFO was last reported active, so moving an ActiveVfo event changes which VFO gets the number.
ProxyCache cache_of(const std::vector<RadioEvent>& events) {
    ProxyCache cache;
    for (const RadioEvent& ev : events) apply_proxy_event(cache, ev);
    return cache;
}

RadioEvent frequency_report(std::uint64_t hz) {
    RadioEvent f;
    f.tag = RadioEvent::Tag::Frequency;
    f.frequency = hz;
    return f;
}

// The data-mode flag travels in the event's general "on" field, beside the mode and filter
// numbers.
RadioEvent mode_report(OperatingMode m, std::uint8_t filter, bool data) {
    RadioEvent mode;
    mode.tag = RadioEvent::Tag::Mode;
    mode.mode = static_cast<std::uint8_t>(m);
    mode.filter = filter;
    mode.on = data;
    return mode;
}

using Tag = RadioEvent::Tag;
using Cmd = RadioCommand::Tag;

TEST(VirtualCom, AnswersFramesAsTheRadioWould) {
    // A cache without reports still answers frequency and mode: 14,074,000 Hz, USB, filter 1, data
    // off. Other state, such as transmit, has no default and its read is refused until a report
    // arrives.
    const ProxyCache initial;
    RadioEvent meter = report(Tag::Meter, 120);
    // The kind matches the sub-command of the meter read, so 15 02 finds this value while 15 11 is
    // refused as not reported.
    meter.kind = 0x02;
    // VFO A alone is known here, so reads of the other VFO must be refused. The status event at
    // the end must leave the cache as it was.
    const ProxyCache lsb = cache_of({frequency_report(7'074'000), mode_report(OperatingMode::Lsb, 2, true),
                                     report(Tag::Transmit, 0, true), report(Tag::Tuner, 0, false),
                                     report(Tag::RfPower, 128), report(Tag::Split, 0, true), meter,
                                     report(Tag::Preamp, 1), report(Tag::Attenuator, 0, true),
                                     report(Tag::UsbRxLevel, 100), RadioEvent::status("ignored")});
    // VFO A reported, then B selected and reported.
    const ProxyCache on_b = cache_of({frequency_report(7'074'000), report(Tag::ActiveVfo, 1),
                                      frequency_report(14'100'000), mode_report(OperatingMode::Cw, 1, false)});
    // Replies swap the addresses of the request: to E0, from 94. FB accepts a set and FA refuses a
    // frame.
    const Bytes fb94{0xFE, 0xFE, 0xE0, 0x94, 0xFB, 0xFD};
    const Bytes fa94{0xFE, 0xFE, 0xE0, 0x94, 0xFA, 0xFD};
    // Commands from a port are marked with their origin, so the expected ones are built with the
    // same mark.
    const auto cmd = [](RadioCommand c) { return c.from_virtual_port(); };
    // Frequencies travel as five BCD bytes, lowest digits first: 14,074,000 Hz is 0014074000 in
    // ten digits, sent as 00 40 07 14 00. A byte such as FE is no pair of decimal digits, and the
    // set is refused.
    const auto freq = [&](std::uint64_t hz) { return cmd(RadioCommand::set_frequency(hz)); };
    const auto on = [&](Cmd t, bool v) { return cmd(RadioCommand::with_switch(t, v)); };
    // Levels travel as two BCD bytes holding the decimal value: 01 28 stands for 128, not for
    // hexadecimal 0x0128.
    const auto val = [&](Cmd t, std::uint8_t v) { return cmd(RadioCommand::with_value(t, v)); };
    const auto mode = [&](OperatingMode m, std::uint8_t f) { return cmd(RadioCommand::set_mode(m, f)); };
    // Builds a read's reply: header, command byte, payload, end byte, and no commands, since a
    // read must send nothing to the radio. The address 94 is fixed here, so the case for address
    // A4 spells out its reply.
    const auto data = [](std::uint8_t c, std::initializer_list<std::uint8_t> rest) {
        Bytes b{0xFE, 0xFE, 0xE0, 0x94, c};
        b.insert(b.end(), rest);
        b.push_back(0xFD);
        return ProxyAnswer{b, {}};
    };
    // One frame may need several commands, and their order is compared too: a 26 00 set gives the
    // mode first, then the data switch. A single FB acknowledges them together.
    const auto passed = [&](std::vector<RadioCommand> c) { return ProxyAnswer{fb94, std::move(c)}; };
    // The empty command list is part of the check: a refused set must not reach the radio in any
    // form.
    const ProxyAnswer refused{fa94, {}};
    const struct {
        const char* what;
        std::uint8_t addr;
        // A reference, so the caches above have to outlive this table.
        const ProxyCache& cache;
        Bytes frame;
        // An empty optional means silence, which differs from a refusal: frames for another radio,
        // from another controller, or without a command byte get no reply at all.
        std::optional<ProxyAnswer> answer;
    } cases[] = {
        // Reads the reports answer, in the radio's own format.
        {"frequency read, nothing reported yet", 0x94, initial, {0xFE, 0xFE, 0x94, 0xE0, 0x03, 0xFD},
         data(0x03, {0x00, 0x40, 0x07, 0x14, 0x00})},
        {"frequency read after a report", 0x94, lsb, {0xFE, 0xFE, 0x94, 0xE0, 0x03, 0xFD},
         data(0x03, {0x00, 0x40, 0x07, 0x07, 0x00})},
        {"mode read: 8 bytes even in data mode", 0x94, lsb, {0xFE, 0xFE, 0x94, 0xE0, 0x04, 0xFD}, data(0x04, {0x00, 0x02})},
        {"mode read, initial", 0x94, initial, {0xFE, 0xFE, 0x94, 0xE0, 0x04, 0xFD}, data(0x04, {0x01, 0x01})},
        {"selected VFO frequency read", 0x94, lsb, {0xFE, 0xFE, 0x94, 0xE0, 0x25, 0x00, 0xFD},
         data(0x25, {0x00, 0x00, 0x40, 0x07, 0x07, 0x00})},
        {"other VFO frequency read", 0x94, on_b, {0xFE, 0xFE, 0x94, 0xE0, 0x25, 0x01, 0xFD},
         data(0x25, {0x01, 0x00, 0x40, 0x07, 0x07, 0x00})},
        {"selected VFO B frequency", 0x94, on_b, {0xFE, 0xFE, 0x94, 0xE0, 0x03, 0xFD},
         data(0x03, {0x00, 0x00, 0x10, 0x14, 0x00})},
        {"selected VFO mode read", 0x94, lsb, {0xFE, 0xFE, 0x94, 0xE0, 0x26, 0x00, 0xFD},
         data(0x26, {0x00, 0x00, 0x01, 0x02})},
        {"selected VFO mode read, data off", 0x94, initial, {0xFE, 0xFE, 0x94, 0xE0, 0x26, 0x00, 0xFD},
         data(0x26, {0x00, 0x01, 0x00, 0x01})},
        {"data mode read", 0x94, lsb, {0xFE, 0xFE, 0x94, 0xE0, 0x1A, 0x06, 0xFD}, data(0x1A, {0x06, 0x01, 0x02})},
        {"transmit state", 0x94, lsb, {0xFE, 0xFE, 0x94, 0xE0, 0x1C, 0x00, 0xFD}, data(0x1C, {0x00, 0x01})},
        {"tuner", 0x94, lsb, {0xFE, 0xFE, 0x94, 0xE0, 0x1C, 0x01, 0xFD}, data(0x1C, {0x01, 0x00})},
        {"RF power level", 0x94, lsb, {0xFE, 0xFE, 0x94, 0xE0, 0x14, 0x0A, 0xFD}, data(0x14, {0x0A, 0x01, 0x28})},
        {"S-meter", 0x94, lsb, {0xFE, 0xFE, 0x94, 0xE0, 0x15, 0x02, 0xFD}, data(0x15, {0x02, 0x01, 0x20})},
        {"split", 0x94, lsb, {0xFE, 0xFE, 0x94, 0xE0, 0x0F, 0xFD}, data(0x0F, {0x01})},
        {"preamplifier", 0x94, lsb, {0xFE, 0xFE, 0x94, 0xE0, 0x16, 0x02, 0xFD}, data(0x16, {0x02, 0x01})},
        {"attenuator", 0x94, lsb, {0xFE, 0xFE, 0x94, 0xE0, 0x11, 0xFD}, data(0x11, {0x20})},
        {"USB receive level", 0x94, lsb, {0xFE, 0xFE, 0x94, 0xE0, 0x1A, 0x05, 0x00, 0x60, 0xFD},
         data(0x1A, {0x05, 0x00, 0x60, 0x01, 0x00})},
        // Reads the reports cannot answer are refused.
        {"other VFO never reported", 0x94, lsb, {0xFE, 0xFE, 0x94, 0xE0, 0x25, 0x01, 0xFD}, refused},
        {"other VFO mode never reported", 0x94, lsb, {0xFE, 0xFE, 0x94, 0xE0, 0x26, 0x01, 0xFD}, refused},
        {"transmit state before any report", 0x94, initial, {0xFE, 0xFE, 0x94, 0xE0, 0x1C, 0x00, 0xFD}, refused},
        {"a level not reported", 0x94, lsb, {0xFE, 0xFE, 0x94, 0xE0, 0x14, 0x01, 0xFD}, refused},
        {"a meter not reported", 0x94, lsb, {0xFE, 0xFE, 0x94, 0xE0, 0x15, 0x11, 0xFD}, refused},
        {"filter width", 0x94, lsb, {0xFE, 0xFE, 0x94, 0xE0, 0x1A, 0x03, 0xFD}, refused},
        {"transceiver ID", 0x94, lsb, {0xFE, 0xFE, 0x94, 0xE0, 0x19, 0x00, 0xFD}, refused},
        {"a menu item", 0x94, lsb, {0xFE, 0xFE, 0x94, 0xE0, 0x1A, 0x05, 0x00, 0x71, 0xFD}, refused},
        // Sets that have a command are passed on.
        {"frequency set in range", 0x94, initial, {0xFE, 0xFE, 0x94, 0xE0, 0x05, 0x00, 0x40, 0x07, 0x14, 0x00, 0xFD},
         passed({freq(14'074'000)})},
        {"frequency set above an IC-7300's range", 0x94, initial,
         {0xFE, 0xFE, 0x94, 0xE0, 0x05, 0x00, 0x00, 0x10, 0x44, 0x01, 0xFD}, refused},
        {"frequency set below 30 kHz", 0x94, initial, {0xFE, 0xFE, 0x94, 0xE0, 0x05, 0x99, 0x99, 0x02, 0x00, 0x00, 0xFD},
         refused},
        {"frequency set with a digit above 9", 0x94, initial,
         {0xFE, 0xFE, 0x94, 0xE0, 0x05, 0x00, 0xFE, 0x07, 0x14, 0x00, 0xFD}, refused},
        {"lowest frequency is taken", 0x94, initial, {0xFE, 0xFE, 0x94, 0xE0, 0x05, 0x00, 0x00, 0x03, 0x00, 0x00, 0xFD},
         passed({freq(30'000)})},
        {"top frequency is taken", 0x94, initial,
         {0xFE, 0xFE, 0x94, 0xE0, 0x05, 0x00, 0x00, 0x80, 0x74, 0x00, 0xFD}, passed({freq(74'800'000)})},
        {"VHF set on an IC-705", 0xA4, initial, {0xFE, 0xFE, 0xA4, 0xE0, 0x05, 0x00, 0x00, 0x10, 0x44, 0x01, 0xFD},
         ProxyAnswer{{0xFE, 0xFE, 0xE0, 0xA4, 0xFB, 0xFD}, {freq(144'100'000)}}},
        {"short frequency set", 0x94, initial, {0xFE, 0xFE, 0x94, 0xE0, 0x05, 0x00, 0x40, 0xFD}, refused},
        {"selected VFO frequency set", 0x94, initial,
         {0xFE, 0xFE, 0x94, 0xE0, 0x25, 0x00, 0x00, 0x40, 0x07, 0x14, 0x00, 0xFD}, passed({freq(14'074'000)})},
        {"selected VFO frequency set out of range", 0x94, initial,
         {0xFE, 0xFE, 0x94, 0xE0, 0x25, 0x00, 0x00, 0x00, 0x50, 0x45, 0x01, 0xFD}, refused},
        {"other VFO frequency set: no one command does it", 0x94, initial,
         {0xFE, 0xFE, 0x94, 0xE0, 0x25, 0x01, 0x00, 0x40, 0x07, 0x14, 0x00, 0xFD}, refused},
        {"mode set", 0x94, initial, {0xFE, 0xFE, 0x94, 0xE0, 0x06, 0x00, 0x02, 0xFD}, passed({mode(OperatingMode::Lsb, 2)})},
        {"mode set without a filter keeps the VFO's", 0x94, lsb, {0xFE, 0xFE, 0x94, 0xE0, 0x06, 0x01, 0xFD},
         passed({mode(OperatingMode::Usb, 2)})},
        {"a mode this program does not know", 0x94, initial, {0xFE, 0xFE, 0x94, 0xE0, 0x06, 0x04, 0x01, 0xFD}, refused},
        {"selected VFO mode with data", 0x94, initial, {0xFE, 0xFE, 0x94, 0xE0, 0x26, 0x00, 0x01, 0x01, 0x03, 0xFD},
         passed({mode(OperatingMode::Usb, 3), on(Cmd::SetDataMode, true)})},
        {"selected VFO mode, data off", 0x94, lsb, {0xFE, 0xFE, 0x94, 0xE0, 0x26, 0x00, 0x00, 0x00, 0x02, 0xFD},
         passed({mode(OperatingMode::Lsb, 2), on(Cmd::SetDataMode, false)})},
        {"data mode on", 0x94, initial, {0xFE, 0xFE, 0x94, 0xE0, 0x1A, 0x06, 0x01, 0x01, 0xFD},
         passed({on(Cmd::SetDataMode, true)})},
        {"data mode off", 0x94, initial, {0xFE, 0xFE, 0x94, 0xE0, 0x1A, 0x06, 0x00, 0x00, 0xFD},
         passed({on(Cmd::SetDataMode, false)})},
        {"VFO B", 0x94, initial, {0xFE, 0xFE, 0x94, 0xE0, 0x07, 0x01, 0xFD}, passed({val(Cmd::SelectVfo, 1)})},
        {"VFO A", 0x94, initial, {0xFE, 0xFE, 0x94, 0xE0, 0x07, 0x00, 0xFD}, passed({val(Cmd::SelectVfo, 0)})},
        {"VFO exchange", 0x94, initial, {0xFE, 0xFE, 0x94, 0xE0, 0x07, 0xB0, 0xFD},
         passed({cmd(RadioCommand::plain(Cmd::ExchangeVfo))})},
        {"VFO mode has no command", 0x94, initial, {0xFE, 0xFE, 0x94, 0xE0, 0x07, 0xFD}, refused},
        {"split on", 0x94, initial, {0xFE, 0xFE, 0x94, 0xE0, 0x0F, 0x01, 0xFD}, passed({on(Cmd::SetSplit, true)})},
        {"transmit on", 0x94, initial, {0xFE, 0xFE, 0x94, 0xE0, 0x1C, 0x00, 0x01, 0xFD}, passed({on(Cmd::SetPtt, true)})},
        {"transmit off", 0x94, initial, {0xFE, 0xFE, 0x94, 0xE0, 0x1C, 0x00, 0x00, 0xFD},
         passed({on(Cmd::SetPtt, false)})},
        {"tuner on", 0x94, initial, {0xFE, 0xFE, 0x94, 0xE0, 0x1C, 0x01, 0x01, 0xFD}, passed({on(Cmd::SetTuner, true)})},
        {"tuning start has no command", 0x94, initial, {0xFE, 0xFE, 0x94, 0xE0, 0x1C, 0x01, 0x02, 0xFD}, refused},
        {"RF power half", 0x94, initial, {0xFE, 0xFE, 0x94, 0xE0, 0x14, 0x0A, 0x01, 0x28, 0xFD},
         passed({val(Cmd::SetRfPower, 128)})},
        {"preamplifier 1", 0x94, initial, {0xFE, 0xFE, 0x94, 0xE0, 0x16, 0x02, 0x01, 0xFD},
         passed({val(Cmd::SetPreamp, 1)})},
        {"attenuator on", 0x94, initial, {0xFE, 0xFE, 0x94, 0xE0, 0x11, 0x20, 0xFD},
         passed({on(Cmd::SetAttenuator, true)})},
        {"USB transmit level", 0x94, initial, {0xFE, 0xFE, 0x94, 0xE0, 0x1A, 0x05, 0x00, 0x65, 0x01, 0x28, 0xFD},
         passed({val(Cmd::SetUsbTxLevel, 128)})},
        {"power on", 0x94, initial, {0xFE, 0xFE, 0x94, 0xE0, 0x18, 0x01, 0xFD}, passed({on(Cmd::SetPower, true)})},
        {"power off", 0x94, initial, {0xFE, 0xFE, 0x94, 0xE0, 0x18, 0x00, 0xFD}, passed({on(Cmd::SetPower, false)})},
        // Sets no command carries are refused, never acknowledged.
        {"filter width set", 0x94, initial, {0xFE, 0xFE, 0x94, 0xE0, 0x1A, 0x03, 0x34, 0xFD}, refused},
        {"CW text", 0x94, initial, {0xFE, 0xFE, 0x94, 0xE0, 0x17, 0x43, 0x51, 0xFD}, refused},
        {"RIT offset", 0x94, initial, {0xFE, 0xFE, 0x94, 0xE0, 0x21, 0x00, 0x00, 0x05, 0x00, 0xFD}, refused},
        {"a menu item set", 0x94, initial, {0xFE, 0xFE, 0x94, 0xE0, 0x1A, 0x05, 0x00, 0x71, 0x01, 0xFD}, refused},
        {"scope on alone", 0x94, initial, {0xFE, 0xFE, 0x94, 0xE0, 0x27, 0x10, 0x01, 0xFD}, refused},
        {"power switch of another form", 0x94, initial, {0xFE, 0xFE, 0x94, 0xE0, 0x18, 0x02, 0xFD}, refused},
        {"another radio's address", 0x94, initial, {0xFE, 0xFE, 0xA4, 0xE0, 0x03, 0xFD}, std::nullopt},
        {"not from the controller", 0x94, initial, {0xFE, 0xFE, 0x94, 0xE1, 0x03, 0xFD}, std::nullopt},
        {"too short", 0x94, initial, {0xFE, 0xFE, 0x94, 0xE0, 0xFD}, std::nullopt},
    };
    // The description is printed on a mismatch, because the frames alone are hard to tell apart.
    for (const auto& c : cases) EXPECT_EQ(answer_proxy_frame(c.frame, c.addr, c.cache), c.answer) << c.what;
}

TEST(VirtualCom, AnswersWaitUntilTheRadioHasTakenTheSets) {
    // Time is handed in by the caller, so the 500 ms limit can be checked to the millisecond
    // without waiting.
    const platform::SteadyTime t0{};
    const auto frequency = RadioCommand::set_frequency(7'000'000).from_virtual_port();
    {
        ProxyCache cache;
        UnconfirmedSets sets;
        // Two frequency sets in one batch: only the last value can be expected back, so a report
        // of 7,000,000 Hz has to settle both. Waiting for 7,000,100 as well would stall the port
        // until the time limit.
        sets.add({RadioCommand::set_frequency(7'000'100), frequency}, t0);
        EXPECT_TRUE(sets.holds(t0));
        // A report of another kind must not release the wait, or a read could be answered with the
        // old frequency.
        sets.confirm(report(Tag::Transmit, 0, true), cache);
        EXPECT_TRUE(sets.holds(t0)) << "not this set's report";
        sets.confirm(frequency_report(7'000'000), cache);
        EXPECT_FALSE(sets.holds(t0)) << "the earlier frequency was merged into the later one";
    }
    {
        ProxyCache cache;
        UnconfirmedSets sets;
        // Selecting a VFO needs two facts before reads are right again: the report that B is
        // active and a frequency for B in the cache.
        sets.add({RadioCommand::with_value(Cmd::SelectVfo, 1)}, t0);
        // The cache is updated before confirm() is called, because confirm() consults it to see
        // whether B's frequency has become known.
        apply_proxy_event(cache, report(Tag::ActiveVfo, 1));
        sets.confirm(report(Tag::ActiveVfo, 1), cache);
        EXPECT_TRUE(sets.holds(t0)) << "VFO B's frequency is not known yet";
        apply_proxy_event(cache, frequency_report(7'050'000));
        sets.confirm(frequency_report(7'050'000), cache);
        EXPECT_FALSE(sets.holds(t0));
    }
    {
        UnconfirmedSets sets;
        // The limit is exclusive: sets added at t0 still hold at 499 ms and no longer at 500 ms.
        // Without a limit, a radio that never reports would silence the port for good.
        sets.add({frequency, RadioCommand::plain(Cmd::ExchangeVfo)}, t0);
        EXPECT_TRUE(sets.holds(t0 + 499ms));
        EXPECT_FALSE(sets.holds(t0 + 500ms)) << "never confirmed: the cache answers after 500 ms";
        // An exchange on its own does not hold even at the moment it is added, as there is nothing
        // to wait for.
        sets.add({RadioCommand::plain(Cmd::ExchangeVfo)}, t0 + 500ms);
        EXPECT_FALSE(sets.holds(t0 + 500ms)) << "no report tells an exchange";
    }
}

TEST(VirtualCom, CutsFramesOutOfTheReceiveBuffer) {
    const ProxyCache cache;
    // Two stray bytes, a complete frequency read, a complete transmit-on set, then a mode read
    // that lacks its end byte.
    Bytes buffer{0x12, 0x34, 0xFE, 0xFE, 0x94, 0xE0, 0x03, 0xFD, 0xFE, 0xFE, 0x94, 0xE0, 0x1C, 0x00, 0x01, 0xFD,
                 0xFE, 0xFE, 0x94, 0xE0, 0x04};
    // The buffer is changed in place: answered frames and the garbage before them are removed, and
    // the rest is kept for the next read.
    const auto answers = answer_proxy_buffer(buffer, 0x94, cache);
    ASSERT_EQ(answers.size(), 2u);
    // Byte 4 of a reply, after the preamble and the two addresses, is the command answered. It
    // shows that answers come in the order of the frames.
    EXPECT_EQ(answers[0].reply[4], 0x03);
    EXPECT_EQ(answers[1].commands,
              std::vector{RadioCommand::with_switch(RadioCommand::Tag::SetPtt, true).from_virtual_port()});
    EXPECT_EQ(buffer, (Bytes{0xFE, 0xFE, 0x94, 0xE0, 0x04}));  // the unfinished frame waits
    // The end byte arriving in a later read completes the frame that was kept.
    buffer.push_back(0xFD);
    EXPECT_EQ(answer_proxy_buffer(buffer, 0x94, cache).size(), 1u);
    EXPECT_TRUE(buffer.empty());

    // An open frame that never ends is cut once it passes 1024 bytes; garbage without any preamble too.
    Bytes open{0xFE, 0xFE};
    // Two preamble bytes and 1098 zeros, which is over the limit. One byte is dropped, leaving
    // 1099, and that is enough to break the FE FE pair so the rest no longer begins a frame.
    open.resize(1100, 0x00);
    EXPECT_TRUE(answer_proxy_buffer(open, 0x94, cache).empty());
    EXPECT_EQ(open.size(), 1099u);
    Bytes noise(2000, 0x55);
    EXPECT_TRUE(answer_proxy_buffer(noise, 0x94, cache).empty());
    // One byte may stay behind, since a two-byte preamble can be split between two reads.
    EXPECT_LE(noise.size(), 1u);

    // A line of preambles that never ends stays bounded read after read.
    Bytes preambles;
    // Feeds 50 times 1024 bytes, 51,200 in all. FE FE keeps looking like the start of a frame, so
    // without a bound the buffer would grow with each read.
    for (int read = 0; read < 50; ++read) {
        preambles.insert(preambles.end(), 1024, 0xFE);
        EXPECT_TRUE(answer_proxy_buffer(preambles, 0x94, cache).empty());
        ASSERT_LT(preambles.size(), 2048u) << "read " << read;
    }

    // A frame cut short is dropped at the next preamble: the mode read after it is answered.
    Bytes cut{0xFE, 0xFE, 0x94, 0xE0, 0x05, 0x00, 0x40, 0xFE, 0xFE, 0x94, 0xE0, 0x04, 0xFD};
    // The cut frequency set produces neither a command nor a refusal, so one answer is expected,
    // not two. Its 01 01 is the mode and filter of a cache without reports.
    const auto after_cut = answer_proxy_buffer(cut, 0x94, cache);
    ASSERT_EQ(after_cut.size(), 1u);
    EXPECT_EQ(after_cut[0].reply, (Bytes{0xFE, 0xFE, 0xE0, 0x94, 0x04, 0x01, 0x01, 0xFD}));
}

// A port thread on a pty whose master plays the outside software.
struct ProxyPort {
    // The thread opens the slave by name, and the test reads and writes the master.
    platform::PtyPair outside = platform::open_pty_pair();
    // The port thread gets the sending end, while the test keeps the receiver and so stands in for
    // the radio link.
    std::pair<platform::Sender<RadioCommand>, platform::Receiver<RadioCommand>> commands =
        platform::make_channel<RadioCommand>();
    // The other way round: the test keeps the sender and spawn() moves the receiver away, so
    // spawn() can be used once per object.
    std::pair<platform::Sender<RadioEvent>, platform::Receiver<RadioEvent>> events =
        platform::make_channel<RadioEvent>();
    // Declared before the connection, which is constructed from it. Members are initialised in
    // declaration order.
    StopFlag stop = std::make_shared<std::atomic<bool>>(false);
    LinkToken token = std::make_shared<LinkLifetime>();
    // Sees the token without keeping it alive. Once spawn() has given the token away, expiry means
    // that its last holder, the port thread, has let go.
    std::weak_ptr<LinkLifetime> watch = token;
    Connection connection{stop};

    // Returns the error text when the port cannot be opened, and nothing on success. The token is
    // moved, not copied, because a copy left here would keep the watch from ever expiring.
    std::optional<std::string> spawn(const std::string& name, std::uint8_t addr = 0x94) {
        return spawn_proxy_port_thread(name, 115200, addr, commands.first, std::move(events.second), connection,
                                       std::move(token));
    }
    // Members are destroyed after this body, so the thread gets up to 5 s to finish before the
    // pty, channels and connection go. If spawn() was never called, the token is still held here
    // and the full wait passes.
    ~ProxyPort() {
        stop->store(true);
        testsupport::poll_until(5s, [&] { return watch.expired(); }, 5ms);
    }
};

TEST(VirtualCom, PortThreadAnswersPassesOnAndStops) {
    ProxyPort p;
    ASSERT_EQ(p.spawn(p.outside.slave_name), std::nullopt);

    RadioEvent ev;
    ev.tag = RadioEvent::Tag::Frequency;
    ev.frequency = 3'573'000;
    p.events.first.send(ev);
    // The event may land just after a read: ask until the answer carries it.
    Bytes got;
    // 3,573,000 Hz as BCD, lowest digits first: 00 30 57 03 00.
    const Bytes want{0xFE, 0xFE, 0xE0, 0x94, 0x03, 0x00, 0x30, 0x57, 0x03, 0x00, 0xFD};
    testsupport::poll_until(5s, [&] {
        // The leading 00 is line noise that the thread has to skip before the preamble.
        testsupport::write_all_fd(p.outside.master_fd, {0x00, 0xFE, 0xFE, 0x94, 0xE0, 0x03, 0xFD});
        // A whole reply is read in each round, even one with the old frequency, so that stale
        // bytes do not shift the next comparison.
        got = testsupport::read_fd_for(p.outside.master_fd, want.size(), 1s);
        return got == want;
    }, 5ms);
    EXPECT_EQ(got, want);

    ASSERT_TRUE(testsupport::write_all_fd(p.outside.master_fd, {0xFE, 0xFE, 0x94, 0xE0, 0x1C, 0x00, 0x01, 0xFD}));
    EXPECT_EQ(testsupport::read_fd_for(p.outside.master_fd, 6, 5s), (Bytes{0xFE, 0xFE, 0xE0, 0x94, 0xFB, 0xFD}));
    RadioCommand cmd;
    // The link's side of the same set: the software has its FB, and the command has to turn up in
    // the channel too.
    ASSERT_EQ(p.commands.second.recv_for(cmd, 5s), platform::RecvStatus::Value);
    EXPECT_EQ(cmd, RadioCommand::with_switch(RadioCommand::Tag::SetPtt, true).from_virtual_port());
    // Without this report the transmit set would remain unconfirmed and could hold back the frames
    // sent next.
    p.events.first.send(report(Tag::Transmit, 0, true));  // the radio took it

    // A set is answered at once; what comes after it waits until the radio has
    // taken the set, so a read right after it gives the new value.
    ASSERT_TRUE(testsupport::write_all_fd(p.outside.master_fd, {0xFE, 0xFE, 0x94, 0xE0, 0x05, 0x00, 0x00, 0x10, 0x14,
                                                                0x00, 0xFD, 0xFE, 0xFE, 0x94, 0xE0, 0x03, 0xFD}));
    // Only the six bytes of the acknowledgement are due yet. The read sent in the same write is
    // held, as no report has confirmed the frequency.
    EXPECT_EQ(testsupport::read_fd_for(p.outside.master_fd, 6, 5s), (Bytes{0xFE, 0xFE, 0xE0, 0x94, 0xFB, 0xFD}));
    ASSERT_EQ(p.commands.second.recv_for(cmd, 5s), platform::RecvStatus::Value);
    EXPECT_EQ(cmd, RadioCommand::set_frequency(14'100'000).from_virtual_port());
    // This report both updates the cache and ends the wait, so the held read is answered with
    // 14,100,000 Hz rather than the earlier 3,573,000.
    p.events.first.send(frequency_report(14'100'000));
    EXPECT_EQ(testsupport::read_fd_for(p.outside.master_fd, 11, 5s),
              (Bytes{0xFE, 0xFE, 0xE0, 0x94, 0x03, 0x00, 0x00, 0x10, 0x14, 0x00, 0xFD}));

    // Stop: the thread lets go of its port (the pty master then sees the hang-up).
    p.stop->store(true);
    EXPECT_TRUE(testsupport::poll_until(2s, [&] { return p.watch.expired(); }, 5ms));
    EXPECT_TRUE(testsupport::peer_closed_within(p.outside.master_fd, 2s));
}

// The outside software goes away with its end of the pair while it has the
// radio keyed; it comes back later with a new pair under the same name.
TEST(VirtualCom, LostPortReleasesWhatItKeyedAndIsOpenedAgain) {
    // mkdtemp() writes the final name over the X characters, so it needs a modifiable string.
    std::string tmpl = (std::filesystem::temp_directory_path() / "proxy_port_XXXXXX").string();
    ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
    const std::filesystem::path dir = tmpl;
    const std::string name = (dir / "COM10").string();
    ProxyPort p;
    // The port is opened through a link, which lets the same name point to a different pty later.
    std::filesystem::create_symlink(p.outside.slave_name, name);
    // Installed before the thread starts, so that its loss and reopen messages are captured.
    testsupport::ConsoleTap console;
    ASSERT_EQ(p.spawn(name), std::nullopt);
    const auto ptt = [](bool on) { return RadioCommand::with_switch(Cmd::SetPtt, on).from_virtual_port(); };

    // Keys the radio and leaves the set unconfirmed: the release below has to come even though no
    // report said that the radio was transmitting.
    ASSERT_TRUE(testsupport::write_all_fd(p.outside.master_fd, {0xFE, 0xFE, 0x94, 0xE0, 0x1C, 0x00, 0x01, 0xFD}));
    EXPECT_EQ(testsupport::read_fd_for(p.outside.master_fd, 6, 5s), (Bytes{0xFE, 0xFE, 0xE0, 0x94, 0xFB, 0xFD}));
    RadioCommand cmd;
    ASSERT_EQ(p.commands.second.recv_for(cmd, 5s), platform::RecvStatus::Value);
    EXPECT_EQ(cmd, ptt(true));

    // Closing the master hangs up the slave, which is how the thread learns that the software is
    // gone.
    p.outside.close_master();
    // Nobody asked for this command. The thread sends transmit-off itself, or the radio would stay
    // keyed with no software left to release it.
    ASSERT_EQ(p.commands.second.recv_for(cmd, 3s), platform::RecvStatus::Value);
    EXPECT_EQ(cmd, ptt(false));
    EXPECT_TRUE(console.wait_out("⚠️ Port proxy virtuel " + name + " perdu : "));

    // Back under the same name: answered again, and a loss with nothing keyed releases nothing.
    platform::PtyPair again = platform::open_pty_pair();
    // The old link has to go first, since create_symlink() fails on a name that exists.
    std::filesystem::remove(name);
    std::filesystem::create_symlink(again.slave_name, name);
    // Nothing restarts the port here: the same thread retries the name until it opens.
    EXPECT_TRUE(console.wait_out("🟢 Port proxy virtuel " + name + " rouvert.\n"));
    ASSERT_TRUE(testsupport::write_all_fd(again.master_fd, {0xFE, 0xFE, 0x94, 0xE0, 0x03, 0xFD}));
    EXPECT_EQ(testsupport::read_fd_for(again.master_fd, 11, 5s),
              (Bytes{0xFE, 0xFE, 0xE0, 0x94, 0x03, 0x00, 0x40, 0x07, 0x14, 0x00, 0xFD}));
    // Remembers where the first loss was printed, so the search below can match only a later one.
    const std::size_t lost_once = console.out().find("perdu");
    again.close_master();
    EXPECT_TRUE(testsupport::poll_until(5s, [&] { return console.out().find("perdu", lost_once + 1) != std::string::npos; }, 5ms));
    // The keying ended with the release sent at the first loss, and a frequency read keys nothing,
    // so a second transmit-off would be wrong.
    EXPECT_EQ(p.commands.second.try_recv(cmd), platform::RecvStatus::Empty);
    EXPECT_FALSE(p.watch.expired()) << "the port thread lives on until the link stops";
    std::filesystem::remove_all(dir);
}

TEST(VirtualCom, KeepsAnsweringWhenTheLinkIsGone) {
    ProxyPort p;
    ASSERT_EQ(p.spawn(p.outside.slave_name), std::nullopt);
    // Closes both channels from the link's side: no more reports arrive and commands have no
    // receiver.
    p.events.first.reset();  // the link thread ended
    p.commands.second.reset();
    ASSERT_TRUE(testsupport::write_all_fd(p.outside.master_fd, {0xFE, 0xFE, 0x94, 0xE0, 0x05, 0x00, 0x40, 0x07, 0x14, 0x00, 0xFD,
                                                                0xFE, 0xFE, 0x94, 0xE0, 0x04, 0xFD}));
    // The set reached no link: it is refused; the read is answered from the cache.
    EXPECT_EQ(testsupport::read_fd_for(p.outside.master_fd, 14, 5s),
              (Bytes{0xFE, 0xFE, 0xE0, 0x94, 0xFA, 0xFD, 0xFE, 0xFE, 0xE0, 0x94, 0x04, 0x01, 0x01, 0xFD}));
}

TEST(VirtualCom, PortThatCannotBeOpenedIsReported) {
    ProxyPort p;
    const auto error = p.spawn("/nonexistent/COM10");
    ASSERT_TRUE(error);
    // rfind() with position 0 tests for a prefix. The reason after the colon comes from the system
    // and is left open.
    EXPECT_EQ(error->rfind("Erreur d'ouverture du port proxy virtuel /nonexistent/COM10: ", 0), 0u) << *error;
    // No thread keeps the token after a failed open, so whoever waits for the ports to finish is
    // not held up.
    EXPECT_TRUE(p.watch.expired());
    // The receiver was moved into the failed call and is gone, so send() returns false instead of
    // queueing events that nobody reads.
    EXPECT_FALSE(p.events.first.send(RadioEvent::status("lost")));  // later copies fail silently
}

}  // namespace
// Outside software on a port that could not be opened would just see silence.
TEST(VirtualCom, APortThatCannotBeOpenedSaysSo) {
    auto [cmd_tx, cmd_rx] = platform::make_channel<RadioCommand>();
    LinkParams p;
    p.proxy_command_sender = cmd_tx;
    p.proxy_ports = "/nonexistent/quorvan-port";
    p.stop_flag = std::make_shared<std::atomic<bool>>(false);
    // Shares the stop flag with the parameters, which hold only a pointer to this object. It must
    // therefore outlive the call below.
    Connection connection{p.stop_flag};
    p.connection = &connection;
    testsupport::ConsoleTap console;
    const auto senders = spawn_proxy_ports(p, nullptr);
    console.stop();
    // A port that failed still has its entry in the returned senders.
    EXPECT_EQ(senders.size(), 1u);
    EXPECT_FALSE(connection.running());
    EXPECT_NE(console.out().find("⚠️ Erreur d'ouverture du port proxy virtuel /nonexistent/quorvan-port: "),
              std::string::npos)
        << console.out();
}

}  // namespace quorvan
