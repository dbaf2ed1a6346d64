// The real quorvan program on an X server of its own: the main bar and the
// windows shown by default, a window-manager close that saves every setting
// and ends with status 0; with no display, "Error: " and status 1; the
// radio operated from the desktop with the simulated IC-7300 on a pty; the
// CSV window's backups, and a settings restore that the next start shows.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <chrono>
#include <cstdio>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "gui/view_layout/theme.hpp"
#include "main/startup.hpp"
#include "platform/gui/fonts.hpp"
#include "program_run.hpp"
#include "sim_radio.hpp"
#include "wm_close.hpp"

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using testsupport::click_at;
using testsupport::dump;
using testsupport::kBarRowMiddle;
using testsupport::kLinkButtonX;
using testsupport::kPttOff;
using testsupport::kPttOn;
using testsupport::nonempty_lines;
using testsupport::poll_until;
using testsupport::ProgramDir;
using testsupport::ProgramOnDisplay;
using testsupport::received;
using testsupport::run_command;
using testsupport::settings_in;
using testsupport::spawn_quorvan;
using testsupport::store_settings;
using testsupport::test_dir;
using testsupport::wait_exit;
using testsupport::wait_for_windows;
using testsupport::windows_of;

struct XGeometry {
    int x = -1, y = -1, width = -1, height = -1;
};

// Where the X server has the window, from "xdotool getwindowgeometry".
XGeometry geometry_of(const std::string& on, const std::string& window) {
    XGeometry g;
    for (const auto& l : nonempty_lines(run_command(on + "xdotool getwindowgeometry " + window))) {
        std::sscanf(l.c_str(), " Position: %d,%d", &g.x, &g.y);
        std::sscanf(l.c_str(), " Geometry: %dx%d", &g.width, &g.height);
    }
    return g;
}

float stored_number(const quorvan::SettingsMap& settings, const std::string& key) {
    const auto it = settings.find(key);
    if (it == settings.end()) return -1.0f;
    try {
        return std::stof(it->second);
    } catch (const std::exception&) {
        return -1.0f;
    }
}

void send_close(const std::string& display, unsigned long window) {
    testsupport::send_wm_close(display.c_str(), window);
}

// As a user starts it from a terminal with no display: no driver forced.
TEST(QuorvanProgram, WithoutADisplayItSaysErrorAndEndsWith1) {
    ASSERT_TRUE(fs::exists(testsupport::quorvan_program())) << testsupport::quorvan_program();
    ProgramDir dir;
    const pid_t pid = spawn_quorvan(dir, "");
    ASSERT_GT(pid, 0);
    EXPECT_EQ(wait_exit(pid, 5s), 1);
    const std::string err = dir.err();
    EXPECT_TRUE(err.rfind("Error: ", 0) == 0 || err.find("\nError: ") != std::string::npos) << err;
}

TEST_F(ProgramOnDisplay, OpensTheBarAndDefaultWindowsAndSavesOnClose) {
    ProgramDir dir;
    const pid_t pid = spawn_quorvan(dir, x->name());
    ASSERT_GT(pid, 0);

    const std::vector<std::string> wanted{bar_title, "🎛 Double VFO & Modes", "📊 Réception & Métrologie",
                                          "📋 Bandes, Mémoires & Base EiBi"};

    std::vector<std::pair<std::string, std::string>> windows;  // id, title
    const std::string why = testsupport::wait_on_child(pid, 90s, [&] {
        windows = windows_of(x->name(), pid);
        for (const auto& w : wanted) {
            bool found = false;
            for (const auto& [id, title] : windows) found = found || title == w;
            if (!found) return false;
        }
        return true;
    });
    std::string seen;
    for (const auto& [id, title] : windows) seen += title + "\n";
    EXPECT_EQ(why, "") << seen;
    EXPECT_EQ(windows.size(), wanted.size()) << seen;

    std::string bar;
    for (const auto& [id, title] : windows)
        if (title == bar_title) bar = id;
    ASSERT_FALSE(bar.empty()) << seen;
    const std::string geometry = run_command(on + "xdotool getwindowgeometry " + bar);
    EXPECT_NE(geometry.find("Position: 0,0"), std::string::npos) << geometry;
    EXPECT_NE(geometry.find("Geometry: 900x45"), std::string::npos) << geometry;
    run_command("import -display " + x->name() + " -window root '" + (test_dir() / "quorvan_program_test.png").string() + "'");

    send_close(x->name(), std::stoul(bar));
    EXPECT_EQ(wait_exit(pid, 120s), 0) << dir.err();

    const auto settings = settings_in(dir);
    EXPECT_EQ(settings.size(), 213u);
    EXPECT_EQ(settings.count("selected_theme"), 1u);
}

