#pragma once
// Push-to-talk on the Space bar, shared by the main bar and the floating
// windows.
#include "gui/app/app.hpp"
#include "platform/clock.hpp"

namespace quorvan {

// What a window's input said of the Space key in one frame.
struct SpaceKeys {
    bool pressed = false;   // went down in this frame
    bool repeated = false;  // held: the toolkit reported a key-repeat press
    bool released = false;
};

// Where the keys were typed.
struct SpaceTarget {
    bool over_window = false;   // pointer over the window, or the window has the focus
    bool text_editing = false;  // a text field of the window holds the keyboard focus
};

// Momentary (tx_lock off): keys on a press, unkeys on the release. Latching
// (tx_lock on): a fresh press toggles; key-repeat while the key is held does
// not, so a held key never makes the transmitter chatter. Sends SetPtt while
// the link runs. True when `transmitting` changed (the window repaints).
bool apply_space_ptt(App& app, const SpaceKeys& keys, const SpaceTarget& target, platform::Clock& clock);

// The Space key as the current ImGui frame reports it; all false outside a frame.
SpaceKeys read_space_keys();
// True while a text field of the current ImGui context has the keyboard.
bool text_field_active();

}  // namespace quorvan
