#pragma once
// Everything quorvan does before and while the GUI toolkit opens its first
// window: renderer choice, stored overrides, the main bar and create_app.
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "comm/radio_types.hpp"
#include "comm_rc28/rc28_types.hpp"
#include "database/settings_store.hpp"
#include "gui/app/app.hpp"
#include "gui/app/language.hpp"
#include "gui/dialogs/config_rules.hpp"
#include "platform/channel.hpp"
#include "platform/clock.hpp"
#include "platform/gui/context.hpp"

namespace quorvan {

using platform::gui::Renderer;

// Holds the system timer at 1 ms for its lifetime. Linux timers need no
// such request, so here it only marks where the request is made and undone.
class TimerResolutionGuard {
public:
    TimerResolutionGuard();
    ~TimerResolutionGuard();
    TimerResolutionGuard(const TimerResolutionGuard&) = delete;
    TimerResolutionGuard& operator=(const TimerResolutionGuard&) = delete;
};

// Both options pick the GPU-API renderer (Vulkan here).
inline constexpr std::string_view kDirectxOption = "--directx";
inline constexpr std::string_view kVulkanOption = "--vulkan";

// graphics_renderer's stored texts (kStoredOpenGl, kStoredGpuApi) are the
// communication settings window's.

// The arguments after the program's name.
std::vector<std::string> command_line_arguments(int argc, char** argv);
// GpuApi when an argument is exactly one of the two options (case matters).
Renderer renderer_from_arguments(std::span<const std::string> args);

// A stored graphics_renderer overrides the command line (an unknown text
// does not); a stored active_language, empty included, replaces the code.
void apply_stored_overrides(const SettingsMap& settings, Renderer& renderer, LanguageConfig& language);

// "Quorvan --Deravon-- - V" and the version ("16.1.3" while unset).
std::string startup_title();

// The font sizes every window gets; the first is the default.
inline constexpr float kFontSizes[] = {14.0f, 11.0f, 13.0f, 18.0f, 26.0f, 40.0f};

// The main bar: 900 x 45 at (0, 0), fixed size, no minimise button, on top,
// empty icon, no vertical synchronisation; fonts with the glyphs of the
// language's texts.
platform::gui::NativeOptions main_window_options(const std::string& title, Renderer renderer,
                                                 const LanguageConfig& language = default_language_config());

// The knob's thread for the whole run. Dropping the App closes the LED
// channel, which tells the thread to end; dropping this then cuts the
// thread's pauses short and joins it.
class KnobThread {
public:
    // Runs `body` with a clock whose pauses end once this is dropped; without
    // a thread from the system the knob is left out, as it is optional.
    explicit KnobThread(std::function<void(platform::Clock&)> body);
    ~KnobThread();
    KnobThread(const KnobThread&) = delete;
    KnobThread& operator=(const KnobThread&) = delete;

private:
    class PauseClock;
    std::unique_ptr<PauseClock> clock_;
    std::thread thread_;
};

// What create_app reaches outside; the defaults are the real ones.
struct CreateAppSeams {
    std::function<App()> load_app;
    std::function<SettingsMap()> load_settings;
    std::function<std::unique_ptr<KnobThread>(platform::Sender<Rc28Event>, platform::Receiver<Rc28LedState>,
                                              RepaintHandle)>
        start_knob;
};
CreateAppSeams default_create_app_seams();

// The toolkit's view of the App: one update per main-window frame. Owns the
// knob's thread, which ends after the App.
class QuorvanApplication final : public platform::gui::Application {
public:
    explicit QuorvanApplication(App app, std::unique_ptr<KnobThread> knob = nullptr)
        : knob_(std::move(knob)), app_(std::move(app)) {}
    void update(platform::gui::GuiContext& ctx) override;
    App& app() { return app_; }

private:
    std::unique_ptr<KnobThread> knob_;  // declared first: joined once the App is gone
    App app_;
};

// Builds the App, installs the start-up translations, creates the knob and
// LED channels and starts the knob thread, owned by the result.
std::unique_ptr<QuorvanApplication> create_app(platform::gui::CreationContext& cc, LanguageConfig language,
                                               const CreateAppSeams& seams = default_create_app_seams());

using GuiRunner = std::function<std::optional<std::string>(const std::string&, platform::gui::NativeOptions,
                                                           platform::gui::AppCreator)>;

// Opens the main bar and runs the toolkit until its last window closes.
// 0 after a normal end; "Error: " and the description on standard error and
// 1 when the toolkit cannot start or fails.
int run_gui(const std::string& title, Renderer renderer, LanguageConfig language,
            const GuiRunner& runner = platform::gui::run_native,
            const CreateAppSeams& seams = default_create_app_seams());

}  // namespace quorvan
