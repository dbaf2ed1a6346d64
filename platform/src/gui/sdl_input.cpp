/*
 * Translates between SDL's vocabulary and ImGui's, keeping no state of its own. Incoming SDL
 * events become input events tagged with the SDL window id they came from, with key codes mapped
 * on the way; in the other direction, ImGui's cursor shape picks an SDL system cursor. Events
 * without a counterpart yield nothing, while unknown keys and cursor shapes fall back to a default
 * value.
 */
#include "sdl_input.hpp"

namespace platform::gui::detail {

ImGuiKey imgui_key(SDL_Keycode key) {
    // The range mappings rely on both enumerations listing these keys consecutively: SDLK_c is 2
    // past SDLK_a, which gives ImGuiKey_A + 2, ImGuiKey_C.
    if (key >= SDLK_a && key <= SDLK_z) return static_cast<ImGuiKey>(ImGuiKey_A + (key - SDLK_a));
    if (key >= SDLK_0 && key <= SDLK_9) return static_cast<ImGuiKey>(ImGuiKey_0 + (key - SDLK_0));
    // SDL numbers F13 and up apart from F1 to F12, so those fall through to ImGuiKey_None.
    if (key >= SDLK_F1 && key <= SDLK_F12) return static_cast<ImGuiKey>(ImGuiKey_F1 + (key - SDLK_F1));
    // Keypad 0 has its own case below: SDL places it after keypad 9, ImGui before keypad 1, so one
    // offset cannot serve all ten.
    if (key >= SDLK_KP_1 && key <= SDLK_KP_9) return static_cast<ImGuiKey>(ImGuiKey_Keypad1 + (key - SDLK_KP_1));
    switch (key) {
    case SDLK_TAB: return ImGuiKey_Tab;
    case SDLK_LEFT: return ImGuiKey_LeftArrow;
    case SDLK_RIGHT: return ImGuiKey_RightArrow;
    case SDLK_UP: return ImGuiKey_UpArrow;
    case SDLK_DOWN: return ImGuiKey_DownArrow;
    case SDLK_PAGEUP: return ImGuiKey_PageUp;
    case SDLK_PAGEDOWN: return ImGuiKey_PageDown;
    case SDLK_HOME: return ImGuiKey_Home;
    case SDLK_END: return ImGuiKey_End;
    case SDLK_INSERT: return ImGuiKey_Insert;
    case SDLK_DELETE: return ImGuiKey_Delete;
    case SDLK_BACKSPACE: return ImGuiKey_Backspace;
    case SDLK_SPACE: return ImGuiKey_Space;
    case SDLK_RETURN: return ImGuiKey_Enter;
    case SDLK_ESCAPE: return ImGuiKey_Escape;
    case SDLK_QUOTE: return ImGuiKey_Apostrophe;
    case SDLK_COMMA: return ImGuiKey_Comma;
    case SDLK_MINUS: return ImGuiKey_Minus;
    case SDLK_PERIOD: return ImGuiKey_Period;
    case SDLK_SLASH: return ImGuiKey_Slash;
    case SDLK_SEMICOLON: return ImGuiKey_Semicolon;
    case SDLK_EQUALS: return ImGuiKey_Equal;
    case SDLK_LEFTBRACKET: return ImGuiKey_LeftBracket;
    case SDLK_BACKSLASH: return ImGuiKey_Backslash;
    case SDLK_RIGHTBRACKET: return ImGuiKey_RightBracket;
    case SDLK_BACKQUOTE: return ImGuiKey_GraveAccent;
    case SDLK_KP_0: return ImGuiKey_Keypad0;
    case SDLK_KP_PERIOD: return ImGuiKey_KeypadDecimal;
    case SDLK_KP_DIVIDE: return ImGuiKey_KeypadDivide;
    case SDLK_KP_MULTIPLY: return ImGuiKey_KeypadMultiply;
    case SDLK_KP_MINUS: return ImGuiKey_KeypadSubtract;
    case SDLK_KP_PLUS: return ImGuiKey_KeypadAdd;
    case SDLK_KP_ENTER: return ImGuiKey_KeypadEnter;
    case SDLK_LCTRL: return ImGuiKey_LeftCtrl;
    case SDLK_LSHIFT: return ImGuiKey_LeftShift;
    case SDLK_LALT: return ImGuiKey_LeftAlt;
    case SDLK_LGUI: return ImGuiKey_LeftSuper;
    case SDLK_RCTRL: return ImGuiKey_RightCtrl;
    case SDLK_RSHIFT: return ImGuiKey_RightShift;
    case SDLK_RALT: return ImGuiKey_RightAlt;
    case SDLK_RGUI: return ImGuiKey_RightSuper;
    default: return ImGuiKey_None;
    }
}

std::optional<InputEvent> translate_event(const SDL_Event& e) {
    switch (e.type) {
    case SDL_MOUSEMOTION:
        return InputEvent::mouse_move(e.motion.windowID, static_cast<float>(e.motion.x), static_cast<float>(e.motion.y));
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP: {
        int b = -1;
        // SDL counts left, middle, right as 1, 2, 3, but ImGui expects left 0, right 1, middle 2,
        // so subtracting one would swap the right and middle buttons. Buttons past X2 are dropped.
        switch (e.button.button) {
        case SDL_BUTTON_LEFT: b = 0; break;
        case SDL_BUTTON_RIGHT: b = 1; break;
        case SDL_BUTTON_MIDDLE: b = 2; break;
        case SDL_BUTTON_X1: b = 3; break;
        case SDL_BUTTON_X2: b = 4; break;
        default: return std::nullopt;
        }
        return InputEvent::mouse_button(e.button.windowID, b, e.type == SDL_MOUSEBUTTONDOWN,
                                        ImVec2(static_cast<float>(e.button.x), static_cast<float>(e.button.y)));
    }
    case SDL_MOUSEWHEEL:
        // The horizontal sign is flipped because SDL reports a scroll to the right as positive,
        // whereas ImGui takes positive as left. The vertical direction agrees in both. The precise
        // values keep the fractions of a step that touchpads send.
        return InputEvent::wheel(e.wheel.windowID, -e.wheel.preciseX, e.wheel.preciseY,
                                 ImVec2(static_cast<float>(e.wheel.mouseX), static_cast<float>(e.wheel.mouseY)));
    case SDL_KEYDOWN:
    case SDL_KEYUP:
        // Held keys repeat inside ImGui; SDL's repeats would only cost frames.
        if (e.key.repeat) return std::nullopt;
        // A key without a mapping still produces an event, carrying ImGuiKey_None. The key code
        // follows the keyboard layout, not the physical position; typed characters arrive
        // separately through SDL_TEXTINPUT.
        return InputEvent::key(e.key.windowID, imgui_key(e.key.keysym.sym), e.type == SDL_KEYDOWN);
    case SDL_TEXTINPUT:
        return InputEvent::text_input(e.text.windowID, e.text.text);
    case SDL_WINDOWEVENT:
        // Only focus and pointer crossings count as input; other window events, such as a resize
        // or a close, yield nothing here.
        switch (e.window.event) {
        case SDL_WINDOWEVENT_FOCUS_GAINED: return InputEvent::focus(e.window.windowID, true);
        case SDL_WINDOWEVENT_FOCUS_LOST: return InputEvent::focus(e.window.windowID, false);
        case SDL_WINDOWEVENT_ENTER: return InputEvent::enter(e.window.windowID, true);
        case SDL_WINDOWEVENT_LEAVE: return InputEvent::enter(e.window.windowID, false);
        default: return std::nullopt;
        }
    default: return std::nullopt;
    }
}

SDL_SystemCursor sdl_cursor(ImGuiMouseCursor cursor) {
    switch (cursor) {
    case ImGuiMouseCursor_TextInput: return SDL_SYSTEM_CURSOR_IBEAM;
    case ImGuiMouseCursor_ResizeAll: return SDL_SYSTEM_CURSOR_SIZEALL;
    case ImGuiMouseCursor_ResizeNS: return SDL_SYSTEM_CURSOR_SIZENS;
    case ImGuiMouseCursor_ResizeEW: return SDL_SYSTEM_CURSOR_SIZEWE;
    case ImGuiMouseCursor_ResizeNESW: return SDL_SYSTEM_CURSOR_SIZENESW;
    case ImGuiMouseCursor_ResizeNWSE: return SDL_SYSTEM_CURSOR_SIZENWSE;
    case ImGuiMouseCursor_Hand: return SDL_SYSTEM_CURSOR_HAND;
    case ImGuiMouseCursor_NotAllowed: return SDL_SYSTEM_CURSOR_NO;
    // ImGuiMouseCursor_None also ends up here as an arrow, so a caller that wants the pointer
    // hidden has to check for it before calling.
    default: return SDL_SYSTEM_CURSOR_ARROW;
    }
}

}  // namespace platform::gui::detail
