// The real program on an X server of its own, the pointer parked away from
// every window: a band click in the bands window shows in the VFO window at
// once, and a change the program is killed 200 ms after is in the station
// file at the next start.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <string>
#include <thread>

#include "gui/view/bands_window.hpp"
#include "offscreen_window.hpp"
#include "platform/gui/fake_context.hpp"
#include "program_run.hpp"
#include "sim_radio.hpp"

namespace {

using namespace std::chrono_literals;
using testsupport::click_at;
using testsupport::dump;
using testsupport::kBarRowMiddle;
using testsupport::kLinkButtonX;
using testsupport::kPttOff;
using testsupport::poll_until;
using testsupport::ProgramDir;
using testsupport::ProgramOnDisplay;
using testsupport::run_command;
using Child = testsupport::ChildWindow;
using Step = testsupport::IdStep;

const std::string kBandsTitle = "📋 Bandes, Mémoires & Base EiBi";
const std::string kVfoTitle = "🎛 Double VFO & Modes";

std::string stored(const quorvan::SettingsMap& settings, const std::string& key) {
    const auto it = settings.find(key);
    return it == settings.end() ? std::string() : it->second;
}

TEST_F(ProgramOnDisplay, AVfoWindowLeftAloneFollowsABandClickAndAKillKeepsIt) {
    quorvan::sim::SimRadio radio;
    ProgramDir dir;
    testsupport::store_settings(dir, testsupport::local_station(radio.port_path(), {{"show_vfo_window", "1"},
                                                                                    {"show_mid_window", "0"},
                                                                                    {"show_right_window", "1"},
                                                                                    {"vfo_window_x", "20"},
                                                                                    {"vfo_window_y", "80"},
                                                                                    {"right_window_x", "600"},
                                                                                    {"right_window_y", "80"}}));
    const pid_t pid = testsupport::spawn_quorvan(dir, x->name());
    ASSERT_GT(pid, 0);
    const auto ids = testsupport::wait_for_windows(x->name(), pid, {bar_title, kVfoTitle, kBandsTitle});
    const std::string &bar = ids[0], &vfo = ids[1], &bands = ids[2];
    ASSERT_FALSE(bar.empty() || vfo.empty() || bands.empty()) << dir.err();
    click_at(x->name(), bar, kLinkButtonX, kBarRowMiddle);
    ASSERT_TRUE(testsupport::received(radio, kPttOff)) << dump(radio.frames()) << dir.out();
    std::this_thread::sleep_for(500ms);

    const ImVec2 size = testsupport::window_size(on, bands);
    ASSERT_GT(size.x, 0);
    quorvan::App shown;
    shown.language = language;
    shown.frequency = 14'074'000;
    platform::FakeClock clock;
    platform::gui::FakeGuiContext gui{clock};
    testsupport::OffscreenWindow off(size, language, [&] { quorvan::draw_bands_window(shown, gui); });
    const auto click_band = [&](const char* band) {
        const auto at = off.locate({Child{"bands_pages"}, band}, "##toggle");
        ASSERT_TRUE(at) << band;
        click_at(x->name(), bands, at->first, at->second);
        // Away from every window: nothing but the program's own pass may draw the VFO window.
        run_command(on + "xdotool mousemove 1590 990");
    };
    const std::string picture = (testsupport::test_dir() / "vfo_after_band.png").string();
    const auto vfo_pixels = [&] { return run_command(on + "import -window " + vfo + " rgb:-"); };

    const std::string before = vfo_pixels();
    ASSERT_FALSE(before.empty());
    click_band("40m");
    ASSERT_TRUE(poll_until(10s, [&] { return radio.frequency() == 7'100'000; })) << dump(radio.frames());
    EXPECT_TRUE(poll_until(1s, [&] { return vfo_pixels() != before; })) << "the VFO window still shows 14.074";
    run_command(on + "import -window " + vfo + " " + picture);

    click_band("20m");
    std::this_thread::sleep_for(200ms);
    ::kill(pid, SIGKILL);
    int status = 0;
    ::waitpid(pid, &status, 0);
    const quorvan::SettingsMap settings = testsupport::settings_in(dir);
    EXPECT_EQ(stored(settings, "frequency_a"), "14200000");
    EXPECT_EQ(stored(settings, "mode_a"), "USB");
}

}  // namespace
