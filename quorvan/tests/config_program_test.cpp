// The communication settings window of the real program on an X server of
// its own, with a private PulseAudio whose null sinks carry card names and
// the simulated IC-7300 on a pty: rows picked with the pointer survive a
// restart, the window is locked while linked and its 🔌 button ends the link,
// a connect from the bar closes it, the allowed-clients list acts at the next
// server link.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <thread>
#include <vector>

#include "comm/radio_types.hpp"
#include "gui/dialogs/config_rules.hpp"
#include "gui/dialogs/config_window.hpp"
#include "gui/dialogs/menu_window.hpp"
#include "gui/view/top_bar_logic.hpp"
#include "loopback.hpp"
#include "offscreen_window.hpp"
#include "platform/audio_devices.hpp"
#include "platform/gui/fake_context.hpp"
#include "platform/gui/text.hpp"
#include "program_run.hpp"
#include "pulse_server.hpp"
#include "sim_radio.hpp"
#include "sqlite3_tool.hpp"
#include "wm_close.hpp"

namespace {

using namespace std::chrono_literals;
using testsupport::click_at;
using testsupport::dump;
using testsupport::kBarRowMiddle;
using testsupport::kLinkButtonX;
using testsupport::kPttOff;
using testsupport::look_at;
using testsupport::nonempty_lines;
using testsupport::OffscreenWindow;
using testsupport::Point;
using testsupport::poll_until;
using testsupport::ProgramDir;
using testsupport::ProgramOnDisplay;
using testsupport::Spot;
using testsupport::received;
using testsupport::run_command;
using testsupport::spawn_quorvan;
using testsupport::store_settings;
using testsupport::wait_exit;
using testsupport::wait_for_windows;
using testsupport::wait_look_changes;
using testsupport::window_size;
using Child = testsupport::ChildWindow;

// The rows of these keys in the program's station file, "key=value" each.
std::vector<std::string> stored_rows(const ProgramDir& dir, const std::vector<std::string>& keys) {
    std::string list;
    for (const auto& k : keys) list += (list.empty() ? "'" : ",'") + k + "'";
    testsupport::InDir in(dir.path());
    const auto r = testsupport::run_sqlite3({"SELECT key || '=' || value FROM settings WHERE key IN (" + list +
                                             ") ORDER BY key"});
    EXPECT_EQ(r.status, 0);
    return nonempty_lines(r.out);
}

// Every settings row, "key=value" each.
std::vector<std::string> all_rows(const ProgramDir& dir) {
    testsupport::InDir in(dir.path());
    const auto r = testsupport::run_sqlite3({"SELECT key || '=' || value FROM settings ORDER BY key"});
    EXPECT_EQ(r.status, 0);
    return nonempty_lines(r.out);
}

// Which kind of graphics driver the process has loaded: "opengl" for a DRI
// driver, "vulkan" for a Vulkan one (the loader itself is linked either way).
std::string graphics_driver(pid_t pid) {
    const std::string maps = testsupport::read_whole_file("/proc/" + std::to_string(pid) + "/maps");
    const bool gl = maps.find("_dri.so") != std::string::npos;
    const bool vulkan = maps.find("libvulkan_") != std::string::npos;
    return gl == vulkan ? (gl ? "both" : "none") : gl ? "opengl" : "vulkan";
}

bool window_shown(const std::string& display, pid_t pid, const std::string& title) {
    for (const auto& [id, t] : testsupport::windows_of(display, pid))
        if (t == title) return true;
    return false;
}

std::size_t index_of(const std::vector<std::string>& names, const std::string& name) {
    return static_cast<std::size_t>(std::find(names.begin(), names.end(), name) - names.begin());
}

class ConfigProgram : public ProgramOnDisplay {
protected:
    void SetUp() override {
        ProgramOnDisplay::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        if (!pulse.problem().empty()) GTEST_SKIP() << pulse.problem();
        config_title = quorvan::tr(language, std::string("title_communication_settings"));
        menu_title = "📂 " + quorvan::tr(language, std::string("menu_settings"));
        off_app.language = language;
        off_app.audio_devices = &platform::sdl_audio_devices();
        services.save = [](const quorvan::App&) {};
    }

    std::string text(const char* key) const { return platform::gui::display_text(quorvan::tr(language, key)); }

    // The settings window of the program, drawn here from `off_app`.
    OffscreenWindow config_offscreen(const std::string& window) {
        return OffscreenWindow(window_size(on, window), language,
                               [this] { quorvan::draw_config_window(off_app, services); });
    }

