// The memory manager in the real program on an X server of its own, with the
// simulated IC-7300 on a pty: a memory typed into the form and added shows in
// its section and on the bands window's memories page, a click on it in
// either tunes the radio, and it is still there after a restart.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "database/memories.hpp"
#include "gui/view/bands_window.hpp"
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
using testsupport::ProgramDir;
using testsupport::ProgramOnDisplay;
using testsupport::received;
using testsupport::run_command;
using testsupport::spawn_quorvan;
using testsupport::store_settings;
using testsupport::wait_exit;
using testsupport::wait_for_windows;

// The window's layout at the program's 14-point font: 8 points of window
// margin and 6 of the form's frame, 4 between items, 20-point fields and
// buttons. The category field is the form's first field; the add button
// starts the form's last row; the list's heading with the fold buttons
// follows the form, then the first section's header and its first row.
constexpr int kLeft = 8 + 6;
constexpr int kCategoryFieldMiddle = 8 + 6 + 14 + 4 + 5 + 4 + 14 + 4 + 10;
constexpr int kAddButtonMiddle = kCategoryFieldMiddle + 10 + 4 + 20 + 4 + 5 + 4 + 14 + 4 + 20 + 4 + 5 + 4 + 20 + 4 +
                                 10 + 4 + 10;
constexpr int kHeadingMiddle = kAddButtonMiddle + 10 + 6 + 4 + 10 + 4 + 1 + 4 + 10;
constexpr int kFirstRowMiddle = kHeadingMiddle + 10 + 4 + 14 + 4 + 13;

std::vector<std::uint8_t> set_frequency_body(std::uint64_t hz) {
    std::vector<std::uint8_t> body{0x05};
    for (int i = 0; i < 5; ++i, hz /= 100) body.push_back(static_cast<std::uint8_t>((hz % 100 / 10) << 4 | hz % 10));
    return body;
}

int window_width(const std::string& on, const std::string& window) {
    int w = -1, h = -1;
    const std::string g = run_command(on + "xdotool getwindowgeometry " + window);
    const auto at = g.find("Geometry:");
    if (at != std::string::npos) std::sscanf(g.c_str() + at, "Geometry: %dx%d", &w, &h);
    return w;
}

class MemoryManagerProgram : public ProgramOnDisplay {
protected:
    void type(const std::string& text) { run_command(on + "xdotool type --delay 40 '" + text + "'"); }
    void key(const char* k) {
        run_command(on + "xdotool key " + k);
        std::this_thread::sleep_for(150ms);
    }
    // Starts the program, links it to the radio and waits out the state push.
    pid_t start(std::string& bar, std::string& manager) {
        const pid_t pid = spawn_quorvan(dir, x->name());
        const auto ids = wait_for_windows(x->name(), pid, {bar_title, manager_title, kBandsTitle});
        bar = ids[0];
        manager = ids[1];
        bands = ids[2];
        if (bar.empty() || manager.empty() || bands.empty()) return pid;
        click_at(x->name(), bar, kLinkButtonX, kBarRowMiddle);
        EXPECT_TRUE(received(radio, kPttOff)) << dump(radio.frames()) << dir.out();
        std::this_thread::sleep_for(1s);
        return pid;
    }
    // Opens every section and clicks the first row: the radio gets the memory.
    void recall(const std::string& manager) {
        const int width = window_width(on, manager);
        click_at(x->name(), manager, width - 8 - 12, kHeadingMiddle);
        radio.clear_frames();
        click_at(x->name(), manager, width / 3, kFirstRowMiddle);
        EXPECT_TRUE(received(radio, set_frequency_body(kHz), 10s)) << dump(radio.frames());
        EXPECT_TRUE(received(radio, {0x06, 0x02, 0x01}, 5s)) << "AM, filter 1\n" << dump(radio.frames());
        EXPECT_TRUE(received(radio, {0x1A, 0x06, 0x00}, 5s)) << "data off\n" << dump(radio.frames());
        EXPECT_TRUE(received(radio, {0x16, 0x02, 0x00}, 5s)) << "preamplifier off\n" << dump(radio.frames());
        EXPECT_EQ(radio.frequency(), kHz);
    }
    // The memory named `name` on the bands window's memories page, found where
    // the page drawn off screen from the station file puts it, and clicked.
    void recall_from_bands(const std::string& name) {
        quorvan::App off_app;
        off_app.language = language;
        {
            testsupport::InDir in(dir.path());
            off_app.memory_list = quorvan::load_memories();
        }
        off_app.frequency = kHz;
        platform::FakeClock clock;
        platform::gui::FakeGuiContext gui{clock};
        testsupport::OffscreenWindow off(testsupport::window_size(on, bands), language,
                                         [&] { quorvan::draw_bands_window(off_app, gui); });
        const auto tab = off.locate({}, "###tab1");
        ASSERT_TRUE(tab);
        click_at(x->name(), bands, tab->first, tab->second);
        off_app.right_panel_tab = 1;
        const auto& list = off_app.memory_list;
        const auto m = std::find_if(list.begin(), list.end(), [&](const auto& e) { return e.name == name; });
        ASSERT_NE(m, list.end()) << name;
        const auto row = off.locate({testsupport::ChildWindow{"bands_pages"}, static_cast<int>(m - list.begin()), m->id},
                                    "##row");
        ASSERT_TRUE(row) << name << " on the memories page";
        std::this_thread::sleep_for(300ms);
        radio.clear_frames();
        click_at(x->name(), bands, row->first, row->second);
        EXPECT_TRUE(received(radio, set_frequency_body(kHz), 10s)) << dump(radio.frames());
        EXPECT_TRUE(received(radio, {0x06, 0x02, 0x01}, 5s)) << "AM, filter 1\n" << dump(radio.frames());
    }
    void close(pid_t pid, const std::string& bar) {
        testsupport::send_wm_close(x->name().c_str(), std::stoul(bar));
        EXPECT_EQ(wait_exit(pid, 120s), 0) << dir.err();
    }

