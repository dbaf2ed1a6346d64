/*
 * Fills the slots with their defaults and bounds durations in seconds before turning them into
 * clock durations.
 */
#include "gui/keyer/keyer_state.hpp"

#include <algorithm>
#include <cmath>

namespace quorvan {

KeyerSlot default_keyer_slot(std::size_t index) {
    KeyerSlot s;
    s.label = "Slot Mémoire #" + std::to_string(index + 1);
    return s;
}

KeyerState make_keyer_state() {
    KeyerState k;
    for (std::size_t i = 0; i < kKeyerSlotCount; ++i) k.slots[i] = default_keyer_slot(i);
    return k;
}

float usable_keyer_seconds(float seconds, float fallback) {
    if (!std::isfinite(seconds) || seconds < 0.0f) return fallback;
    return std::min(seconds, kKeyerMaxSeconds);
}

platform::Duration keyer_seconds_to_duration(float seconds, float fallback) {
    // Scaling in double keeps whole nanoseconds exact up to the one-day cap, which a float could
    // not: 2.5 s gives 2,500,000,000 ns.
    const double s = usable_keyer_seconds(seconds, fallback);
    return std::chrono::duration_cast<platform::Duration>(
        std::chrono::nanoseconds(std::llround(s * 1e9)));
}

}  // namespace quorvan
