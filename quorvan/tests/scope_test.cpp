// The scope's data and tuning rules, window-free: the line intake, the span
// report, the history file at the default width, and the window's arithmetic.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "app_working_dir.hpp"
#include "gui/app/settings/save_settings.hpp"
#include "gui/scope/scope_logic.hpp"
#include "gui/scope/scope_state.hpp"
#include "gui/scope/plot_picture.hpp"

namespace quorvan {
namespace {

using namespace std::chrono_literals;
using Line = std::vector<std::uint8_t>;

// Each new value is three quarters of the old one plus a quarter of the line, rounded: 63.75 gives
// 64, then (3 * 64 + 255) / 4 = 111.75 gives 112, and so on up to 195.
TEST(ScopeLine, ConstantLineSmoothsUpFromZeros) {
    ScopeState s = make_scope_state(475, 100);
    for (int expected : {64, 112, 148, 175, 195}) {
        push_scope_line(s, Line(475, 255));
        EXPECT_EQ(s.spectrum.front(), expected);
        EXPECT_EQ(s.spectrum.back(), expected);
    }
    // History and image keep the raw line.
    EXPECT_EQ(s.waterfall_history.front(), Line(475, 255));
    EXPECT_EQ(s.pixels[0], map_waterfall_colour(s, 255));
}

// Lines of different widths cannot share one image, so a line of a new width drops the old history
// and becomes the first row of a fresh image. The height is kept.
TEST(ScopeLine, NewWidthRestartsHistoryImageAndSpectrum) {
    ScopeState s = make_scope_state(689, 100);
    for (int i = 0; i < 3; ++i) push_scope_line(s, Line(689, 90));
    Line line(475);
    for (std::size_t i = 0; i < line.size(); ++i) line[i] = static_cast<std::uint8_t>(i);
    push_scope_line(s, line);
    EXPECT_EQ(s.width, 475u);
    EXPECT_EQ(s.height, 100u);
    ASSERT_EQ(s.waterfall_history.size(), 1u);
    EXPECT_EQ(s.spectrum, line) << "copied, not smoothed";
    ASSERT_EQ(s.pixels.size(), 475u * 100u);
    // The line holds its own index cut to a byte, so point 474 carries 474 - 256 = 218.
    EXPECT_EQ(s.pixels[474], map_waterfall_colour(s, 218));
    // The 99 rows below the first are black again, with nothing left over from the three wider
    // lines.
    for (std::size_t i = 475; i < s.pixels.size(); ++i) ASSERT_EQ(s.pixels[i], kOpaqueBlack) << i;
}

TEST(ScopeLine, HundredAndFirstLineDropsTheOldest) {
    ScopeState s = make_scope_state(4, 100);
    // The expected colours are computed from the same state, so the check follows whichever
    // palette is chosen here.
    s.palette = 6;
    for (int i = 0; i < 101; ++i) push_scope_line(s, Line(4, static_cast<std::uint8_t>(i)));
    ASSERT_EQ(s.waterfall_history.size(), 100u);
    EXPECT_EQ(s.waterfall_history.front(), Line(4, 100));
    EXPECT_EQ(s.waterfall_history.back(), Line(4, 1));
    EXPECT_EQ(s.pixels[0], map_waterfall_colour(s, 100));
    EXPECT_EQ(s.pixels[99 * 4], map_waterfall_colour(s, 1)) << "row 99 is the oldest line";
}

TEST(ScopeLine, EmptyLineAndSingleRowImage) {
    ScopeState s = make_scope_state(4, 1);
    // Cleared by hand, so the check after the empty line shows that such a line does not ask for a
    // redraw.
    s.dirty = false;
    push_scope_line(s, {});
    EXPECT_FALSE(s.dirty);
    EXPECT_TRUE(s.waterfall_history.empty());
    EXPECT_EQ(s.spectrum, Line(4, 0));
    push_scope_line(s, Line(4, 200));
    push_scope_line(s, Line(4, 100));
    EXPECT_TRUE(s.dirty);
    // With a height of 1 the history holds a single line, so the second push replaces the first.
    EXPECT_EQ(s.waterfall_history, std::vector<Line>{Line(4, 100)});
    EXPECT_EQ(s.pixels, std::vector<std::uint32_t>(4, map_waterfall_colour(s, 100)));
}

// A span reported by the radio is taken only once 500 ms have passed since the user's last action,
// the limit included. The result says whether the span changed: the 50,000 case is late enough but
// equals the current span, so it returns false.
TEST(ScopeSpanReport, YieldsToTheUserForHalfASecond) {
    const platform::SteadyTime user{std::chrono::hours(1)};
    struct Case {
        platform::Duration after;
        std::uint32_t reported;
        bool applied;
    };
    const Case cases[] = {
        {200ms, 100'000, false}, {499ms, 100'000, false}, {500ms, 100'000, true},
        {600ms, 100'000, true},  {600ms, 50'000, false},  {-1s, 100'000, false},  // a stamp in the future
    };
    for (const Case& c : cases) {
        ScopeState s = make_scope_state(475, 100);
        EXPECT_EQ(apply_reported_span(s, c.reported, user, user + c.after), c.applied) << c.after.count();
        // A refused report leaves the state's starting span of 50,000 in place.
        EXPECT_EQ(s.span, c.applied ? c.reported : 50'000u);
    }
}

class ScopeHistoryFile : public testsupport::AppWorkingDir {};

TEST_F(ScopeHistoryFile, ThousandBytesAtDefaultWidthAndRoundTrip) {
    // 1000 bytes hold two whole lines of 475 and 50 bytes over, which are dropped. The byte
    // pattern wraps at 256, so the second line starts at 253 and the first at 0, and a wrong
    // offset would show.
    std::string bytes(1000, '\0');
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 7);
    write_file("waterfall_history.bin", bytes);
    App app = load_quietly();
    ASSERT_EQ(app.scope.width, 475u);
    ASSERT_EQ(app.scope.waterfall_history.size(), 2u);
    EXPECT_EQ(app.scope.waterfall_history[1], Line(bytes.begin() + 475, bytes.begin() + 950));

    ScopeState s = make_scope_state(475, 100);
    // The three lines carry 0, 40 and 80, so a file read back in the wrong order would not compare
    // equal.
    for (int i = 0; i < 3; ++i) push_scope_line(s, Line(475, static_cast<std::uint8_t>(40 * i)));
    ASSERT_TRUE(write_waterfall_history(s, "h.bin"));
    ScopeState back = make_scope_state(475, 100);
    ASSERT_TRUE(read_waterfall_history(back, "h.bin"));
    EXPECT_EQ(back.waterfall_history, s.waterfall_history);
}

TEST_F(ScopeHistoryFile, StoredColourSettingsThatAreNotFiniteTakeTheirDefaults) {
    const std::pair<const char*, const char*> cases[][2] = {
        {{"scope_waterfall_offset", "NaN"}, {"scope_waterfall_gain", "inf"}},
        {{"scope_waterfall_offset", "-inf"}, {"scope_waterfall_gain", "nan"}},
    };
    for (const auto& c : cases) {
        // Each case starts without the database of the one before, so a default seen below cannot
        // be a value left from an earlier store.
        std::filesystem::remove("memories.db");
        store({{c[0].first, c[0].second}, {c[1].first, c[1].second}});
        const App app = load_quietly();
        EXPECT_EQ(app.scope.offset, 25.0f) << c[0].second;
        EXPECT_EQ(app.scope.gain, 1.0f) << c[1].second;
    }
    std::filesystem::remove("memories.db");
    store({{"scope_waterfall_offset", "300"}, {"scope_waterfall_gain", "-2"}});
    const App app = load_quietly();
    EXPECT_EQ(app.scope.offset, 300.0f) << "outside the slider, still used";
    EXPECT_EQ(app.scope.gain, -2.0f);
}

// The fraction runs over the span with the tuned frequency at 0.5: 14,074,000 + 0.25 * 50,000 =
// 14,086,500. The result is rounded to the span's step, and the text shows four decimals for 100
// Hz steps and three for 1 kHz steps.
TEST(ScopeTuning, SnappedFrequencyAndTexts) {
    struct Case {
        std::uint64_t frequency;
        float fraction;
        std::uint32_t span;
        std::int64_t snapped;
        const char* mhz;
    };
    const Case cases[] = {
        {14'074'000, 0.75f, 50'000, 14'086'500, "14.0865"},
        {14'074'000, 0.75f, 100'000, 14'099'000, "14.099"},
        {14'074'050, 0.5f, 50'000, 14'074'100, "14.0741"},  // 140,740.5 steps: away from zero
        {14'074'000, 0.5f, 50'000, 14'074'000, "14.0740"},
        {14'074'000, 0.0f, 5'000, 14'071'500, "14.0715"},
        {14'074'000, 1.0f, 1'000'000, 14'574'000, "14.574"},
        {30'000, 0.0f, 1'000'000, -470'000, "-0.470"},  // stays signed for set_frequency to clamp
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.snapped);
        EXPECT_EQ(snapped_frequency(c.frequency, c.fraction, c.span), c.snapped);
        EXPECT_EQ(scope_mhz_text(c.frequency, c.fraction, c.span), c.mhz);
    }
    // 50,000 is the last span with the fine step; one hertz more gives the coarse one.
    EXPECT_EQ(scope_step(50'000).hz, 100u);
    EXPECT_EQ(scope_step(50'001).hz, 1'000u);
    // The label changes sides somewhere above 0.75 and no later than 0.8; the exact point is not
    // fixed here.
    EXPECT_FALSE(marker_label_on_left(0.75f));
    EXPECT_TRUE(marker_label_on_left(0.8f));
}

// The fraction is (x - left) / width, held to 0..1: (150 - 100) / 200 = 0.25, while x = 50 would
// give -0.25 and becomes 0. A zero, negative or NaN width has no fraction, so callers get nullopt
// instead of a division result.
TEST(ScopeTuning, PointerFractionNeedsAWidth) {
    EXPECT_EQ(pointer_fraction(150, 100, 200), 0.25f);
    EXPECT_EQ(pointer_fraction(50, 100, 200), 0.0f);
    EXPECT_EQ(pointer_fraction(400, 100, 200), 1.0f);
    EXPECT_EQ(pointer_fraction(100, 100, 0), std::nullopt);
    EXPECT_EQ(pointer_fraction(100, 100, -3), std::nullopt);
    EXPECT_EQ(pointer_fraction(100, 100, std::numeric_limits<float>::quiet_NaN()), std::nullopt);
}

// The text is half the span in kHz without trailing zeros: 12,345 / 2 = 6172.5 Hz reads 6.1725.
TEST(ScopeTuning, SpanClosedTextIsShortest) {
    const std::pair<std::uint32_t, const char*> cases[] = {
        {5'000, "±2.5 kHz"}, {10'000, "±5 kHz"},   {20'000, "±10 kHz"},      {500'000, "±250 kHz"},
        {1'000'000, "±500 kHz"}, {12'345, "±6.1725 kHz"}, {0, "±0 kHz"},
    };
    for (auto [span, text] : cases) EXPECT_EQ(span_closed_text(span), text) << span;
}

// The colour depends on the average of the two ends as a share of 160. For 40 and 41 the average
// is 40, t = 0.25, two fifths of the way from green at 0.15 to yellow at 0.4: red 0.4 * 255 = 102,
// green 220 + 0.4 * 14 rounded to 226, blue 0.6 * 80 = 48.
TEST(ScopeTuning, SegmentColourRisesFromGreenToRed) {
    const struct {
        std::uint8_t a, b;
        std::uint32_t colour;
    } cases[] = {
        {0, 0, pack_rgba(0, 220, 80)},     {0, 48, pack_rgba(0, 220, 80)},    // t = 0 up to 0.15 x 160
        {40, 41, pack_rgba(102, 226, 48)},  // the average drops its remainder
        {64, 64, pack_rgba(255, 234, 0)},  {72, 72, pack_rgba(255, 193, 0)}, {255, 255, pack_rgba(255, 30, 0)},
    };
    for (const auto& c : cases) EXPECT_EQ(spectrum_segment_colour(c.a, c.b), c.colour) << int(c.a) << "/" << int(c.b);
}

// A flat spectrum at half scale over a 200 x 80 plot, the marker at 0.25.
TEST(SpectrumPicture, FieldGridMarkerLineAndFadingFill) {
    SpectrumPicture p;
    draw_spectrum_picture(p, std::vector<std::uint8_t>(100, 80), 200, 80, 0.25f);
    ASSERT_EQ(p.width, 200);
    ASSERT_EQ(p.height, 80);
    ASSERT_EQ(p.pixels.size(), 200u * 80u);
    const auto at = [&](int x, int y) { return p.pixels[static_cast<std::size_t>(y) * 200 + x]; };
    // Red is the lowest byte. The checks on blended pixels compare this channel alone, as the
    // exact mix is not pinned down.
    const auto red = [&](int x, int y) { return at(x, y) & 0xFF; };
    const std::uint32_t field = pack_rgba(10, 12, 10);
    // Alpha is 0 in the corners, so whatever lies behind the picture shows through the rounding.
    EXPECT_EQ(at(0, 0) >> 24, 0u) << "outside the rounded corner";
    EXPECT_EQ(at(199, 79) >> 24, 0u);
    EXPECT_EQ(at(0, 10), field) << "a straight edge is whole";
    EXPECT_EQ(at(13, 10), field);
    EXPECT_EQ(at(20, 10), pack_rgba(25, 30, 25)) << "a grid line, one pixel wide";
    EXPECT_EQ(at(10, 20), pack_rgba(25, 30, 25));
    // The marker at 0.25 of 200 pixels falls on x = 50, and the next column is already plain
    // field.
    EXPECT_GT(red(50, 10), 100u) << "the marker";
    EXPECT_EQ(at(51, 10), field);
    // Row 1 lies on a dash and row 4 in a gap, where the grid line under it shows unchanged.
    EXPECT_GT(red(100, 1), 25u) << "the centre's dashes over the middle grid line";
    EXPECT_EQ(at(100, 4), pack_rgba(25, 30, 25));
    // A value of 80 is half of 160, so the line runs at half the height, y = 40.
    EXPECT_EQ(at(13, 40), spectrum_segment_colour(80, 80)) << "the line over the field";
    EXPECT_EQ(at(13, 37), field) << "nothing above the line";
    EXPECT_GT(red(13, 43), red(13, 60)) << "the fill fades";
    EXPECT_GT(red(13, 60), red(13, 78));
    // Even at its faintest the fill does not go darker than the field's own red of 10.
    EXPECT_GE(red(13, 78), 10u);
}

TEST(SpectrumPicture, NothingToDrawWithoutWidth) {
    SpectrumPicture p;
    draw_spectrum_picture(p, {}, 1, 1, 0.5f);
    EXPECT_EQ(p.pixels.size(), 1u) << "no spectrum yet: the field alone";
    // The same picture is used again, so the pixel from the first call must be cleared, not merely
    // left alone.
    draw_spectrum_picture(p, {1, 2, 3}, 0, 80, 0.5f);
    EXPECT_TRUE(p.pixels.empty());
}

}  // namespace
}  // namespace quorvan
