#include "gui/keyer/keyer_state.hpp"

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

bool keyer_duration_usable(float seconds) {
    return std::isfinite(seconds) && seconds >= 0.0f && seconds <= kKeyerMaxSeconds;
}

platform::Duration keyer_seconds_to_duration(float seconds) {
    using Rep = platform::Duration::rep;
    if (!(seconds > 0.0f)) return platform::Duration::zero();
    const double ticks = static_cast<double>(seconds) * platform::Duration::period::den /
                         platform::Duration::period::num;
    if (ticks >= static_cast<double>(platform::Duration::max().count())) return platform::Duration::max();
    return platform::Duration(static_cast<Rep>(ticks));
}

}  // namespace quorvan
