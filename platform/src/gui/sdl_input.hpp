#pragma once
#include <SDL.h>

#include <optional>

#include "imgui.h"
#include "platform/gui/input_router.hpp"

namespace platform::gui::detail {

ImGuiKey imgui_key(SDL_Keycode key);
// The input event an SDL event stands for, if any (window events apart).
std::optional<InputEvent> translate_event(const SDL_Event& e);
SDL_SystemCursor sdl_cursor(ImGuiMouseCursor cursor);

}  // namespace platform::gui::detail
