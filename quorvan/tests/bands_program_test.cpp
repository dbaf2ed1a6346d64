// The bands window of the real program on an X server of its own, with the
// simulated IC-7300 on a pty: a band button, a memory row and an EiBi row
// tune the radio, and the EiBi download through the user's proxy (a
// loopback server) shows its texts, gives the button back and fills the page.
// The items are found in the same window drawn off screen with the
// program's fonts and clicked where they are.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include "database/eibi_download.hpp"
#include "database/memories.hpp"
#include "gui/app/language.hpp"
#include "gui/view/bands_window.hpp"
#include "http_server.hpp"
#include "offscreen_window.hpp"
#include "platform/gui/fake_context.hpp"
#include "program_run.hpp"
#include "sim_radio.hpp"
#include "wm_close.hpp"

namespace {

using namespace std::chrono_literals;
using testsupport::click_at;
using testsupport::dump;
using testsupport::kBarRowMiddle;
using testsupport::kLinkButtonX;
using testsupport::kPttOff;
using testsupport::nonempty_lines;
using testsupport::poll_until;
using testsupport::ProgramDir;
using testsupport::ProgramOnDisplay;
using testsupport::received;
using testsupport::run_command;
using testsupport::spawn_quorvan;
using testsupport::store_settings;
using testsupport::wait_exit;
using testsupport::wait_for_windows;

using Child = testsupport::ChildWindow;
using Step = testsupport::IdStep;

// The bands window's contents drawn off screen at the real window's size
// with the program's fonts: where an item is there, it is on screen.
struct OffscreenBands {
    OffscreenBands(ImVec2 size, const quorvan::LanguageConfig& language)
        : window(size, language, [this] { quorvan::draw_bands_window(app, gui); }) {
        app.language = language;
    }
    std::optional<testsupport::Point> locate(std::initializer_list<Step> path, const char* label) {
        return window.locate(path, label);
    }

    quorvan::App app;
    platform::FakeClock clock;
    platform::gui::FakeGuiContext gui{clock};
    testsupport::OffscreenWindow window;
};

const std::string kSchedule =
    "kHz:75;Time(UTC):93;Days:59;ITU:49;Station:201;Lng:49;Target:62;Remarks:135\n"
    "9480;0000-2400;;X;%s%n##x;E;Eu\n"
    "9520;0000-2400;;X;Radio B;E;Eu\n";

TEST_F(ProgramOnDisplay, BandsWindowTunesTheRadioAndDownloadsTheSchedule) {
    const std::string title = "📋 Bandes, Mémoires & Base EiBi";
    quorvan::sim::SimRadio radio;
    ProgramDir dir;
    store_settings(dir, testsupport::local_station(radio.port_path(),
                                                   {{"show_vfo_window", "0"},
                                                    {"show_mid_window", "0"},
                                                    {"show_right_window", "1"}}));
    {
        testsupport::InDir in(dir.path());
        auto db = quorvan::open_database();
        ASSERT_TRUE(db);
        ASSERT_FALSE(db->execute("DELETE FROM memories"));
        ASSERT_FALSE(db->execute("INSERT INTO memories (category, name, frequency, mode, is_data, filter, preamp) "
                                 "VALUES ('SWL', 'Memory', 9500000, 'USB', 1, 2, 2)"));
    }
    // The user's proxy, on loopback: the built-in server is never reached.
    testsupport::LoopbackHttpServer proxy(testsupport::HttpReply{.body = kSchedule});
    ::setenv("http_proxy", proxy.base_address().c_str(), 1);
    ::unsetenv("no_proxy");
    ::unsetenv("NO_PROXY");
    const pid_t pid = spawn_quorvan(dir, x->name());
    ::unsetenv("http_proxy");
    ASSERT_GT(pid, 0);
    const auto ids = wait_for_windows(x->name(), pid, {bar_title, title});
    const std::string& bar = ids[0];
    const std::string& bands = ids[1];
    ASSERT_FALSE(bar.empty() || bands.empty()) << dir.err();

    click_at(x->name(), bar, kLinkButtonX, kBarRowMiddle);
    ASSERT_TRUE(received(radio, kPttOff)) << dump(radio.frames()) << dir.out();
    std::this_thread::sleep_for(500ms);

    const ImVec2 size = testsupport::window_size(on, bands);
    ASSERT_GT(size.x, 0);
    OffscreenBands off(size, language);
    off.app.frequency = 14'074'000;
    off.app.memory_list = {quorvan::MemoryEntry{1, "SWL", "Memory", 9'500'000, quorvan::OperatingMode::Usb, true, 2, 2}};
    const auto click = [&](std::initializer_list<Step> path, const char* label) {
        const auto at = off.locate(path, label);
        ASSERT_TRUE(at) << label;
        click_at(x->name(), bands, at->first, at->second);
    };

    // A band button.
    click({Child{"bands_pages"}, "20m"}, "##toggle");
    EXPECT_TRUE(poll_until(10s, [&] { return radio.frequency() == 14'200'000 && radio.mode() == 1; }))
        << dump(radio.frames());
    off.app.frequency = 14'200'000;

    // The memories tab, then the memory: frequency, mode, data, preamplifier.
    click({}, "###tab1");
    off.app.right_panel_tab = 1;
    radio.clear_frames();
    click({Child{"bands_pages"}, 0, 1}, "##row");
    EXPECT_TRUE(poll_until(10s, [&] { return radio.frequency() == 9'500'000 && radio.data_mode(); }))
        << dump(radio.frames());
    EXPECT_TRUE(received(radio, {0x16, 0x02, 0x02})) << dump(radio.frames());
    off.app.frequency = 9'500'000;

    // The EiBi tab and its download, through the proxy.
    click({}, "###tab2");
    off.app.right_panel_tab = 2;
    const std::string download = std::string("📥 ") + quorvan::tr(language, "btn_download");
    click({Child{"bands_pages"}}, download.c_str());
    ASSERT_TRUE(poll_until(20s, [&] { return !proxy.request_lines().empty(); }));
    EXPECT_EQ(proxy.request_lines()[0], "GET http://www.eibispace.de/dx/sked-a26.csv HTTP/1.1");
    {
        testsupport::InDir in(dir.path());
        EXPECT_TRUE(poll_until(20s, [] { return quorvan::eibi_near_frequency(9'480'000).size() == 1; }));
    }
    std::this_thread::sleep_for(1s);  // the texts reach the window
    off.app.download_status_texts = {quorvan::kEibiStatusDownloading, quorvan::kEibiStatusImporting,
                                     quorvan::eibi_success_text(2)};
    off.app.eibi_search_results = {{9'480'000, "%s%n##x", "0000-2400", "E", "Eu"},
                                   {9'520'000, "Radio B", "0000-2400", "E", "Eu"}};
    run_command("import -display " + x->name() + " -window root '" +
                (testsupport::test_dir() / "quorvan_bands_test.png").string() + "'");

    // The station named like a format: drawn, listed and tuned in AM.
    radio.clear_frames();
    click({Child{"bands_pages"}, 0}, "##row");
    EXPECT_TRUE(poll_until(10s, [&] { return radio.frequency() == 9'480'000 && radio.mode() == 2; }))
        << dump(radio.frames());
    // The button is back: a second download runs.
    click({Child{"bands_pages"}}, download.c_str());
    EXPECT_TRUE(poll_until(20s, [&] { return proxy.request_lines().size() == 2; }));

    testsupport::send_wm_close(x->name().c_str(), std::stoul(bar));
    EXPECT_EQ(wait_exit(pid, 60s), 0) << dir.err();
}

}  // namespace
