#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/clock.hpp"

namespace quorvan {

// Room for a whole scope sweep, so assembling one never reallocates.
inline constexpr std::size_t kWaveBufferCapacity = 512;
inline std::vector<std::uint8_t> reserved_wave_buffer() {
    std::vector<std::uint8_t> v;
    v.reserve(kWaveBufferCapacity);
    return v;
}

// Per-thread state of a CI-V engine that commands and replies update.
struct EngineState {
    std::uint8_t civ_address = 0x94;
    std::uint8_t remembered_filter = 1;
    bool data_mode = false;
    bool transmitting_flag = false;
    bool scope_on = false;
    bool waking = false;
    bool radio_active = false;
    platform::SteadyTime last_accepted_frame{};
    platform::SteadyTime wake_start{};
    std::vector<std::uint8_t> wave = reserved_wave_buffer();  // scope sweep being assembled
};

}  // namespace quorvan