// A window moved and resized on the desktop comes back at the same place and
// size on the next start in the same directory.
TEST_F(ProgramOnDisplay, AMovedAndResizedWindowComesBackAfterARestart) {
    const std::string metering_title = "📊 Réception & Métrologie";
    // Away from the defaults (400,100 and 280x545) and above the size floor.
    const XGeometry wanted{620, 260, 360, 600};
    ProgramDir dir;

    const pid_t first = spawn_quorvan(dir, x->name());
    ASSERT_GT(first, 0);
    const auto ids = wait_for_windows(x->name(), first, {metering_title, bar_title});
    const std::string& metering = ids[0];
    const std::string& bar = ids[1];
    ASSERT_FALSE(metering.empty() || bar.empty()) << dir.err();
    // The shell says so once it has taken the new size (the move comes first).
    const std::string resized = "Resize Métrologie -> L: " + std::to_string(wanted.width) + ".0, H: " +
                                std::to_string(wanted.height) + ".0";
    // The program places its windows itself during its first frames and a
    // change made then can go unseen: the move is sent again, every few
    // seconds, until the program has taken it.
    int rounds = 0;
    const bool captured = poll_until(60s, [&] {
        if (dir.out().find(resized) != std::string::npos) return true;
        const XGeometry now = geometry_of(on, metering);
        if (++rounds % 15 == 0)
            run_command(on + "xdotool windowsize " + metering + " " + std::to_string(wanted.width + 20) + " " +
                std::to_string(wanted.height + 20));
        else if (now.x != wanted.x || now.y != wanted.y || now.width != wanted.width || now.height != wanted.height) {
            run_command(on + "xdotool windowmove " + metering + " " + std::to_string(wanted.x) + " " +
                std::to_string(wanted.y));
            run_command(on + "xdotool windowsize " + metering + " " + std::to_string(wanted.width) + " " +
                std::to_string(wanted.height));
        }
        return false;
    });
    const XGeometry now = geometry_of(on, metering);
    EXPECT_TRUE(captured) << dir.out() << "window " << metering << " at " << now.x << ","
                          << now.y << " " << now.width << "x" << now.height;
    send_close(x->name(), std::stoul(bar));
    ASSERT_EQ(wait_exit(first, 120s), 0) << dir.err();

    const auto settings = settings_in(dir);
    EXPECT_FLOAT_EQ(stored_number(settings, "mid_window_x"), static_cast<float>(wanted.x));
    EXPECT_FLOAT_EQ(stored_number(settings, "mid_window_y"), static_cast<float>(wanted.y));
    EXPECT_FLOAT_EQ(stored_number(settings, "mid_window_width"), static_cast<float>(wanted.width));
    EXPECT_FLOAT_EQ(stored_number(settings, "mid_window_height"), static_cast<float>(wanted.height));

    const pid_t second = spawn_quorvan(dir, x->name());
    ASSERT_GT(second, 0);
    const auto ids_again = wait_for_windows(x->name(), second, {metering_title, bar_title});
    const std::string& again = ids_again[0];
    ASSERT_FALSE(again.empty() || ids_again[1].empty()) << dir.err();
    // The window may be mapped a moment before its saved geometry is applied.
    XGeometry seen;
    const auto close_to = [](int a, int b) { return std::abs(a - b) <= 2; };
    poll_until(30s, [&] {
        seen = geometry_of(on, again);
        return close_to(seen.x, wanted.x) && close_to(seen.y, wanted.y) && close_to(seen.width, wanted.width) &&
               close_to(seen.height, wanted.height);
    });
    EXPECT_NEAR(seen.x, wanted.x, 2);
    EXPECT_NEAR(seen.y, wanted.y, 2);
    EXPECT_NEAR(seen.width, wanted.width, 2);
    EXPECT_NEAR(seen.height, wanted.height, 2);
    send_close(x->name(), std::stoul(ids_again[1]));
    EXPECT_EQ(wait_exit(second, 120s), 0) << dir.err();
}


