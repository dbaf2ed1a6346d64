/*
 * Connects the VoipApp to the platform's GUI host: the runner opens the window and calls the
 * creator, whose application draws one frame per update and ends the run when it is destroyed.
 */
#include "voip_gui.hpp"

#include <cstdio>
#include <cstdlib>

#include "platform/audio_devices.hpp"

#include "voip_window.hpp"

namespace velmora {

platform::gui::NativeOptions voip_window_options() {
    platform::gui::NativeOptions o;
    o.viewport.with_title(WINDOW_TITLE).with_inner_size(WINDOW_SIZE);
    o.renderer = platform::gui::Renderer::OpenGl;
    o.fonts = voip_font_options();
    return o;
}

VoipApplication::~VoipApplication() {
    // Dropped before the count is read, since ending the run is what can leave a close pending.
    // std::_Exit does not flush stdio, hence the two flushes.
    app_.reset();
    if (platform::pending_audio_closes() > 0) {
        std::fflush(stdout);
        std::fflush(stderr);
        std::_Exit(0);
    }
}

void VoipApplication::update(platform::gui::GuiContext& ctx) { update_voip_window(*app_, ctx); }

std::unique_ptr<platform::gui::Application> create_voip_application(platform::gui::CreationContext&) {
    return std::make_unique<VoipApplication>(create_voip_app());
}

int run_voip_gui(const GuiRunner& runner) {
    // Closing the window drops the application, which ends a streaming run as STOP does.
    if (auto error = runner(WINDOW_TITLE, voip_window_options(), create_voip_application)) {
        std::fprintf(stderr, "Error: %s\n", error->c_str());
        std::fflush(stderr);
        return 1;
    }
    return 0;
}

}  // namespace velmora