    static constexpr std::uint64_t kHz = 14'074'500;
    static constexpr const char* kBandsTitle = "📋 Bandes, Mémoires & Base EiBi";
    quorvan::sim::SimRadio radio;
    ProgramDir dir;
    std::string manager_title;
    std::string bands;
};

TEST_F(MemoryManagerProgram, ATypedMemoryIsAddedRecalledAndKept) {
    manager_title = quorvan::tr(language, std::string("title_sql_memories_manager"));
    store_settings(dir, testsupport::local_station(radio.port_path(),
                                                   {{"show_mem_manager", "1"},
                                                    {"show_vfo_window", "0"},
                                                    {"show_mid_window", "0"},
                                                    {"show_right_window", "1"},
                                                    // Beside the manager, so that no click falls on the other window.
                                                    {"right_window_x", "1000"},
                                                    {"right_window_y", "100"},
                                                    {"tx_lock", "0"}}));
    std::string bar, manager;
    pid_t pid = start(bar, manager);
    ASSERT_FALSE(bar.empty() || manager.empty()) << dir.err();

    // Category, then the name and frequency fields one tab further each. The
    // keyboard goes where a window manager would send it after the click.
    run_command(on + "xdotool windowfocus " + manager);
    click_at(x->name(), manager, kLeft + 40, kCategoryFieldMiddle);
    testsupport::clear_field(x->name(), std::string("📻 RADIODIFFUSION (SWL)").size());
    type("!bb balises");
    key("Tab");
    type("Balise 20 m");
    key("Tab");
    type("14,0745");
    click_at(x->name(), manager, kLeft + 20, kAddButtonMiddle);
    const std::string db = (dir.path() / "memories.db").string();
    const std::string query = "sqlite3 -cmd '.timeout 5000' '" + db + "' \"SELECT category, name, frequency, mode, is_data, filter, preamp "
                              "FROM memories WHERE id > 23;\"";
    EXPECT_TRUE(testsupport::poll_until(10s, [&] { return !run_command(query).empty(); }));
    EXPECT_EQ(run_command(query), "!bb balises|Balise 20 m|14074500|AM|0|1|0\n");
    recall(manager);
    recall_from_bands("Balise 20 m");
    run_command("import -display " + x->name() + " -window root '" +
                (testsupport::test_dir() / "memory_manager_program_test.png").string() + "'");
    close(pid, bar);

    pid = start(bar, manager);
    ASSERT_FALSE(bar.empty() || manager.empty()) << dir.err();
    recall(manager);
    close(pid, bar);
}

}  // namespace