using Frames = std::vector<quorvan::sim::ReceivedFrame>;

// Text widths as the program lays them out: an atlas of its own fonts and
// sizes, each text drawn in the nearest size and scaled.
class ProgramFonts {
public:
    ProgramFonts() {
        platform::gui::FontOptions options;
        options.sizes.assign(std::begin(quorvan::kFontSizes), std::end(quorvan::kFontSizes));
        platform::gui::FontFiles files;
        files.emoji.clear();
        platform::gui::FontCache no_emoji(files);
        platform::gui::build_font_atlas(atlas_, options, no_emoji);
    }
    float width(const std::string& text, float size) {
        ImFont* best = atlas_.Fonts[0];
        for (ImFont* f : atlas_.Fonts)
            if (std::fabs(f->FontSize - size) < std::fabs(best->FontSize - size)) best = f;
        return best->CalcTextSizeA(size, FLT_MAX, 0.0f, text.c_str(), text.c_str() + text.size()).x;
    }

private:
    ImFontAtlas atlas_;
};

// The VFO window, from its layout: the body starts 8 points in, the panel
// frame adds 12; the column between them is centred in the window. Items
// stand 3 points apart (the window's item gap) on top of the spaces the
// layout names; a standard button row is 20 points high.
struct VfoLayout {
    static constexpr int kTop = 8 + 12;
    static constexpr int kGap = 3;
    static constexpr int kVfoFrame = 6 + 20 + 6;
    static constexpr int kDigitFrameTop = kTop + 14 + kGap + 5 + kVfoFrame + kGap + 4 + kVfoFrame + kGap + 8;
    static constexpr int kDigitMiddle = kDigitFrameTop + 18 + 18;  // 18-point margin, 36-point digits
    static constexpr int kDigitFrameHeight = 18 + 36 + kGap + 4 + 11 + 18;
    static constexpr int kKnobTop = kDigitFrameTop + kDigitFrameHeight + kGap + 12;
    static constexpr int kSeparator = 6;
    static constexpr int kVfoRowTop = kKnobTop + 100 + kGap + 10 + kSeparator + kGap;
    static constexpr int kModeRow1Top = kVfoRowTop + 22 + kGap + 8 + kSeparator + kGap + 14 + kGap + 6;
    static constexpr int kModeRow1Middle = kModeRow1Top + 10;
    static constexpr int kModeRow2Middle = kModeRow1Top + 20 + kGap + 6 + 10;
    static constexpr int kPanelBottom = kModeRow1Top + 20 + kGap + 6 + 20 + 12;
    static constexpr int kPttMiddle = kPanelBottom + kGap + 10 + 16;

    int width = 0;
    int column() const { return width - 2 * kTop; }
    // Mode buttons: three a row, (column - 12) / 3 wide, 6 points of item
    // spacing and 4 more between them.
    int mode_x(int index) const {
        const int w = (column() - 12) / 3;
        return kTop + index * (w + 10) + w / 2;
    }
    int ptt_x() const { return 8 + (width - 16 - 76) / 2; }
};

// Where the n-th digit of "07.074.000 MHz" sits: digits and dots at 36
// points, the unit at 22, one point between items, the row centred.
int digit_x(ProgramFonts& fonts, int window_width, std::uint64_t hz, std::size_t index) {
    char digits[16];
    std::snprintf(digits, sizeof digits, "%08llu", static_cast<unsigned long long>(hz));
    const std::string d = digits;
    const float dot = fonts.width(".", 36) + 1;
    float x = 0, middle = 0;
    for (std::size_t i = 0; i < d.size(); ++i) {
        if (i == 2 || i == 5) x += dot;
        const float w = fonts.width(d.substr(i, 1), 36);
        if (i == index) middle = x + w / 2;
        x += w + 1;
    }
    const float row = x + fonts.width(" MHz", 22);
    return static_cast<int>(std::lround(window_width / 2.0f - row / 2 + middle));
}

// SetFrequency's body: 05 and five BCD bytes, least significant pair first.
std::vector<std::uint8_t> set_frequency_body(std::uint64_t hz) {
    std::vector<std::uint8_t> body{0x05};
    for (int i = 0; i < 5; ++i, hz /= 100) body.push_back(static_cast<std::uint8_t>((hz % 100 / 10) << 4 | hz % 10));
    return body;
}