    // The item here, clicked there.
    Point click(OffscreenWindow& off, const std::string& window, std::initializer_list<testsupport::IdStep> path,
                const char* label) {
        const auto at = off.locate(path, label);
        EXPECT_TRUE(at) << label;
        if (!at) return {-1, -1};
        click_at(x->name(), window, at->first, at->second);
        return *at;
    }

    // Entry `k` of a combo, picked here and there.
    // Each click waits for the program to show what it acts on.
    void pick(OffscreenWindow& off, const std::string& window, std::initializer_list<testsupport::IdStep> path,
              const char* combo, std::size_t k) {
        const auto at = off.locate(path, combo);
        ASSERT_TRUE(at) << combo;
        const auto entry = off.list_entry(*at, k);
        ASSERT_TRUE(entry) << combo << " entry " << k;
        const Spot list{entry->first, entry->second};
        const std::string before = look_at(x->name(), window);
        const std::string closed = look_at(x->name(), window, list);
        click_at(x->name(), window, at->first, at->second);
        ASSERT_TRUE(wait_look_changes(x->name(), window, list, closed)) << combo << " opened";
        const std::string open = look_at(x->name(), window);
        click_at(x->name(), window, entry->first, entry->second);
        off.click(*entry);
        // The list closed on the new value: the window looks neither as it did nor as while open.
        EXPECT_TRUE(poll_until(30s, [&] {
            const std::string now = look_at(x->name(), window);
            return !now.empty() && now != before && now != open;
        })) << combo << " picked";
    }

    // A one-line field's text `old` replaced as a user types it, Return ending it.
    void type_into(OffscreenWindow& off, const std::string& window, const std::string& label, const std::string& old,
                   const std::string& typed) {
        const auto at = off.locate({}, label.c_str());
        ASSERT_TRUE(at) << label;
        const std::string idle = look_at(x->name(), window);
        click_at(x->name(), window, at->first, at->second);
        // Its caret shows once it has the keys.
        ASSERT_TRUE(wait_look_changes(x->name(), window, {}, idle)) << label << " took the keys";
        testsupport::clear_field(x->name(), old.size());
        run_command(on + "xdotool type --delay 20 '" + typed + "'");
        run_command(on + "xdotool key Return");
        std::this_thread::sleep_for(300ms);
    }

    void shot(const char* name) {
        run_command("import -display " + x->name() + " -window root '" + (testsupport::test_dir() / name).string() + "'");
    }

    testsupport::PulseServer pulse;
    std::string config_title, menu_title;
    quorvan::App off_app;
    // The program started in `dir`: the ids of its bar and settings window, once drawn.
    std::vector<std::string> start_program(const ProgramDir& dir, pid_t& pid) {
        pid = spawn_quorvan(dir, x->name());
        if (pid <= 0) return {"", ""};
        auto ids = wait_for_windows(x->name(), pid, {bar_title, config_title});
        for (const auto& id : ids) {
            if (!id.empty()) {
                EXPECT_TRUE(testsupport::wait_drawn(x->name(), id)) << id;
            }
        }
        return ids;
    }

