// The real quorvan program on an X server of its own. With the simulated
// IC-7300 on a pty that answers meter reads with the test's values: the
// metering window's bars and texts while receiving and while keyed, and a
// filter click reaching the radio as a mode then a data-mode frame. The clock
// window alone: its seconds move between two screenshots a second apart.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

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
using testsupport::kPttOn;
using testsupport::poll_until;
using testsupport::ProgramDir;
using testsupport::ProgramOnDisplay;
using testsupport::received;
using testsupport::run_command;
using testsupport::spawn_quorvan;
using testsupport::store_settings;
using testsupport::test_dir;
using testsupport::wait_exit;
using testsupport::wait_for_windows;

struct Pixel {
    std::uint8_t r, g, b;
    friend bool operator==(const Pixel&, const Pixel&) = default;
};

// One window as the X server shows it.
struct Shot {
    int width = 0, height = 0;
    std::vector<Pixel> pixels;
    Pixel at(int x, int y) const { return pixels[static_cast<std::size_t>(y * width + x)]; }
    int count(Pixel p) const { return static_cast<int>(std::count(pixels.begin(), pixels.end(), p)); }
};

Shot capture(const std::string& display, const std::string& window, const std::string& name) {
    const std::string path = (test_dir() / name).string();
    run_command("import -display " + display + " -window " + window + " -depth 8 '" + path + ".ppm'");
    if (name.find("shown") != std::string::npos)
        run_command("import -display " + display + " -window " + window + " '" + path + ".png'");
    Shot s;
    std::ifstream in(path + ".ppm", std::ios::binary);
    std::string magic;
    int max = 0;
    in >> magic >> s.width >> s.height >> max;
    in.get();
    if (magic != "P6" || max != 255 || s.width <= 0 || s.height <= 0) return {};
    s.pixels.resize(static_cast<std::size_t>(s.width * s.height));
    in.read(reinterpret_cast<char*>(s.pixels.data()), static_cast<std::streamsize>(s.pixels.size() * 3));
    if (!in) return {};
    return s;
}

// The lit segments of each bar meter, top to bottom: a row that crosses a
// bar reads as 60 runs of the segment colours.
std::vector<int> lit_bars(const Shot& s) {
    const Pixel lit[] = {{0, 230, 118}, {255, 215, 0}, {255, 40, 40}};
    const Pixel unlit[] = {{10, 45, 25}, {55, 45, 10}, {55, 15, 15}};
    const auto is = [](const auto& set, Pixel p) { return std::find(std::begin(set), std::end(set), p) != std::end(set); };
    std::vector<int> bars;
    int last_row = -10;
    for (int y = 0; y < s.height; ++y) {
        int lit_runs = 0, runs = 0;
        for (int x = 0; x < s.width; ++x) {
            const Pixel p = s.at(x, y);
            const bool seg = is(lit, p) || is(unlit, p);
            if (!seg || (x > 0 && s.at(x - 1, y) == p)) continue;
            ++runs;
            if (is(lit, p)) ++lit_runs;
        }
        if (runs != 60) continue;
        if (y > last_row + 1) bars.push_back(lit_runs);
        last_row = y;
    }
    return bars;
}

// 341 wide: 301 inside the frames, so each of the 60 segments is 4 points.
constexpr int kMeteringWidth = 341;
// The filter row: 8 of window margin and 12 of frame margin, a 14-point
// heading and 8 of gap, then 22-point buttons after a 54-point label cell.
constexpr int kFilterRowMiddle = 8 + 12 + 14 + 8 + 11;
constexpr int kInner = kMeteringWidth - 40;
constexpr int kFilterButton = (kInner - 66) / 3 - 2;
constexpr int kFil2Middle = 20 + 54 + 6 + kFilterButton + 6 + kFilterButton / 2;

// The metering window alone beside the bar, at the width the offsets above take.
void store_metering_station(const ProgramDir& dir, const quorvan::sim::SimRadio& radio,
                            std::vector<std::pair<std::string, std::string>> more = {}) {
    std::vector<std::pair<std::string, std::string>> rows{{"show_vfo_window", "0"},
                                                          {"show_right_window", "0"},
                                                          {"show_mid_window", "1"},
                                                          {"mid_window_width", std::to_string(kMeteringWidth)},
                                                          {"mid_window_height", "545"}};
    rows.insert(rows.end(), more.begin(), more.end());
    store_settings(dir, testsupport::local_station(radio.port_path(), rows));
}

