#pragma once
#include <cstddef>
#include <cstdint>
#include <utility>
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
    // The data flag last set on the selected VFO (the short mode reply has
    // none) and the one set on the other VFO, swapped in when it is selected.
    bool data_mode = false;
    bool other_vfo_data_mode = false;
    std::uint8_t selected_vfo = 0;
    bool transmitting_flag = false;
    bool scope_on = false;
    bool waking = false;
    bool radio_active = false;
    platform::SteadyTime last_accepted_frame{};
    platform::SteadyTime wake_start{};
    std::vector<std::uint8_t> wave = reserved_wave_buffer();  // scope sweep being assembled
};

// The VFO the radio now works on, chosen by us or reported by the radio.
inline void select_engine_vfo(EngineState& state, std::uint8_t vfo) {
    const std::uint8_t v = vfo == 0 ? 0 : 1;
    if (v == state.selected_vfo) return;
    std::swap(state.data_mode, state.other_vfo_data_mode);
    state.selected_vfo = v;
}

}  // namespace quorvan