// The levels window body starts 8 points in; the first slider (AF gain) has
// an 11-point label row, 4 points of item spacing, a 2-point gap and again 4
// points before its 14-point bar.
constexpr int kFirstSliderMiddle = 8 + 11 + 4 + 2 + 4 + 7;

TEST_F(ProgramOnDisplay, OperatesTheRadioFromTheDesktop) {
    const std::string levels_title = quorvan::tr(language, std::string("title_gains_levels"));
    const std::string vfo_title = "🎛 Double VFO & Modes";

    quorvan::sim::SimRadio radio;
    ProgramDir dir;
    store_settings(dir, testsupport::local_station(radio.port_path(),
                                                   {{"vfo_step", "10"},
                                                    {"show_gains_window", "1"},
                                                    {"show_mid_window", "0"},
                                                    {"show_right_window", "0"},
                                                    {"tx_lock", "0"}}));

    const pid_t pid = spawn_quorvan(dir, x->name());
    ASSERT_GT(pid, 0);
    const auto ids = wait_for_windows(x->name(), pid, {bar_title, levels_title, vfo_title});
    const std::string& bar = ids[0];
    const std::string& levels = ids[1];
    const std::string& vfo = ids[2];
    ASSERT_FALSE(bar.empty() || levels.empty() || vfo.empty()) << dir.err();
    EXPECT_EQ(radio.frames().size(), 0u) << "the link waits for the user";

    // Connect: the link polls, the radio answers and gets the stored state,
    // which ends with the transmitter off.
    click_at(x->name(), bar, kLinkButtonX, kBarRowMiddle);
    ASSERT_TRUE(received(radio, kPttOff)) << dump(radio.frames()) << dir.out();
    EXPECT_GT(radio.count_with_body({0x03}), 0u);
    std::this_thread::sleep_for(500ms);  // the rest of the burst, then polls only

    // The operator turns the radio's dial; the program takes it from its polls.
    constexpr std::uint64_t kDial = 3'573'000;
    radio.set_frequency(kDial, true);
    radio.clear_frames();
    ASSERT_TRUE(poll_until(30s, [&] { return radio.count_with_body({0x03}) >= 2; })) << dump(radio.frames());

    // A wheel turn over the VFO panel steps from the radio's frequency.
    const XGeometry vg = geometry_of(on, vfo);
    VfoLayout layout{vg.width};
    ProgramFonts fonts;
    click_at(x->name(), vfo, vg.width / 2, VfoLayout::kDigitMiddle, 4);
    EXPECT_TRUE(received(radio, set_frequency_body(kDial + 10))) << dump(radio.frames());

    // The 1 kHz digit of 03.573.010 makes the next turn a 1 kHz step.
    click_at(x->name(), vfo, digit_x(fonts, vg.width, kDial + 10, 4), VfoLayout::kDigitMiddle);
    click_at(x->name(), vfo, vg.width / 2, VfoLayout::kDigitMiddle, 4);
    EXPECT_TRUE(received(radio, set_frequency_body(kDial + 1010))) << dump(radio.frames());
    EXPECT_EQ(radio.frequency(), kDial + 1010);

    // FM then LSB: SetMode with the radio's mode number (FM is 5, there is
    // no 4) and the current filter.
    click_at(x->name(), vfo, layout.mode_x(1), VfoLayout::kModeRow2Middle);
    EXPECT_TRUE(received(radio, {0x06, 0x05, 0x01})) << dump(radio.frames());
    EXPECT_EQ(radio.mode(), 5);
    click_at(x->name(), vfo, layout.mode_x(0), VfoLayout::kModeRow1Middle);
    EXPECT_TRUE(received(radio, {0x06, 0x00, 0x01})) << dump(radio.frames());
    EXPECT_EQ(radio.mode(), 0);
    run_command("import -display " + x->name() + " -window root '" + (test_dir() / "quorvan_operating_test.png").string() + "'");

    // Space over the bar keys the radio while it is held.
    radio.clear_frames();
    run_command(on + "xdotool mousemove --window " + bar + " 300 " + std::to_string(kBarRowMiddle));
    std::this_thread::sleep_for(300ms);
    run_command(on + "xdotool keydown space");
    EXPECT_TRUE(received(radio, kPttOn)) << dump(radio.frames());
    EXPECT_TRUE(radio.ptt());
    std::this_thread::sleep_for(300ms);
    run_command(on + "xdotool keyup space");
    EXPECT_TRUE(received(radio, kPttOff)) << dump(radio.frames());
    EXPECT_FALSE(radio.ptt());
    EXPECT_EQ(radio.count_with_body(kPttOn), 1u) << "a held key keys once";

    // A click in the middle of the AF gain bar sets about half (128).
    const std::uint8_t af_before = radio.level(0x01);
    const XGeometry lg = geometry_of(on, levels);
    radio.clear_frames();
    click_at(x->name(), levels, lg.width / 2, kFirstSliderMiddle);
    EXPECT_TRUE(received(radio, {0x14, 0x01})) << dump(radio.frames());
    const std::uint8_t af = radio.level(0x01);
    EXPECT_NE(af, af_before);
    EXPECT_NEAR(af, 128, 12);

    // The PTT button keys; closing the bar while transmitting unkeys the
    // radio before the program ends.
    radio.clear_frames();
    click_at(x->name(), vfo, layout.ptt_x(), VfoLayout::kPttMiddle);
    EXPECT_TRUE(received(radio, kPttOn)) << dump(radio.frames());
    send_close(x->name(), std::stoul(bar));
    const int status = wait_exit(pid, 120s);
    EXPECT_EQ(status, 0) << dir.err();
    const Frames frames = radio.frames();
    std::size_t last_on = frames.size(), last_off = frames.size();
    for (std::size_t i = 0; i < frames.size(); ++i) {
        if (frames[i].body() == kPttOn) last_on = i;
        if (frames[i].body() == kPttOff) last_off = i;
    }
    ASSERT_LT(last_on, frames.size()) << dump(frames);
    EXPECT_TRUE(last_off < frames.size() && last_off > last_on) << dump(frames);
    EXPECT_FALSE(radio.ptt());

    const auto settings = settings_in(dir);
    EXPECT_EQ(settings.size(), 213u);
    EXPECT_EQ(settings.count("port_name") ? settings.at("port_name") : "", radio.port_path());
    EXPECT_EQ(stored_number(settings, "af_gain"), static_cast<float>(af));
    EXPECT_EQ(stored_number(settings, "vfo_step"), 1000.0f);
    EXPECT_EQ(settings.count("mode_a") ? settings.at("mode_a") : "", "LSB");
}


