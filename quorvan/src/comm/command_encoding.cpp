/*
 * Turns a RadioCommand into the CI-V frames to write and updates the EngineState to match, so
 * later commands and polls work from the new flags. Tags found in the control table are encoded
 * first; the switch handles the others. Nothing is sent here: the frames come back in sending
 * order, each with the pause that must come before it. Waking the radio and switching it off have
 * builders of their own, as encode_command returns no writes for SetPower and Shutdown.
 */
#include "comm/command_encoding.hpp"

#include <chrono>

#include "comm/civ_codec.hpp"
#include "comm/civ_frame.hpp"
#include "comm/radio_controls.hpp"

namespace quorvan {

namespace {

using Tag = RadioCommand::Tag;
using Bytes = std::vector<std::uint8_t>;

constexpr std::uint8_t kCmdFrequency = civ::kSetFrequency;
constexpr std::uint8_t kCmdMode = civ::kSetMode;
constexpr std::uint8_t kCmdVfo = civ::kVfo;
constexpr std::uint8_t kCmdSplit = civ::kSplit;
constexpr std::uint8_t kCmdPower = civ::kPower;
constexpr std::uint8_t kCmdExtended = civ::kExtended;
constexpr std::uint8_t kCmdTransmit = civ::kTransmit;
constexpr std::uint8_t kCmdScope = civ::kScope;

// Both pauses go before the second frame of a pair, so the first frame leaves without delay.
constexpr auto kScopePause = std::chrono::milliseconds(20);
constexpr auto kSpanPause = std::chrono::milliseconds(25);

// Only bit 0 counts: 2 is off and 3 is on. The result is 0 or 1, ready to be sent as a data byte.
std::uint8_t switch_byte(const RadioCommand& cmd) { return cmd.value & 1; }

CivWrite write_of(Bytes bytes, platform::Duration pause = {}) { return CivWrite{pause, std::move(bytes)}; }

std::vector<CivWrite> one(Bytes bytes) {
    std::vector<CivWrite> out;
    out.push_back(write_of(std::move(bytes)));
    return out;
}

Bytes switch_frame(std::uint8_t a, std::uint8_t command, std::uint8_t sub, std::uint8_t v) {
    const std::uint8_t data[] = {v};
    return build_civ_frame(a, command, sub, data);
}

}  // namespace

std::uint32_t half_span_for(std::uint32_t full_span_hz) {
    // A width the table does not know is sent as ±5 kHz.
    const ScopeSpan* s = scope_span_of_full(full_span_hz);
    return s ? s->half_span_hz : 5'000;
}

std::vector<std::uint8_t> wake_up_bytes(std::uint8_t civ_address) {
    // A run of preambles wakes the radio's CI-V receiver before the real frame.
    Bytes bytes(150, kCivPreamble);
    const std::uint8_t on[] = {0x01};
    const auto frame = build_civ_frame(civ_address, kCmdPower, std::nullopt, on);
    // The frame brings its own two preambles, so the address follows 152 FE bytes in a row.
    bytes.insert(bytes.end(), frame.begin(), frame.end());
    return bytes;
}

std::vector<std::uint8_t> power_off_frame(std::uint8_t civ_address) {
    const std::uint8_t off[] = {0x00};
    return build_civ_frame(civ_address, kCmdPower, std::nullopt, off);
}

std::vector<CivWrite> encode_command(const RadioCommand& cmd, EngineState& state) {
    const std::uint8_t a = state.civ_address;
    // A tag in the table leaves here without touching the state, and a case for it in the switch
    // would never run.
    if (const RadioControl* c = control_for_command(cmd.tag)) return one(control_frame(*c, a, cmd.value));
    switch (cmd.tag) {
        case Tag::SetFrequency: {
            // The lowest digit pair goes first: 14,074,000 Hz becomes 00 40 07 14 00.
            const auto bcd = frequency_to_bcd(cmd.frequency);
            return one(build_civ_frame(a, kCmdFrequency, std::nullopt, bcd));
        }
        case Tag::SetMode: {
            // SetDataMode carries no filter of its own and writes the one kept here, so this must
            // follow each mode change.
            state.remembered_filter = cmd.value2;
            const std::uint8_t data[] = {cmd.value, cmd.value2};
            return one(build_civ_frame(a, kCmdMode, std::nullopt, data));
        }
        case Tag::SetDataMode: {
            const bool on = switch_byte(cmd) != 0;
            state.data_mode = on;
            // Data mode on needs a filter; the one of the last mode change is kept.
            const std::uint8_t data[] = {static_cast<std::uint8_t>(on ? 0x01 : 0x00),
                                         on ? state.remembered_filter : std::uint8_t{0x00}};
            // With filter 2 remembered, on is sent as 1A 06 01 02; off is sent as 1A 06 00 00.
            return one(build_civ_frame(a, kCmdExtended, civ::kDataModeSub, data));
        }
        case Tag::SetPtt:
            state.transmitting_flag = switch_byte(cmd) != 0;
            return one(switch_frame(a, kCmdTransmit, 0x00, switch_byte(cmd)));
        case Tag::SelectVfo:
            // Any value but 0 means VFO B, here and in the frame. Selecting the VFO that is
            // already selected leaves the data flags alone, so a repeated command does not swap
            // them back.
            select_engine_vfo(state, cmd.value);
            return one(build_civ_frame(a, kCmdVfo, cmd.value == 0 ? 0x00 : 0x01, {}));
        case Tag::ExchangeVfo:
            // The contents change places while the selection stays, so only the two flags are
            // swapped and selected_vfo is kept.
            std::swap(state.data_mode, state.other_vfo_data_mode);
            return one(build_civ_frame(a, kCmdVfo, 0xB0, {}));
        case Tag::EqualizeVfo:
            return one(build_civ_frame(a, kCmdVfo, 0xA0, {}));
        case Tag::SetSplit:
            return one(build_civ_frame(a, kCmdSplit, switch_byte(cmd), {}));
        case Tag::SetScope: {
            state.scope_on = switch_byte(cmd) != 0;
            std::vector<CivWrite> out;
            out.push_back(write_of(switch_frame(a, kCmdScope, 0x10, switch_byte(cmd))));
            // Both frames carry the same switch value; the radio gets the second at least 20 ms
            // after the first.
            out.push_back(write_of(switch_frame(a, kCmdScope, 0x11, switch_byte(cmd)), kScopePause));
            return out;
        }
        case Tag::SetScopeSpan: {
            // Centre mode first, then the half width of the chosen span.
            const std::uint8_t centre[] = {0x00, 0x00};
            // The fallback half width of 5,000 Hz encodes as 00 50 00 00 00, and the frame puts
            // one more 00 in front of it.
            const auto bcd = frequency_to_bcd(half_span_for(cmd.span));
            const std::uint8_t data[] = {0x00, bcd[0], bcd[1], bcd[2], bcd[3], bcd[4]};
            std::vector<CivWrite> out;
            out.push_back(write_of(build_civ_frame(a, kCmdScope, 0x14, centre)));
            out.push_back(write_of(build_civ_frame(a, kCmdScope, 0x15, data), kSpanPause));
            return out;
        }
        case Tag::SetPower:
        case Tag::Shutdown:
            // Both act on the engine itself; see wake_up_bytes and power_off_frame.
            return {};
        default:
            // The table's controls, taken above.
            return {};
    }
    return {};
}

}  // namespace quorvan
