// Start-up: renderer choice, stored overrides, the main bar's options,
// create_app's wiring and the GUI's exit statuses.
#include <gtest/gtest.h>

#include <cstdlib>

#include "comm_rc28/rc28_knob.hpp"
#include "console_tap.hpp"
#include "gui/app/version.hpp"
#include "main/startup.hpp"
#include "main/update_check.hpp"
#include "platform/gui/dialogs.hpp"
#include "platform/gui/fake_context.hpp"

namespace quorvan {
namespace {

using platform::gui::Renderer;

// The two sources run in start-up order: the arguments give a renderer first, then a stored choice
// replaces it if its text is known. With --directx and a stored "glow", the first step yields
// GpuApi and the second turns it back to OpenGl.
TEST(Startup, RendererFromCommandLineAndStoredChoice) {
    struct Case {
        std::vector<std::string> args;
        std::optional<std::string> stored;
        Renderer expected;
    };
    // Flags match only as whole, case-sensitive words, at whatever position they stand, so near
    // misses such as "--directx=" leave OpenGl.
    const Case cases[] = {
        {{}, std::nullopt, Renderer::OpenGl},
        {{"--directx"}, std::nullopt, Renderer::GpuApi},
        {{"x", "--vulkan"}, std::nullopt, Renderer::GpuApi},
        {{"--DirectX"}, std::nullopt, Renderer::OpenGl},
        {{"-directx"}, std::nullopt, Renderer::OpenGl},
        {{"--directx="}, std::nullopt, Renderer::OpenGl},
        {{"--directx"}, "glow", Renderer::OpenGl},
        {{}, "wgpu", Renderer::GpuApi},
        {{"--directx"}, "vulkan", Renderer::GpuApi},  // unknown text: the command line holds
        {{}, "", Renderer::OpenGl},
    };
    for (const auto& c : cases) {
        Renderer r = renderer_from_arguments(c.args);
        LanguageConfig lang;
        SettingsMap settings;
        // Without a stored value the key stays absent, which is a different case from the last
        // row's empty text.
        if (c.stored) settings["graphics_renderer"] = *c.stored;
        apply_stored_overrides(settings, r, lang);
        EXPECT_EQ(r, c.expected) << ::testing::PrintToString(c.args) << " stored " << c.stored.value_or("-");
        // No row stores a language, so the default must survive the call whatever happens to the
        // renderer.
        EXPECT_EQ(lang.active_language, "fr");
    }
}

TEST(Startup, StoredLanguageReplacesTheCodeEvenWhenEmpty) {
    for (const char* stored : {"en", ""}) {
        LanguageConfig lang;
        // "de" is neither the default nor a stored value here, so finding the stored text proves
        // that the call wrote it. An empty row counts as present and clears the code.
        lang.active_language = "de";
        Renderer r = Renderer::OpenGl;
        apply_stored_overrides({{"active_language", stored}}, r, lang);
        EXPECT_EQ(lang.active_language, stored);
    }
}

TEST(Startup, VersionAndTitle) {
    // Setting the version twice must leave the same text as setting it once.
    set_app_version();
    set_app_version();
    EXPECT_EQ(version_text(), "18.0.9");
    EXPECT_EQ(startup_title(), "Quorvan --Deravon-- - V18.0.9");
}

TEST(Startup, MainBarOptions) {
    const auto o = main_window_options("T", Renderer::GpuApi);
    EXPECT_EQ(o.viewport.title, "T");
    EXPECT_EQ(o.viewport.position, (platform::gui::Vec2{0, 0}));
    EXPECT_EQ(o.viewport.inner_size, (platform::gui::Vec2{900, 45}));
    EXPECT_EQ(o.viewport.resizable, false);
    EXPECT_EQ(o.viewport.minimize_button, false);
    EXPECT_EQ(o.viewport.always_on_top, true);
    EXPECT_EQ(o.viewport.icon, platform::gui::IconData{});
    EXPECT_FALSE(o.viewport.decorations.has_value());
    EXPECT_FALSE(o.vsync);
    EXPECT_EQ(o.renderer, Renderer::GpuApi);
}

// create_app with fakes for the disk and the knob thread.
struct KnobEnds {
    // The knob thread's ends of both channels, empty until create_app calls start_knob. Through
    // them a test plays the thread: it sends knob events and receives LED states.
    std::optional<platform::Sender<Rc28Event>> knob_tx;
    std::optional<platform::Receiver<Rc28LedState>> led_rx;
    RepaintHandle repaint;
    int starts = 0;
};

// The knob seam keeps a reference to `ends`, which must outlive the seams; the settings are copied
// into their lambda, so each load returns the same map.
CreateAppSeams fake_seams(KnobEnds& ends, SettingsMap settings) {
    CreateAppSeams s;
    s.load_app = [] { return App{}; };
    s.load_settings = [settings] { return settings; };
    s.start_knob = [&ends](platform::Sender<Rc28Event> tx, platform::Receiver<Rc28LedState> rx, RepaintHandle r) {
        ends.knob_tx = std::move(tx);
        ends.led_rx = std::move(rx);
        ends.repaint = std::move(r);
        ++ends.starts;
        // No thread is started, so the handle is null and nothing else uses the channel ends.
        return std::unique_ptr<KnobThread>{};
    };
    return s;
}

TEST(Startup, CreateAppInstallsLanguageAndWiresTheKnob) {
    platform::FakeClock clock;
    platform::gui::FakeGuiContext ctx(clock);
    platform::gui::CreationContext cc{ctx};
    LanguageConfig lang;
    // The text exists only in the configuration passed in and only under "en", so reading it back
    // needs both that table and the stored language.
    lang.translations["en"]["window_title"] = "Station";
    KnobEnds ends;
    auto app = create_app(cc, lang, fake_seams(ends, {{"active_language", "en"}}));

    EXPECT_EQ(ends.starts, 1);
    EXPECT_EQ(app->app().language.active_language, "en");
    EXPECT_STREQ(tr(app->app().language, "window_title"), "Station");

    // Fatal, because the lines below dereference all four.
    ASSERT_TRUE(app->app().knob_receiver && app->app().led_sender && ends.knob_tx && ends.led_rx);
    ends.knob_tx->send(rc28_tune_event(3));
    ASSERT_TRUE(app->app().knob_receiver->try_recv().has_value());
    app->app().led_sender->send(Rc28LedState{true, false, false, true});
    EXPECT_EQ(ends.led_rx->try_recv(), (Rc28LedState{true, false, false, true}));
    // The handle must reach this context; a count of one also shows that create_app asked for no
    // repaint itself.
    ends.repaint();
    EXPECT_EQ(ctx.repaints().size(), 1u);

    // Dropping the App is the knob thread's signal to end.
    app.reset();
    EXPECT_TRUE(ends.led_rx->closed());
}

TEST(Startup, GuiResultBecomesTheExitStatus) {
    KnobEnds ends;
    const auto seams = fake_seams(ends, {});
    platform::FakeClock clock;
    platform::gui::FakeGuiContext ctx(clock);

    int created = 0;
    // Stands in for the GUI loop: it checks what run_gui hands over, builds the App through the
    // creator, and reports success with an empty optional.
    const GuiRunner ok = [&](const std::string& name, platform::gui::NativeOptions o, platform::gui::AppCreator c) {
        EXPECT_EQ(name, startup_title());
        EXPECT_EQ(o.renderer, Renderer::GpuApi);
        platform::gui::CreationContext cc{ctx};
        if (c(cc)) ++created;
        return std::optional<std::string>{};
    };
    EXPECT_EQ(run_gui(startup_title(), Renderer::GpuApi, {}, ok, seams), 0);
    EXPECT_EQ(created, 1);

    const GuiRunner fails = [](const std::string&, platform::gui::NativeOptions, platform::gui::AppCreator) {
        return std::optional<std::string>("no display");
    };
    // Tapped only now, so the captured text comes from the failing run alone.
    testsupport::ConsoleTap console(false);
    EXPECT_EQ(run_gui("t", Renderer::OpenGl, {}, fails, seams), 1);
    EXPECT_EQ(console.err(), "Error: no display\n");
    // Both runs share `ends`, so the one start is the successful run's.
    EXPECT_EQ(ends.starts, 1);  // no App for a GUI that never started
}

// A question that cannot be shown is a No: start-up goes on to open windows.
TEST(Startup, UpdateQuestionWithoutDisplayGoesOn) {
    ::unsetenv("DISPLAY");
    ::unsetenv("WAYLAND_DISPLAY");
    UpdateCheckSeams seams;
    // Version 99.0.0 is above the program's 18.0.9, so the check has an update to ask about
    // instead of going on for want of one.
    seams.fetch = [](const std::string&) { return std::optional<std::string>("<a>setup_quorvan_v99.0.0.exe</a>"); };
    seams.ask = [](const std::string& title, const std::string& text) {
        return platform::gui::ask_yes_no(title, text);
    };
    int opened = 0;
    seams.open = [&](const std::string&) { ++opened; };
    EXPECT_EQ(check_for_update("https://updates.invalid/", seams), UpdateOutcome::GoOn);
    EXPECT_EQ(opened, 0);
}

}  // namespace
}  // namespace quorvan
