#pragma once
// Messages between the RC-28 knob thread and the GUI.
#include <cstdint>

namespace quorvan {

struct Rc28Event {
    enum class Tag : std::uint8_t { Connected = 0, Tune = 1, Buttons = 2 };
    Tag tag = Tag::Connected;
    bool connected = false;        // Connected: just opened (true) or lost (false)
    std::int16_t steps = 0;        // Tune: signed step count
    bool buttons[3] = {false, false, false};  // Buttons: 1, 2, 3 pressed
};

// The GUI's LED wish; an LED lights when its flag is true.
struct Rc28LedState {
    bool tx = false;
    bool led1 = false;
    bool led2 = false;
    bool link = true;
    bool operator==(const Rc28LedState&) const = default;
};

}  // namespace quorvan