// A window's pixels as the X server has them, three bytes a pixel.
struct Shot {
    int width = 0, height = 0;
    std::string rgb;
    std::uint32_t at(int x, int y) const {
        const std::size_t i = (static_cast<std::size_t>(y) * width + x) * 3;
        return static_cast<std::uint32_t>(static_cast<unsigned char>(rgb[i])) << 16 |
               static_cast<std::uint32_t>(static_cast<unsigned char>(rgb[i + 1])) << 8 |
               static_cast<unsigned char>(rgb[i + 2]);
    }
};

Shot shot_of(const std::string& on, const std::string& window) {
    const XGeometry g = geometry_of(on, window);
    Shot s{g.width, g.height, run_command(on + "import -window " + window + " -depth 8 rgb:-")};
    if (s.width <= 0 || s.rgb.size() != static_cast<std::size_t>(s.width) * s.height * 3) s = {};
    return s;
}

// The status line's yellow, (255, 255, 0) softened at the glyphs' edges:
// one character a pixel, empty when there is none.
std::string yellow_mask(const Shot& s) {
    std::string mask;
    bool any = false;
    for (int y = 0; y < s.height; ++y)
        for (int x = 0; x < s.width; ++x) {
            const std::uint32_t c = s.at(x, y);
            const bool yellow = (c >> 16) > 200 && ((c >> 8) & 0xFF) > 200 && (c & 0xFF) < 80;
            mask += yellow ? '1' : '0';
            any = any || yellow;
        }
    return any ? mask : std::string();
}

// The button rows of the CSV window: a column 4 points into the export
// buttons (the blocks' contents start 8 + 6 points in) crosses each as a run
// of one colour, as tall as a button; returns their top rows.
std::vector<int> button_rows(const Shot& s, int column) {
    std::vector<int> tops;
    for (int y = 0; y < s.height;) {
        int end = y;
        while (end < s.height && s.at(column, end) == s.at(column, y)) ++end;
        if (end - y >= 14 && end - y <= 30 && s.at(column, y) != s.at(column, 2)) tops.push_back(y);
        y = end;
    }
    return tops;
}

