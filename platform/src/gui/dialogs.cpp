#include "platform/gui/dialogs.hpp"
#include "platform/open_url.hpp"

#include <SDL.h>

namespace platform::gui {

bool ask_yes_no(const std::string& title, const std::string& message, const std::string& yes_text,
                const std::string& no_text) {
    const bool started_video = SDL_WasInit(SDL_INIT_VIDEO) == 0;
    if (started_video && SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) return false;
    const SDL_MessageBoxButtonData buttons[] = {
        {SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT, 0, no_text.c_str()},
        {SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT, 1, yes_text.c_str()},
    };
    SDL_MessageBoxData data{};
    data.flags = SDL_MESSAGEBOX_INFORMATION;
    data.title = title.c_str();
    data.message = message.c_str();
    data.numbuttons = 2;
    data.buttons = buttons;
    int pressed = -1;
    const int rc = SDL_ShowMessageBox(&data, &pressed);
    if (started_video) SDL_QuitSubSystem(SDL_INIT_VIDEO);
    // With no display SDL reports success and no button.
    return rc == 0 && pressed == 1;
}

bool open_url(const std::string& url) {
    // One implementation for the whole program: xdg-open with the address as
    // its only argument, no shell, no option-like addresses.
    return platform::open_url(url);
}

}  // namespace platform::gui
