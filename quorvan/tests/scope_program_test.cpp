// The scope window of the real program under Xvfb, fed by the simulated
// IC-7300's sweeps on a pty: the waterfall fills newest row first, and a click
// on it tunes the radio to the snapped frequency, in both renderers.
#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "gui/scope/scope_logic.hpp"
#include "gui/scope/scope_state.hpp"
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
using testsupport::nonempty_lines;
using testsupport::poll_until;
using testsupport::ProgramDir;
using testsupport::received;
using testsupport::run_command;
using testsupport::spawn_quorvan;
using testsupport::store_settings;
using testsupport::test_dir;
using testsupport::wait_for_windows;

// Passed to wait_for_windows after the bar's title, so the scope window's id comes back as ids[1].
constexpr const char* kScopeTitle = "📈 Analyseur de Spectre & Waterfall";
// The first sweeps low, the last ones high: the top of the image must be high.
constexpr std::uint64_t kLowSweeps = 30, kSweeps = 40;
// The two levels have to map to colours more than 3 apart in at least one channel, or near() would
// take one for the other and the row runs would blur together.
constexpr std::uint8_t kLow = 60, kHigh = 160;

// A captured window as raw bytes, three per pixel, row after row from the top. A width of 0 marks
// a capture that failed.
struct Shot {
    int width = 0, height = 0;
    std::string rgb;
    // With a width of 800, pixel (2, 1) starts at byte (800 + 2) * 3 = 2406. There is no range
    // check, so x and y must lie inside the shot. The casts keep bytes above 127 from turning
    // negative where char is signed.
    std::array<int, 3> at(int x, int y) const {
        const std::size_t i = (static_cast<std::size_t>(y) * width + x) * 3;
        return {static_cast<unsigned char>(rgb[i]), static_cast<unsigned char>(rgb[i + 1]),
                static_cast<unsigned char>(rgb[i + 2])};
    }
};

Shot capture(const std::string& display, const std::string& window, const fs::path& file) {
    Shot s;
    // Lines that do not match the pattern leave both sizes as they are, so without a geometry line
    // they stay 0.
    for (const auto& l : nonempty_lines(run_command("DISPLAY=" + display + " xdotool getwindowgeometry " + window)))
        std::sscanf(l.c_str(), " Geometry: %dx%d", &s.width, &s.height);
    // An 8-bit rgb: file is bare samples without a header, which is why the size has to come from
    // xdotool.
    run_command("import -display " + display + " -window " + window + " -depth 8 'rgb:" + file.string() + "'");
    std::ifstream in(file, std::ios::binary);
    s.rgb.assign(std::istreambuf_iterator<char>(in), {});
    fs::remove(file);
    // An 800x600 window must give exactly 1,440,000 bytes. A missing, short or differently sized
    // file sets the size to 0, which the caller's ASSERT_GT catches before any pixel is read.
    if (s.rgb.size() != static_cast<std::size_t>(s.width) * s.height * 3) s.width = s.height = 0;
    return s;
}

// Red sits in the lowest byte and alpha is dropped: 0xFF50DC00 gives {0, 220, 80}.
std::array<int, 3> rgb_of(std::uint32_t c) { return {int(c & 0xFF), int(c >> 8 & 0xFF), int(c >> 16 & 0xFF)}; }

// Each channel may be off by up to 3, so a screen pixel need not match the computed colour
// exactly.
bool near(const std::array<int, 3>& a, const std::array<int, 3>& b) {
    for (int i = 0; i < 3; ++i)
        if (std::abs(a[i] - b[i]) > 3) return false;
    return true;
}

// Command 05 followed by ten decimal digits, two per byte, lowest pair first: 14,086,500 Hz
// becomes 05 00 65 08 14 00.
std::vector<std::uint8_t> set_frequency_body(std::uint64_t hz) {
    std::vector<std::uint8_t> body{0x05};
    for (int i = 0; i < 5; ++i, hz /= 100) body.push_back(static_cast<std::uint8_t>((hz % 100 / 10) << 4 | hz % 10));
    return body;
}

// The parameter is the value stored as graphics_renderer, so the same body runs once for each name
// in the instantiation below.
class ScopeProgram : public testsupport::ProgramOnDisplay, public ::testing::WithParamInterface<const char*> {};