TEST_F(ProgramOnDisplay, CsvWindowExportsAndImportsOnAClick) {
    const std::string csv_title = quorvan::tr(language, std::string("title_csv_importer_exporter"));
    ProgramDir dir;
    store_settings(dir, {{"show_csv_manager", "1"},
                         {"show_vfo_window", "0"},
                         {"show_mid_window", "0"},
                         {"show_right_window", "0"}});
    const pid_t pid = spawn_quorvan(dir, x->name());
    ASSERT_GT(pid, 0);
    const auto ids = wait_for_windows(x->name(), pid, {bar_title, csv_title});
    const std::string& csv = ids[1];
    ASSERT_FALSE(csv.empty()) << dir.err();

    constexpr int kColumn = 8 + 6 + 4;
    Shot before;
    std::vector<int> rows;
    poll_until(10s, [&] {
        before = shot_of(on, csv);
        rows = button_rows(before, kColumn);
        return rows.size() == 3 && !yellow_mask(before).empty();
    });
    ASSERT_EQ(rows.size(), 3u);
    const std::string waiting = yellow_mask(before);
    ASSERT_FALSE(waiting.empty()) << "no status line";

    // Memories block, export.
    const int memories_middle = rows[1] + 8;
    click_at(x->name(), csv, kColumn + 6, memories_middle);
    const fs::path backup = dir.path() / "memories_backup.csv";
    EXPECT_TRUE(poll_until(10s, [&] { return fs::exists(backup) && fs::file_size(backup) == 1734; }));
    std::string exported;
    EXPECT_TRUE(poll_until(10s, [&] {
        exported = yellow_mask(shot_of(on, csv));
        return !exported.empty() && exported != waiting;
    })) << "the status line did not change";

    // Memories block, import: the second button of the row, after a gap.
    int import_x = kColumn;
    const std::uint32_t fill = before.at(kColumn, rows[1] + 1);
    while (import_x < before.width && before.at(import_x, rows[1] + 1) == fill) ++import_x;
    while (import_x < before.width && before.at(import_x, rows[1] + 1) != fill) ++import_x;
    ASSERT_LT(import_x, before.width);
    {
        std::ofstream(backup, std::ios::binary) << "category;name;frequency;mode\nX;\"Restored; one\";7074000;usb\n";
    }
    click_at(x->name(), csv, import_x + 6, memories_middle);
    const std::string query = "sqlite3 " + (dir.path() / "memories.db").string() +
                              " 'SELECT name, mode FROM memories'";
    EXPECT_TRUE(poll_until(10s, [&] { return run_command(query) == "Restored; one|USB\n"; }))
        << run_command(query);
    EXPECT_TRUE(poll_until(10s, [&] {
        const std::string restored = yellow_mask(shot_of(on, csv));
        return !restored.empty() && restored != exported;
    }))
        << "the status line did not change";

    send_close(x->name(), std::stoul(ids[0]));
    EXPECT_EQ(wait_exit(pid, 20s), 0) << dir.err();
}


// The colour most pixels of the shot have.
std::uint32_t main_colour(const Shot& s) {
    std::map<std::uint32_t, int> counts;
    for (int y = 0; y < s.height; ++y)
        for (int x = 0; x < s.width; ++x) ++counts[s.at(x, y)];
    std::uint32_t best = 0;
    int most = -1;
    for (const auto& [colour, n] : counts)
        if (n > most) best = colour, most = n;
    return best;
}

std::uint32_t packed(quorvan::Rgba c) { return std::uint32_t{c.r} << 16 | std::uint32_t{c.g} << 8 | c.b; }