TEST_F(ProgramOnDisplay, MetersShowTheRadiosReadingsAndAFilterClickReachesIt) {
    quorvan::sim::SimRadio radio;
    radio.set_meter(0x02, 120);  // S9: 30 of 60, the text "S9 +0dB"
    radio.set_meter(0x11, 107);  // 50W: 30
    radio.set_meter(0x12, 90);   // SWR 2.5: 45
    radio.set_meter(0x13, 24);   // ALC 20%: 12
    radio.set_meter(0x14, 70);   // 9dB: 20
    ProgramDir dir;
    store_metering_station(dir, radio, {{"tx_lock", "1"}});
    const pid_t pid = spawn_quorvan(dir, x->name());
    ASSERT_GT(pid, 0);
    const auto ids = wait_for_windows(x->name(), pid, {bar_title, "📊 Réception & Métrologie"});
    const std::string& bar = ids[0];
    const std::string& mid = ids[1];
    ASSERT_FALSE(bar.empty() || mid.empty()) << dir.err();

    click_at(x->name(), bar, kLinkButtonX, kBarRowMiddle);
    ASSERT_TRUE(received(radio, kPttOff)) << dump(radio.frames()) << dir.out();

    // Receiving: the S-meter alone, 30 segments lit, its text in S9's colour.
    Shot rx;
    const bool s9 = poll_until(15s, [&] {
        rx = capture(x->name(), mid, "metering_receive");
        return lit_bars(rx) == std::vector<int>{30};
    });
    capture(x->name(), mid, "metering_receive_shown");
    ASSERT_TRUE(s9) << "bars " << ::testing::PrintToString(lit_bars(rx)) << dump(radio.frames());
    EXPECT_GT(rx.count({253, 215, 0}), 0) << "the text \"S9 +0dB\" in the ramp's colour for 120";

    // Space over the bar keys (the lock makes it a toggle): the four
    // transmit meters with the radio's values, in order, and no S-meter.
    const auto press_space = [&] {
        // No window manager: the keyboard goes where the focus was set last.
        run_command(on + "xdotool windowfocus " + bar);
        run_command(on + "xdotool mousemove --window " + bar + " 300 " + std::to_string(kBarRowMiddle));
        std::this_thread::sleep_for(300ms);
        run_command(on + "xdotool keydown space");
        std::this_thread::sleep_for(200ms);
        run_command(on + "xdotool keyup space");
    };
    press_space();
    ASSERT_TRUE(received(radio, kPttOn)) << dump(radio.frames());
    Shot tx;
    const bool four = poll_until(15s, [&] {
        tx = capture(x->name(), mid, "metering_transmit");
        return lit_bars(tx) == std::vector<int>{30, 45, 12, 20};
    });
    capture(x->name(), mid, "metering_transmit_shown");
    EXPECT_TRUE(four) << "bars " << ::testing::PrintToString(lit_bars(tx)) << dump(radio.frames());
    for (const Pixel text : {Pixel{255, 110, 64}, Pixel{245, 0, 87}, Pixel{41, 182, 246}, Pixel{255, 235, 59}})
        EXPECT_GT(tx.count(text), 0) << int(text.r) << "," << int(text.g) << "," << int(text.b);
    press_space();
    ASSERT_TRUE(received(radio, kPttOff)) << dump(radio.frames());

    // FIL2 goes out as the mode with filter 2, then the data mode.
    radio.clear_frames();
    click_at(x->name(), mid, kFil2Middle, kFilterRowMiddle);
    EXPECT_TRUE(received(radio, {0x06, 0x01, 0x02}, 10s)) << dump(radio.frames());
    EXPECT_TRUE(received(radio, {0x1A, 0x06, 0x00, 0x00}, 10s)) << dump(radio.frames());
    const auto frames = radio.frames();
    std::size_t mode_at = frames.size(), data_at = frames.size();
    for (std::size_t i = 0; i < frames.size(); ++i) {
        const auto body = frames[i].body();
        if (body == std::vector<std::uint8_t>{0x06, 0x01, 0x02} && mode_at == frames.size()) mode_at = i;
        if (body == std::vector<std::uint8_t>{0x1A, 0x06, 0x00, 0x00} && mode_at < i && data_at == frames.size())
            data_at = i;
    }
    EXPECT_LT(mode_at, data_at) << dump(frames);
    EXPECT_EQ(radio.filter(), 2);

    testsupport::send_wm_close(x->name().c_str(), std::stoul(bar));
    EXPECT_EQ(wait_exit(pid, 60s), 0) << dir.err();
}

