/*
 * Queues input per window and hands it to ImGui in batches of one frame each. push appends an
 * event and keeps the last pointer position, take_frame_events removes the events that one frame
 * may show, and feed_imgui turns that batch into ImGuiIO calls. What a batch leaves behind stays
 * queued in order, and has_pending reports it.
 */
#include "platform/gui/input_router.hpp"

#include <cfloat>
#include <set>
#include <utility>

namespace platform::gui {

void InputRouter::push(InputEvent event) {
    if (event.kind == InputEvent::Kind::MouseEnter) under_pointer_ = event.window;
    // A late leave from the previous window, arriving after the enter of the next, must not clear
    // the new one.
    if (event.kind == InputEvent::Kind::MouseLeave && under_pointer_ == event.window) under_pointer_.reset();
    // ImGui forgets the pointer on both, even with the pointer still inside.
    if (event.kind == InputEvent::Kind::MouseLeave || event.kind == InputEvent::Kind::FocusLost)
        pointer_.erase(event.window);
    if (event.kind == InputEvent::Kind::MouseMove) pointer_[event.window] = ImVec2(event.x, event.y);
    // A position that differs from the recorded one is queued as a move ahead of its event: a
    // click at (50, 20) after a move to (10, 10) goes in as move, then click. With nothing
    // recorded, the move is added whatever the position.
    if (event.pointer) {
        const auto last = pointer_.find(event.window);
        if (last == pointer_.end() || last->second.x != event.pointer->x || last->second.y != event.pointer->y)
            push(InputEvent::mouse_move(event.window, event.pointer->x, event.pointer->y));
    }
    queues_[event.window].push_back(std::move(event));
}

std::vector<InputEvent> InputRouter::take_frame_events(WindowKey window) {
    std::vector<InputEvent> out;
    auto it = queues_.find(window);
    if (it == queues_.end()) return out;
    auto& queue = it->second;
    std::set<std::pair<int, int>> changed;  // (kind, code) seen changing in this frame
    bool moved = false;
    // The first event passes both checks, as moved and changed start clear, so a non-empty queue
    // shrinks on every call.
    while (!queue.empty()) {
        const InputEvent& e = queue.front();
        // A press needs the pointer's hover from a frame before it.
        if (e.kind == InputEvent::Kind::MouseButton && moved) break;
        if (e.kind == InputEvent::Kind::MouseMove) moved = true;
        if (e.kind == InputEvent::Kind::MouseButton || e.kind == InputEvent::Kind::Key) {
            auto id = std::make_pair(static_cast<int>(e.kind), e.code);
            // A second change of the same key or button waits: press A, release A, press B gives
            // press A in one frame, then release A and press B in the next.
            if (changed.count(id)) break;
            changed.insert(id);
        }
        out.push_back(std::move(queue.front()));
        queue.pop_front();
    }
    if (queue.empty()) queues_.erase(it);
    return out;
}

bool InputRouter::has_pending(WindowKey window) const {
    auto it = queues_.find(window);
    return it != queues_.end() && !it->second.empty();
}

void InputRouter::forget(WindowKey window) {
    queues_.erase(window);
    pointer_.erase(window);
    if (under_pointer_ == window) under_pointer_.reset();
}

static void set_modifier(ImGuiIO& io, ImGuiKey key, bool down) {
    switch (key) {
    case ImGuiKey_LeftCtrl: case ImGuiKey_RightCtrl: io.AddKeyEvent(ImGuiMod_Ctrl, down); break;
    case ImGuiKey_LeftShift: case ImGuiKey_RightShift: io.AddKeyEvent(ImGuiMod_Shift, down); break;
    case ImGuiKey_LeftAlt: case ImGuiKey_RightAlt: io.AddKeyEvent(ImGuiMod_Alt, down); break;
    case ImGuiKey_LeftSuper: case ImGuiKey_RightSuper: io.AddKeyEvent(ImGuiMod_Super, down); break;
    default: break;
    }
}

void feed_imgui(ImGuiIO& io, const std::vector<InputEvent>& events) {
    for (const auto& e : events) {
        switch (e.kind) {
        case InputEvent::Kind::MouseMove: io.AddMousePosEvent(e.x, e.y); break;
        case InputEvent::Kind::MouseButton:
            if (e.code >= 0 && e.code < ImGuiMouseButton_COUNT) io.AddMouseButtonEvent(e.code, e.down);
            break;
        case InputEvent::Kind::Wheel: io.AddMouseWheelEvent(e.x, e.y); break;
        case InputEvent::Kind::Key: {
            auto key = static_cast<ImGuiKey>(e.code);
            // ImGui tracks the modifier apart from the left and right keys, so both are sent.
            set_modifier(io, key, e.down);
            if (key != ImGuiKey_None) io.AddKeyEvent(key, e.down);
            break;
        }
        case InputEvent::Kind::Text: io.AddInputCharactersUTF8(e.text.c_str()); break;
        case InputEvent::Kind::FocusGained: io.AddFocusEvent(true); break;
        case InputEvent::Kind::FocusLost: io.AddFocusEvent(false); break;
        case InputEvent::Kind::MouseEnter: break;
        // ImGui takes -FLT_MAX as no mouse position.
        case InputEvent::Kind::MouseLeave: io.AddMousePosEvent(-FLT_MAX, -FLT_MAX); break;
        }
    }
}

}  // namespace platform::gui