// A settings backup with another theme, AF gain and CSV window size, imported
// with the window's button: the running program shows it at once, writes it
// at its close, and the next start shows the same.
TEST_F(ProgramOnDisplay, SettingsRestoreHoldsAtTheNextStart) {
    const std::string csv_title = quorvan::tr(language, std::string("title_csv_importer_exporter"));
    const std::string levels_title = quorvan::tr(language, std::string("title_gains_levels"));
    ProgramDir dir;
    store_settings(dir, {{"show_csv_manager", "1"},
                         {"show_gains_window", "1"},
                         {"show_vfo_window", "0"},
                         {"show_mid_window", "0"},
                         {"show_right_window", "0"},
                         {"selected_theme", "Dark"},
                         {"af_gain", "40"},
                         {"csv_window_width", "420"},
                         {"csv_window_height", "360"}});
    {
        std::ofstream(dir.path() / "settings_backup.csv", std::ios::binary)
            << "key;value\nselected_theme;Light\naf_gain;200\ncsv_window_width;520\ncsv_window_height;430\n";
    }
    const quorvan::ThemeVisuals visuals = quorvan::theme_visuals(quorvan::Theme::Light);
    const auto light = [&](const Shot& shot) {
        const std::uint32_t c = main_colour(shot);
        return c == packed(visuals.window_fill) || c == packed(visuals.panel_fill);
    };
    pid_t pid = spawn_quorvan(dir, x->name());
    ASSERT_GT(pid, 0);
    auto ids = wait_for_windows(x->name(), pid, {bar_title, csv_title, levels_title});
    ASSERT_FALSE(ids[1].empty() || ids[2].empty()) << dir.err();
    run_command(on + "xdotool mousemove 1500 950");

    // The settings block's import button: the second of the first button row.
    constexpr int kColumn = 8 + 6 + 4;
    Shot before;
    std::vector<int> rows;
    poll_until(10s, [&] {
        before = shot_of(on, ids[1]);
        rows = button_rows(before, kColumn);
        return rows.size() == 3;
    });
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_FALSE(light(before));
    int import_x = kColumn;
    const std::uint32_t fill = before.at(kColumn, rows[0] + 1);
    while (import_x < before.width && before.at(import_x, rows[0] + 1) == fill) ++import_x;
    while (import_x < before.width && before.at(import_x, rows[0] + 1) != fill) ++import_x;
    ASSERT_LT(import_x, before.width);
    const Shot levels_before = shot_of(on, ids[2]);
    click_at(x->name(), ids[1], import_x + 6, rows[0] + 8);
    run_command(on + "xdotool mousemove 1500 950");

    // Shown at once: the window takes its restored size, both windows the theme.
    EXPECT_TRUE(poll_until(10s, [&] {
        const XGeometry g = geometry_of(on, ids[1]);
        return g.width == 520 && g.height == 430;
    })) << geometry_of(on, ids[1]).width << "x" << geometry_of(on, ids[1]).height;
    Shot levels_imported;
    EXPECT_TRUE(poll_until(10s, [&] {
        levels_imported = shot_of(on, ids[2]);
        return light(levels_imported) && light(shot_of(on, ids[1]));
    }));
    ASSERT_NE(levels_imported.rgb, levels_before.rgb);
    send_close(x->name(), std::stoul(ids[0]));
    ASSERT_EQ(wait_exit(pid, 20s), 0) << dir.err();

    const auto stored = settings_in(dir);
    EXPECT_EQ(stored.count("selected_theme") ? stored.at("selected_theme") : "", "Light");
    EXPECT_EQ(stored_number(stored, "af_gain"), 200.0f);
    EXPECT_EQ(stored_number(stored, "csv_window_width"), 520.0f);
    EXPECT_EQ(stored_number(stored, "csv_window_height"), 430.0f);

    // The next start: the size, the theme, and the levels as the import showed them.
    pid = spawn_quorvan(dir, x->name());
    ASSERT_GT(pid, 0);
    ids = wait_for_windows(x->name(), pid, {bar_title, csv_title, levels_title});
    ASSERT_FALSE(ids[1].empty() || ids[2].empty()) << dir.err();
    run_command(on + "xdotool mousemove 1500 950");
    EXPECT_TRUE(poll_until(10s, [&] {
        const XGeometry g = geometry_of(on, ids[1]);
        return g.width == 520 && g.height == 430 && light(shot_of(on, ids[1])) &&
               shot_of(on, ids[2]).rgb == levels_imported.rgb;
    })) << geometry_of(on, ids[1]).width << "x" << geometry_of(on, ids[1]).height;
    run_command("import -display " + x->name() + " -window root '" +
                (test_dir() / "quorvan_settings_restore.png").string() + "'");
    send_close(x->name(), std::stoul(ids[0]));
    EXPECT_EQ(wait_exit(pid, 20s), 0) << dir.err();
}

}  // namespace