// A reading that changes redraws only the pixels it moves: the window then
// shows exactly what a program drawing every frame whole shows, here the
// S-meter going from S5 to S9 with its text.
TEST_F(ProgramOnDisplay, AReadingRedrawnInPartLooksAsAWholeRedraw) {
    std::vector<Shot> shots;
    for (const bool whole : {false, true}) {
        SCOPED_TRACE(whole ? "drawn whole" : "drawn in part");
        quorvan::sim::SimRadio radio;
        radio.set_meter(0x02, 60);
        ProgramDir dir;
        store_metering_station(dir, radio);
        // The pointer away from where the last run's bar was: a bar opening
        // under a pointer that does not move gets no pointer entry.
        run_command(on + "xdotool mousemove 1200 900");
        if (whole) setenv("STATION_FULL_REDRAW", "1", 1);
        const pid_t pid = spawn_quorvan(dir, x->name());
        unsetenv("STATION_FULL_REDRAW");
        ASSERT_GT(pid, 0);
        const auto ids = wait_for_windows(x->name(), pid, {bar_title, "📊 Réception & Métrologie"});
        const std::string& bar = ids[0];
        const std::string& mid = ids[1];
        ASSERT_FALSE(bar.empty() || mid.empty()) << dir.err();
        click_at(x->name(), bar, kLinkButtonX, kBarRowMiddle);
        ASSERT_TRUE(received(radio, kPttOff)) << dump(radio.frames()) << dir.out();
        // Each reading held until two shots in a row show it alike (a bar's
        // ramp has ended).
        const auto settled = [&](int lit, const std::string& name) {
            Shot last;
            return poll_until(15s, [&] {
                Shot now = capture(x->name(), mid, name);
                const bool same = lit_bars(now) == std::vector<int>{lit} && now.pixels == last.pixels;
                last = std::move(now);
                if (same) shots.push_back(last);
                return same;
            });
        };
        ASSERT_TRUE(settled(15, whole ? "partial_s5_whole" : "partial_s5"));
        shots.pop_back();
        radio.set_meter(0x02, 120);
        ASSERT_TRUE(settled(30, whole ? "partial_s9_whole_shown" : "partial_s9_shown"));
        testsupport::send_wm_close(x->name().c_str(), std::stoul(bar));
        EXPECT_EQ(wait_exit(pid, 60s), 0) << dir.err();
    }
    ASSERT_EQ(shots.size(), 2u);
    const Shot& part = shots[0];
    const Shot& whole = shots[1];
    ASSERT_TRUE(part.width == whole.width && part.height == whole.height);
    int differ = 0, first_y = -1, last_y = -1;
    for (int y = 0; y < part.height; ++y)
        for (int x = 0; x < part.width; ++x)
            if (!(part.at(x, y) == whole.at(x, y))) {
                ++differ;
                if (first_y < 0) first_y = y;
                last_y = y;
            }
    EXPECT_EQ(differ, 0) << "pixels differ in rows " << first_y << " to " << last_y;
}

// The columns where two shots differ, in rows [top, bottom).
std::pair<int, int> changed_columns(const Shot& a, const Shot& b, int top, int bottom) {
    int first = a.width, last = -1;
    for (int y = top; y < bottom && y < a.height; ++y)
        for (int x = 0; x < a.width; ++x)
            if (!(a.at(x, y) == b.at(x, y))) first = std::min(first, x), last = std::max(last, x);
    return {first, last};
}

TEST_F(ProgramOnDisplay, ClockSecondsMoveBetweenShotsASecondApart) {
    ProgramDir dir;
    store_settings(dir, {{"show_vfo_window", "0"},
                         {"show_right_window", "0"},
                         {"show_mid_window", "0"},
                         {"show_clock_window", "1"}});
    const pid_t pid = spawn_quorvan(dir, x->name());
    ASSERT_GT(pid, 0);
    const auto ids = wait_for_windows(x->name(), pid, {bar_title, "⏰ Horloge Station"});
    const std::string& bar = ids[0];
    const std::string& clock = ids[1];
    ASSERT_FALSE(bar.empty() || clock.empty()) << dir.err();
    std::this_thread::sleep_for(500ms);

    // A minute can roll over between the shots: then more digits change, and a second try follows.
    bool seconds_only = false;
    for (int attempt = 0; attempt < 2 && !seconds_only; ++attempt) {
        const Shot a = capture(x->name(), clock, "clock_first_shown");
        std::this_thread::sleep_for(1s);
        const Shot b = capture(x->name(), clock, "clock_second_shown");
        ASSERT_TRUE(a.width > 0 && a.width == b.width && a.height == b.height);
        // The times sit at the right end of their rows, 10 points in; the
        // seconds are the last two of eight 22-point characters (digits about 14 wide).
        const auto [first, last] = changed_columns(a, b, 0, a.height);
        ASSERT_GE(last, 0) << "nothing moved in a second";
        seconds_only = first >= a.width - 10 - 2 * 16 && last < a.width - 10 + 2;
    }
    EXPECT_TRUE(seconds_only) << "only the seconds' digits change within a minute";

    testsupport::send_wm_close(x->name().c_str(), std::stoul(bar));
    EXPECT_EQ(wait_exit(pid, 60s), 0) << dir.err();
}

}  // namespace
