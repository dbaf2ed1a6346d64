// What main hands the GUI host, and what it makes of the host's answer.
#include <gtest/gtest.h>

#include "main/voip_gui.hpp"

using namespace velmora;
using platform::gui::NativeOptions;

// The host is passed in as a callable, so no window is opened. An empty optional from it means
// success and exit code 0; a text means failure and exit code 1.
TEST(VoipMain, OptionsAndTheHostsAnswer) {
    NativeOptions given;
    const GuiRunner ok = [&](const std::string& name, NativeOptions o, platform::gui::AppCreator create) {
        EXPECT_EQ(name, "Velmora Standalone");
        EXPECT_TRUE(create);
        // Stored outside the lambda so the options can be checked after the call returns.
        given = std::move(o);
        return std::optional<std::string>{};
    };
    EXPECT_EQ(run_voip_gui(ok), 0);
    EXPECT_EQ(given.viewport.title, std::optional<std::string>("Velmora Standalone"));
    EXPECT_EQ(given.viewport.inner_size, std::optional<platform::gui::Vec2>({400, 540}));
    EXPECT_EQ(given.renderer, platform::gui::Renderer::OpenGl);
    EXPECT_EQ(given.fonts.sizes, (std::vector<float>{15, 18}));
    EXPECT_EQ(given.fonts.bold_sizes, std::vector<float>{20});
    // 🟢 is U+1F7E2, beyond 16 bits, so this list needs a 32-bit ImWchar to compile.
    EXPECT_EQ(given.fonts.emoji, (std::vector<ImWchar>{U'🟢', U'🔴'}));

    const GuiRunner fails = [](const std::string&, NativeOptions, platform::gui::AppCreator) {
        return std::optional<std::string>("no display");
    };
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(run_voip_gui(fails), 1);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "Error: no display\n");
}
