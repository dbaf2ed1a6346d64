/*
 * Turns the command line and stored settings into a renderer, a language and a main window, then
 * hands the toolkit a creator that builds the application. run_gui starts the toolkit, which calls
 * create_app; that loads the App, joins it to the knob's thread by two channels and gives both to
 * QuorvanApplication. On the way out the App goes first, then KnobThread ends its clock's pauses
 * and joins.
 */
#include "main/startup.hpp"

#include <condition_variable>
#include <mutex>
#include <system_error>
#include <tuple>

#include "comm_rc28/rc28_knob.hpp"
#include "gui/app/frame.hpp"
#include "gui/app/version.hpp"
#include "gui/view/widgets.hpp"
#include "main/drawn_glyphs.hpp"
#include "platform/console.hpp"

namespace quorvan {

TimerResolutionGuard::TimerResolutionGuard() = default;
TimerResolutionGuard::~TimerResolutionGuard() = default;

std::vector<std::string> command_line_arguments(int argc, char** argv) {
    std::vector<std::string> args;
    // Starts at 1 to pass over the program's name; null entries are dropped.
    for (int i = 1; i < argc; ++i)
        if (argv[i]) args.emplace_back(argv[i]);
    return args;
}

// One match anywhere is enough. "--Vulkan" matches neither option and leaves OpenGL.
Renderer renderer_from_arguments(std::span<const std::string> args) {
    for (const auto& a : args)
        if (a == kDirectxOption || a == kVulkanOption) return Renderer::GpuApi;
    return Renderer::OpenGl;
}

void apply_stored_overrides(const SettingsMap& settings, Renderer& renderer, LanguageConfig& language) {
    if (auto it = settings.find("graphics_renderer"); it != settings.end()) {
        if (it->second == kStoredGpuApi) renderer = Renderer::GpuApi;
        else if (it->second == kStoredOpenGl) renderer = Renderer::OpenGl;
    }
    if (auto it = settings.find("active_language"); it != settings.end()) language.active_language = it->second;
}

std::string startup_title() { return "Quorvan --Deravon-- - V" + app_version().value_or("16.1.3"); }

platform::gui::NativeOptions main_window_options(const std::string& title, Renderer renderer,
                                                 const LanguageConfig& language) {
    platform::gui::NativeOptions o;
    o.viewport.with_title(title)
        .with_position({0, 0})
        .with_inner_size({900, 45})
        .with_resizable(false)
        .with_minimize_button(false)
        .with_always_on_top(true)
        .with_icon(platform::gui::IconData{});
    o.vsync = false;
    o.renderer = renderer;
    o.fonts.sizes.assign(std::begin(kFontSizes), std::end(kFontSizes));
    o.fonts.glyphs = drawn_glyphs(language);
    return o;
}

// Tells the real time, but sleeps on a condition variable so that a pause can be ended from
// another thread.
class KnobThread::PauseClock final : public platform::Clock {
public:
    platform::SteadyTime now() const override { return platform::system_clock().now(); }
    platform::UtcTime utc_now() const override { return platform::system_clock().utc_now(); }
    void sleep_for(platform::Duration d) override {
        std::unique_lock lock(mutex_);
        // The predicate keeps a spurious wake-up from shortening a pause. Once ending_ is set,
        // later pauses return at once too.
        cut_short_.wait_for(lock, d, [this] { return ending_; });
    }
    void end_pauses() {
        {
            // Set under the lock, so a thread about to wait cannot miss it between its check and
            // its sleep.
            std::lock_guard lock(mutex_);
            ending_ = true;
        }
        cut_short_.notify_all();
    }

private:
    std::mutex mutex_;
    std::condition_variable cut_short_;
    bool ending_ = false;
};

KnobThread::KnobThread(std::function<void(platform::Clock&)> body) : clock_(std::make_unique<PauseClock>()) {
    try {
        // The thread keeps a reference to the clock, which therefore lives on the heap and must
        // outlast the join.
        thread_ = std::thread([body = std::move(body), &clock = *clock_] { body(clock); });
    } catch (const std::system_error& e) {
        // The knob is optional: the station runs on without it.
        platform::console_err(std::string("RC-28 : thread non démarré (") + e.what() + ")\n");
    }
}

KnobThread::~KnobThread() {
    clock_->end_pauses();
    // Not joinable when the system refused the thread. The pauses are ended first, or the join
    // could wait for a long one to run out.
    if (thread_.joinable()) thread_.join();
}

CreateAppSeams default_create_app_seams() {
    CreateAppSeams s;
    s.load_app = [] { return load_app(); };
    s.load_settings = [] { return load_settings(); };
    s.start_knob = [](platform::Sender<Rc28Event> tx, platform::Receiver<Rc28LedState> rx, RepaintHandle repaint) {
        // std::function needs a copyable callable, so the channel ends sit behind a shared
        // pointer. The body moves them out and can therefore run only once.
        auto ends = std::make_shared<std::tuple<platform::Sender<Rc28Event>, platform::Receiver<Rc28LedState>,
                                                RepaintHandle>>(std::move(tx), std::move(rx), std::move(repaint));
        return std::make_unique<KnobThread>([ends](platform::Clock& clock) {
            auto& [knob_tx, led_rx, repaint_handle] = *ends;
            run_rc28_knob(std::move(knob_tx), std::move(led_rx), std::move(repaint_handle), hidapi_library(), clock);
        });
    };
    return s;
}

void QuorvanApplication::update(platform::gui::GuiContext& ctx) {
    // Every window of this frame draws its widgets in the selected theme.
    set_widget_theme(app_.selected_theme);
    // Qualified because a plain update would find this member function instead.
    quorvan::update(app_, ctx);
}

std::unique_ptr<QuorvanApplication> create_app(platform::gui::CreationContext& cc, LanguageConfig language,
                                               const CreateAppSeams& seams) {
    App app = seams.load_app();
    const SettingsMap settings = seams.load_settings();
    // A stored language replaces the code passed in, while the translations that came with it are
    // kept.
    if (auto it = settings.find("active_language"); it != settings.end()) language.active_language = it->second;
    app.language = std::move(language);

    // Knob events travel from the thread to the App and LED states the other way; the repaint
    // handle lets the thread ask for a frame.
    auto [knob_tx, knob_rx] = platform::make_channel<Rc28Event>();
    auto [led_tx, led_rx] = platform::make_channel<Rc28LedState>();
    RepaintHandle repaint{[requester = cc.ctx.repaint_requester()] { requester.request(); }};
    auto knob = seams.start_knob(std::move(knob_tx), std::move(led_rx), std::move(repaint));
    app.knob_receiver = std::move(knob_rx);
    app.led_sender = std::move(led_tx);
    return std::make_unique<QuorvanApplication>(std::move(app), std::move(knob));
}

int run_gui(const std::string& title, Renderer renderer, LanguageConfig language, const GuiRunner& runner,
            const CreateAppSeams& seams) {
    // std::function wants a copyable callable; the toolkit calls it once.
    auto captured = std::make_shared<LanguageConfig>(std::move(language));
    platform::gui::AppCreator creator =
        [captured, seams](platform::gui::CreationContext& cc) -> std::unique_ptr<platform::gui::Application> {
        return create_app(cc, std::move(*captured), seams);
    };
    // The options read the language before the runner is entered, and so before the creator moves
    // it out.
    if (auto error = runner(title, main_window_options(title, renderer, *captured), std::move(creator))) {
        platform::console_err("Error: " + *error + "\n");
        return 1;
    }
    return 0;
}

}  // namespace quorvan
