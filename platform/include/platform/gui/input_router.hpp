#pragma once
// Our own per-window input layer: every native window has its own ImGui
// context, and an event reaches only the context of the window it names.
#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "imgui.h"

namespace platform::gui {

using WindowKey = std::uint32_t;  // the native window's id (SDL windowID)

struct InputEvent {
    enum class Kind { MouseMove, MouseButton, Wheel, Key, Text, FocusGained, FocusLost, MouseEnter, MouseLeave };
    Kind kind = Kind::MouseMove;
    WindowKey window = 0;
    float x = 0;  // pointer position in the window, or wheel x
    float y = 0;  // pointer position in the window, or wheel y
    int code = 0;  // mouse button (0 left, 1 right, 2 middle) or ImGuiKey
    bool down = false;
    std::string text;
    // Where the pointer was at a button or wheel event, when the event says.
    std::optional<ImVec2> pointer;

    static InputEvent mouse_move(WindowKey w, float x, float y) { return {Kind::MouseMove, w, x, y, 0, false, {}, {}}; }
    static InputEvent mouse_button(WindowKey w, int b, bool d, std::optional<ImVec2> at = {}) {
        return {Kind::MouseButton, w, 0, 0, b, d, {}, at};
    }
    static InputEvent wheel(WindowKey w, float dx, float dy, std::optional<ImVec2> at = {}) {
        return {Kind::Wheel, w, dx, dy, 0, false, {}, at};
    }
    static InputEvent key(WindowKey w, ImGuiKey k, bool d) { return {Kind::Key, w, 0, 0, static_cast<int>(k), d, {}, {}}; }
    static InputEvent text_input(WindowKey w, std::string t) { return {Kind::Text, w, 0, 0, 0, false, std::move(t), {}}; }
    static InputEvent focus(WindowKey w, bool gained) { return {gained ? Kind::FocusGained : Kind::FocusLost, w, 0, 0, 0, false, {}, {}}; }
    static InputEvent enter(WindowKey w, bool inside) { return {inside ? Kind::MouseEnter : Kind::MouseLeave, w, 0, 0, 0, false, {}, {}}; }
};

class InputRouter {
public:
    // A button or wheel event whose pointer is not where the window last
    // saw it moves it there first: a window that lost focus, or was shown,
    // under a pointer at rest hears no motion, and its first click would
    // find nothing hovered.
    void push(InputEvent event);
    // The events for one frame of the window. A button or key that changes
    // twice before the window draws (a click faster than a frame) is split:
    // the press goes now, the release stays for the next frame, so the
    // window sees the button down for one frame; a press that follows a
    // pointer move waits a frame too, so the press lands on what is hovered.
    std::vector<InputEvent> take_frame_events(WindowKey window);
    bool has_pending(WindowKey window) const;
    void forget(WindowKey window);
    // The window the pointer is over, as the enter and leave events say.
    std::optional<WindowKey> window_under_pointer() const { return under_pointer_; }

private:
    std::map<WindowKey, std::deque<InputEvent>> queues_;
    std::map<WindowKey, ImVec2> pointer_;  // as the window last heard it
    std::optional<WindowKey> under_pointer_;
};

// Hands one frame's events to an ImGui context (the current one by default).
void feed_imgui(ImGuiIO& io, const std::vector<InputEvent>& events);

}  // namespace platform::gui
