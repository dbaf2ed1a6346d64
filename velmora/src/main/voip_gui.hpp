#pragma once
// The node's one window, on the platform's GUI host.
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/gui/context.hpp"
#include "voip_app.hpp"

namespace velmora {

inline constexpr const char* WINDOW_TITLE = "Velmora Standalone";
inline constexpr platform::gui::Vec2 WINDOW_SIZE{400, 540};

// Title, inner size, the OpenGL renderer and the window's fonts.
platform::gui::NativeOptions voip_window_options();

// The host's view of the VoipApp: one update_voip_window per frame.
class VoipApplication final : public platform::gui::Application {
public:
    explicit VoipApplication(std::unique_ptr<VoipApp> app) : app_(std::move(app)) {}
    // Ends the streaming run; ends the process at once (status 0) when a
    // device still holds a stream's close, as the rest of the shutdown would
    // wait with it.
    ~VoipApplication() override;
    void update(platform::gui::GuiContext& ctx) override;

private:
    std::unique_ptr<VoipApp> app_;
};

// Once the window exists: builds the VoipApp (with empty device lists when
// the sound layer cannot come up).
std::unique_ptr<platform::gui::Application> create_voip_application(platform::gui::CreationContext& cc);

using GuiRunner = std::function<std::optional<std::string>(const std::string&, platform::gui::NativeOptions,
                                                           platform::gui::AppCreator)>;

// Runs the window until it is closed. 0 after a normal end; "Error: " and the
// description on standard error and 1 when the GUI cannot start or fails.
int run_voip_gui(const GuiRunner& runner = platform::gui::run_native);

}  // namespace velmora