    quorvan::ConfigServices services;
};

using Rows = std::vector<std::pair<std::string, std::string>>;

// A local IC-7300 at 115200 baud on `port`, the settings window open alone.
Rows station_rows(const std::string& port, const Rows& more) {
    Rows rows{{"show_config_window", "1"}, {"show_vfo_window", "0"}, {"show_mid_window", "0"}, {"show_right_window", "0"}};
    rows.insert(rows.end(), more.begin(), more.end());
    return testsupport::local_station(port, std::move(rows));
}

const std::vector<std::string> kPickedKeys{"audio_monitor_device", "baud_rate", "connection_mode", "port_name",
                                           "selected_radio"};

TEST_F(ConfigProgram, ModeModelPortBaudAndCardPickedSurviveARestart) {
    quorvan::sim::SimRadio radio;
    ProgramDir dir;
    store_settings(dir, station_rows("/dev/ttyUSB9", {}));
    pid_t pid = -1;
    auto ids = start_program(dir, pid);
    ASSERT_FALSE(ids[0].empty() || ids[1].empty()) << dir.err();
    const std::string window = ids[1];
    off_app.selected_radio = quorvan::RadioModel::Ic7300;
    off_app.baud_rate = 115200;
    off_app.port_name = "/dev/ttyUSB9";
    OffscreenWindow off = config_offscreen(window);
    off.frame();
    ASSERT_FALSE(off_app.output_card_names.empty()) << "the cards of the private PulseAudio";
    const std::size_t codec = index_of(off_app.output_card_names, "USB Audio CODEC");
    ASSERT_LT(codec, off_app.output_card_names.size());

    const auto& models = quorvan::all_radio_models();
    const auto ic7100 = std::find_if(models.begin(), models.end(),
                                     [](const auto& m) { return m.model == quorvan::RadioModel::Ic7100; });
    pick(off, window, {}, "##radio_model", static_cast<std::size_t>(ic7100 - models.begin()));
    EXPECT_TRUE(poll_until(10s, [&] { return stored_rows(dir, {"baud_rate"}) == std::vector<std::string>{"baud_rate=19200"}; }))
        << "the IC-7100's rate";
    pick(off, window, {}, "##baud_rate", 1);  // 9600
    type_into(off, window, "##" + text("lbl_manual_port"), off_app.port_name, radio.port_path());
    off_app.port_name = radio.port_path();
    pick(off, window, {"lbl_rx_audio_output"}, "##device", 1 + codec);
    // Last: the network group it opens moves the rows below.
    pick(off, window, {}, "##connection_mode", 1);

    const std::vector<std::string> expected{"audio_monitor_device=USB Audio CODEC", "baud_rate=9600",
                                            "connection_mode=Server", "port_name=" + radio.port_path(),
                                            "selected_radio=IC-7100"};
    EXPECT_TRUE(poll_until(10s, [&] { return stored_rows(dir, kPickedKeys) == expected; }))
        << testing::PrintToString(stored_rows(dir, kPickedKeys)) << dir.out();
    shot("quorvan_config_program_test.png");
    testsupport::send_wm_close(x->name().c_str(), std::stoul(ids[0]));
    ASSERT_EQ(wait_exit(pid, 60s), 0) << dir.err();
    EXPECT_EQ(stored_rows(dir, kPickedKeys), expected);

    // The next start reads them and its close writes them back as they were.
    ids = start_program(dir, pid);
    ASSERT_FALSE(ids[0].empty() || ids[1].empty()) << dir.err();
    testsupport::send_wm_close(x->name().c_str(), std::stoul(ids[0]));
    ASSERT_EQ(wait_exit(pid, 60s), 0) << dir.err();
    EXPECT_EQ(stored_rows(dir, kPickedKeys), expected);
}

TEST_F(ConfigProgram, ARendererPickWritesItsRowAloneAndTheNextStartDrawsWithIt) {
    ProgramDir dir;
    store_settings(dir, station_rows("/dev/ttyUSB9", {}));
    pid_t pid = -1;
    auto ids = start_program(dir, pid);
    ASSERT_FALSE(ids[0].empty() || ids[1].empty()) << dir.err();
    EXPECT_EQ(graphics_driver(pid), "opengl");
    std::vector<std::string> rows = all_rows(dir);
    {
        OffscreenWindow off = config_offscreen(ids[1]);
        pick(off, ids[1], {}, "##renderer", 1);
    }
    rows.insert(std::lower_bound(rows.begin(), rows.end(), std::string("graphics_renderer=")),
                "graphics_renderer=" + std::string(quorvan::kStoredGpuApi));
    // The window's own geometry is kept as it settles on screen; every other row is as it was.
    const auto but_geometry = [](std::vector<std::string> all) {
        std::erase_if(all, [](const std::string& r) { return r.starts_with("config_window_"); });
        return all;
    };
    EXPECT_TRUE(poll_until(10s, [&] { return but_geometry(all_rows(dir)) == but_geometry(rows); }))
        << testing::PrintToString(all_rows(dir));
    // The running program keeps the renderer it started with.
    EXPECT_EQ(graphics_driver(pid), "opengl");
    testsupport::send_wm_close(x->name().c_str(), std::stoul(ids[0]));
    ASSERT_EQ(wait_exit(pid, 60s), 0) << dir.err();

    ids = start_program(dir, pid);
    ASSERT_FALSE(ids[0].empty() || ids[1].empty()) << dir.err();
    EXPECT_EQ(graphics_driver(pid), "vulkan");
    shot("quorvan_config_renderer_test.png");
    testsupport::send_wm_close(x->name().c_str(), std::stoul(ids[0]));
    ASSERT_EQ(wait_exit(pid, 60s), 0) << dir.err();
    EXPECT_EQ(stored_rows(dir, {"graphics_renderer"}),
              std::vector<std::string>{"graphics_renderer=" + std::string(quorvan::kStoredGpuApi)});
}

TEST_F(ConfigProgram, LockedWhileLinkedItsPlugEndsTheLinkAndTheAllowedClientsActAtTheNextLink) {
    quorvan::sim::SimRadio radio;
    ProgramDir dir;
    const std::uint16_t port = testsupport::free_tcp_port();
    store_settings(dir, station_rows(radio.port_path(),
                                     {{"show_menu_window", "1"}, {"network_server_port", std::to_string(port)}}));
    const pid_t pid = spawn_quorvan(dir, x->name());
    ASSERT_GT(pid, 0);
    const auto ids = wait_for_windows(x->name(), pid, {bar_title, config_title, menu_title});
    ASSERT_FALSE(ids[0].empty() || ids[1].empty() || ids[2].empty()) << dir.err();
    const std::string& bar = ids[0];
    std::this_thread::sleep_for(1s);

    // A connect from the bar closes the window.
    click_at(x->name(), bar, kLinkButtonX, kBarRowMiddle);
    ASSERT_TRUE(received(radio, kPttOff)) << dump(radio.frames()) << dir.out();
    EXPECT_TRUE(poll_until(10s, [&] { return !window_shown(x->name(), pid, config_title); }));

    // Opened again from the menu while linked.
    {
        platform::FakeClock clock;
        platform::gui::FakeGuiContext gui{clock};
        quorvan::App menu_app;
        menu_app.language = language;
        OffscreenWindow menu(window_size(on, ids[2]), language,
                             [&] { quorvan::draw_menu_window(menu_app, gui, [](const quorvan::App&) {}); });
        const std::string tick = platform::gui::display_text("⚙ " + quorvan::tr(language, std::string("chk_config")));
        click(menu, ids[2], {Child{"##menu_scroll"}}, tick.c_str());
    }
    const auto reopened = wait_for_windows(x->name(), pid, {config_title});
    ASSERT_FALSE(reopened[0].empty()) << dir.err();
    const std::string window = reopened[0];
    // Tall enough for the note and its button under the rows.
    run_command(on + "xdotool windowsize " + window + " 533 900");
    std::this_thread::sleep_for(1s);
    {
        // Where the mode's list would open: nothing opens, nothing is picked.
        OffscreenWindow off = config_offscreen(window);
        const auto combo = off.locate({}, "##connection_mode");
        ASSERT_TRUE(combo);
        const auto server = off.list_entry(*combo, 1);
        ASSERT_TRUE(server);
        click_at(x->name(), window, combo->first, combo->second);
        std::this_thread::sleep_for(300ms);
        click_at(x->name(), window, server->first, server->second);
        std::this_thread::sleep_for(500ms);
    }
    shot("quorvan_config_locked_test.png");
    EXPECT_EQ(stored_rows(dir, {"connection_mode"}), std::vector<std::string>{"connection_mode=Local"});
    off_app.link_running = true;
    {
        OffscreenWindow off = config_offscreen(window);
        click(off, window, {}, "###disconnect");
    }
    off_app.link_running = false;
    std::this_thread::sleep_for(1s);
    radio.clear_frames();
    std::this_thread::sleep_for(2s);
    EXPECT_TRUE(radio.frames().empty()) << "polled after the link ended:\n" << dump(radio.frames());
    EXPECT_TRUE(window_shown(x->name(), pid, config_title));

    // Unlocked: server mode, and a list without loopback.
    {
        OffscreenWindow off = config_offscreen(window);
        pick(off, window, {}, "##connection_mode", 1);
        type_into(off, window, "##Clients autorisés :", off_app.network_allowed_clients, "192.0.2.7");
    }
    EXPECT_TRUE(poll_until(10s, [&] {
        return stored_rows(dir, {"connection_mode", "network_allowed_clients"}) ==
               std::vector<std::string>{"connection_mode=Server", "network_allowed_clients=192.0.2.7"};
    })) << testing::PrintToString(stored_rows(dir, {"connection_mode", "network_allowed_clients"}));

    click_at(x->name(), bar, kLinkButtonX, kBarRowMiddle);
    EXPECT_TRUE(poll_until(10s, [&] { return !window_shown(x->name(), pid, config_title); }));
    const int fd = testsupport::connect_loopback(port, 20s);
    ASSERT_GE(fd, 0);
    EXPECT_TRUE(testsupport::peer_closed_within(fd, 10s));
    testsupport::close_fd(fd);
    EXPECT_TRUE(poll_until(10s, [&] {
        return dir.out().find("Client réseau refusé (hors network_allowed_clients) : 127.0.0.1") != std::string::npos;
    })) << dir.out();
    EXPECT_EQ(dir.out().find("Client réseau connecté"), std::string::npos) << dir.out();

    testsupport::send_wm_close(x->name().c_str(), std::stoul(bar));
    EXPECT_EQ(wait_exit(pid, 60s), 0) << dir.err();
}

}  // namespace
