#pragma once
#include <cstdint>
#include <vector>

#include "comm/engine_state.hpp"
#include "comm/radio_types.hpp"
#include "platform/clock.hpp"

namespace quorvan {

struct CivWrite {
    platform::Duration pause_before{};  // the link thread sleeps this long first
    std::vector<std::uint8_t> bytes;
};

// The writes of every command but SetPower and Shutdown, whose handling belongs
// to each engine. Updates `state` as the command says, whether or not the
// writes later succeed.
std::vector<CivWrite> encode_command(const RadioCommand& cmd, EngineState& state);

// 150 x FE, then FE FE a E0 18 01 FD: one write of 157 bytes.
std::vector<std::uint8_t> wake_up_bytes(std::uint8_t civ_address);
std::vector<std::uint8_t> power_off_frame(std::uint8_t civ_address);
// Half width written for a full scope span (5,000 Hz for a span not in the table).
std::uint32_t half_span_for(std::uint32_t full_span_hz);

inline constexpr const char* kPowerOffStatus = "Radio hors tension (veille série active)";

}  // namespace quorvan