TEST_P(ScopeProgram, WaterfallFillsNewestFirstAndAClickTunesTheRadio) {
    const std::string renderer = GetParam();
    quorvan::sim::SimRadio radio;
    ProgramDir dir;
    store_settings(dir, testsupport::local_station(radio.port_path(),
                                                   {{"graphics_renderer", renderer},
                                                    {"scope_show_window", "1"},
                                                    {"scope_enabled", "1"},
                                                    {"show_vfo_window", "0"},
                                                    {"show_gains_window", "0"},
                                                    {"show_mid_window", "0"},
                                                    {"show_right_window", "0"}}));
    // The level depends on the sweep's number alone: k below 30 is low, everything later is high,
    // however many sweeps go out before the stop.
    radio.stream_sweeps(19.0, [](std::uint64_t k) { return std::vector<std::uint8_t>(475, k < kLowSweeps ? kLow : kHigh); });

    const pid_t pid = spawn_quorvan(dir, x->name());
    ASSERT_GT(pid, 0);
    const auto ids = wait_for_windows(x->name(), pid, {bar_title, kScopeTitle});
    ASSERT_FALSE(ids[0].empty() || ids[1].empty()) << dir.err();
    const std::string& scope = ids[1];
    // The click on the bar starts the link. The body awaited next is the second of the two frames
    // that switch the scope stream on.
    click_at(x->name(), ids[0], kLinkButtonX, kBarRowMiddle);
    ASSERT_TRUE(received(radio, {0x27, 0x11, 0x01})) << dump(radio.frames()) << dir.out();
    ASSERT_TRUE(poll_until(30s, [&] { return radio.sweeps_sent() >= kSweeps; }));
    // The stream stops before the capture, so the rows measured in the shot are still in the same
    // place when the click lands.
    radio.stop_sweeps();
    std::this_thread::sleep_for(1s);  // the last sweeps reach the screen

    // A picture of the whole screen that no check below reads.
    run_command("import -display " + x->name() + " -window root '" +
                (test_dir() / ("scope_program_test_" + renderer + ".png")).string() + "'");
    const Shot shot = capture(x->name(), scope, test_dir() / ("scope_" + renderer + ".rgb"));
    ASSERT_GT(shot.width, 0);

    // Down a column clear of the centre marks: high rows, then low, then the
    // rows no sweep has reached, black.
    quorvan::ScopeState colours = quorvan::make_scope_state(1, 1);
    const auto high = rgb_of(quorvan::map_waterfall_colour(colours, kHigh));
    const auto low = rgb_of(quorvan::map_waterfall_colour(colours, kLow));
    const int column = shot.width / 4;
    int first_high = -1, last_high = -1, first_low = -1, last_low = -1, black_below = 0;
    // One pass from top to bottom notes the first and last row of each colour. Black counts only
    // below the lowest low row found so far, so black above the image is left out.
    for (int y = 0; y < shot.height; ++y) {
        const auto c = shot.at(column, y);
        if (near(c, high)) {
            if (first_high < 0) first_high = y;
            last_high = y;
        }
        if (near(c, low)) {
            if (first_low < 0) first_low = y;
            last_low = y;
        }
        if (first_low >= 0 && y > last_low && near(c, {0, 0, 0})) ++black_below;
    }
    ASSERT_GE(first_high, 0) << "no row of the newest sweeps";
    ASSERT_GE(first_low, 0) << "no row of the older sweeps";
    EXPECT_LT(last_high, first_low) << "the newest sweeps are at the top";
    // 30 rows against about 10 is roughly 3 to 1. Asking for 2 to 1 leaves room for extra high
    // sweeps sent between the poll and the stop.
    EXPECT_GT(last_low - first_low, 2 * (last_high - first_high)) << "30 older rows, about 10 newer";
    EXPECT_GT(black_below, 10) << "rows no sweep reached yet";

    // The image's edges, from the low rows' run across the window.
    const int row = (first_low + last_low) / 2;
    int left = -1, right = -1;
    for (int x0 = 0; x0 < shot.width; ++x0)
        if (near(shot.at(x0, row), low)) {
            if (left < 0) left = x0;
            right = x0;
        }
    // A few stray pixels of the low colour must not pass for the image, since the click position
    // is worked out from these edges.
    ASSERT_GT(right - left, shot.width / 2);
    // With left = 10 and right = 789 the image is 780 wide, the click goes to 595 and the fraction
    // is 585 / 780 = 0.75.
    const int click_x = left + (right + 1 - left) * 3 / 4;
    const float fraction = static_cast<float>(click_x - left) / static_cast<float>(right + 1 - left);
    const std::int64_t expected = quorvan::snapped_frequency(14'074'000, fraction, 50'000);
    // Cleared before the click, so that the set-frequency frame checked below can only have come
    // after it.
    radio.clear_frames();
    click_at(x->name(), scope, click_x, row);
    ASSERT_TRUE(poll_until(10s, [&] { return radio.frequency() != 14'074'000; })) << dump(radio.frames());
    const auto tuned = static_cast<std::int64_t>(radio.frequency());
    EXPECT_EQ(tuned % 100, 0);
    // One step of tolerance: on an image 780 pixels wide a pixel is about 64 Hz, so an edge found
    // one pixel off can tip the result into the next 100 Hz step.
    EXPECT_NEAR(static_cast<double>(tuned), static_cast<double>(expected), 100.0);
    EXPECT_TRUE(received(radio, set_frequency_body(static_cast<std::uint64_t>(tuned)), 1s)) << dump(radio.frames());
    testsupport::send_wm_close(x->name().c_str(), std::stoul(ids[0]));
    EXPECT_EQ(testsupport::wait_exit(pid, 60s), 0) << dir.err();
}

INSTANTIATE_TEST_SUITE_P(Renderers, ScopeProgram, ::testing::Values("glow", "wgpu"));

}  // namespace
