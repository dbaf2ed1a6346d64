// The bands window's rules without a window: the band table and its
// highlight, the tab marker, the widths, the search query, the on-air test
// and the probable memories.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gui/view/band_table.hpp"

namespace quorvan {
namespace {

std::vector<std::string> selected_labels(std::uint64_t hz, RadioModel model) {
    std::vector<std::string> out;
    for (std::size_t row = 0; row < kBandRowCount; ++row) {
        if (!band_row_shown(row, model)) continue;
        for (const BandButton& b : band_row(row))
            if (band_selected(b, hz)) out.push_back(b.label);
    }
    return out;
}

using Labels = std::vector<std::string>;

TEST(BandTable, EighteenEntriesInFiveRows) {
    // 5 + 5 + 3 + 3 + 2 = 18; the window lays out its buttons by these row lengths.
    const std::size_t sizes[] = {5, 5, 3, 3, 2};
    std::size_t total = 0;
    for (std::size_t row = 0; row < kBandRowCount; ++row) {
        EXPECT_EQ(band_row(row).size(), sizes[row]) << row;
        total += band_row(row).size();
    }
    EXPECT_EQ(total, 18u);
    // One past the last row gives an empty row instead of reading outside the table.
    EXPECT_TRUE(band_row(kBandRowCount).empty());
    for (RadioModel m : {RadioModel::Ic705, RadioModel::Ic9700, RadioModel::Ic7100})
        EXPECT_TRUE(band_row_shown(kVhfRow, m));
    for (RadioModel m : {RadioModel::Ic7300, RadioModel::Ic7610}) {
        EXPECT_FALSE(band_row_shown(kVhfRow, m));
        EXPECT_TRUE(band_row_shown(0, m) && band_row_shown(4, m));
    }
}

TEST(BandTable, HighlightAndTabMarker) {
    struct Case {
        std::uint64_t hz;
        RadioModel model;
        Labels selected;
    };
    // Band edges are inclusive: 2,000,000 Hz is still 160m, one hertz more is not. Ranges may
    // overlap, so 3.5 MHz lights two buttons.
    const Case cases[] = {
        {2'000'000, RadioModel::Ic7300, {"160m"}},
        {1'800'000, RadioModel::Ic7300, {"160m"}},
        {2'000'001, RadioModel::Ic7300, {}},
        {3'500'000, RadioModel::Ic7300, {"80m", "88m"}},
        {27'555'000, RadioModel::Ic7300, {"11m DX"}},
        {10'100'000, RadioModel::Ic7300, {"30m"}},
        {14'074'000, RadioModel::Ic7300, {"20m"}},
        {13'000'000, RadioModel::Ic7300, {}},
        {145'500'000, RadioModel::Ic7300, {}},
        {145'000'000, RadioModel::Ic7610, {}},
        {145'500'000, RadioModel::Ic9700, {"2m VHF"}},
        {1'300'000'000, RadioModel::Ic705, {"23cm SHF"}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(selected_labels(c.hz, c.model), c.selected) << c.hz;
        // The table test and the tab's star must agree with the buttons: set exactly when at least
        // one shown button is lit.
        EXPECT_EQ(frequency_in_band_table(c.hz, c.model), !c.selected.empty()) << c.hz;
        // Without the star the caption keeps its trailing space.
        EXPECT_EQ(bands_tab_caption("Bandes", c.hz, c.model), c.selected.empty() ? "Bandes " : "Bandes ★")
            << c.hz;
    }
}

TEST(BandTable, ThirtyMetresTunesItsLowerEdgeInCw) {
    const BandButton& b = band_row(0)[3];
    EXPECT_STREQ(b.label, "30m");
    EXPECT_EQ(b.tune_hz, 10'100'000u);
    EXPECT_EQ(b.mode, OperatingMode::Cw);
    // Tuning to the very edge still has to light the button that was pressed.
    EXPECT_TRUE(band_selected(b, b.tune_hz));
}

TEST(BandTable, ButtonWidthsNeverBelowTenPoints) {
    const BandWidths wide = band_button_widths(300.0f);
    // 276 / 5 - 1 = 54.2 points; likewise 94.5 for three buttons and 145.5 for two.
    EXPECT_FLOAT_EQ(wide.w5, (300.0f - 24.0f) / 5.0f - 1.0f);
    EXPECT_FLOAT_EQ(wide.w3, (300.0f - 12.0f) / 3.0f - 1.5f);
    EXPECT_FLOAT_EQ(wide.w2, (300.0f - 6.0f) * 0.5f - 1.5f);
    // The formulas would give -1.8, about 1.2 and 5.5 here, so all three fall back to the minimum.
    const BandWidths narrow = band_button_widths(20.0f);
    EXPECT_FLOAT_EQ(narrow.w5, 10.0f);
    EXPECT_FLOAT_EQ(narrow.w3, 10.0f);
    EXPECT_FLOAT_EQ(narrow.w2, 10.0f);
}

TEST(StationSearch, QueryEncoding) {
    // Spaces become "+", so a literal plus must be escaped to stay distinct. Other characters are
    // escaped byte by byte, which gives "é" two escapes in UTF-8.
    const std::pair<const char*, const char*> cases[] = {
        {"Radio Tirana 7465 kHz", "Radio+Tirana+7465+kHz"},
        {"é", "%C3%A9"},
        {"A&B", "A%26B"},
        {"a/b", "a%2Fb"},
        {"x ", "x+"},
        {"-._~", "-._~"},
        {"%+", "%25%2B"},
        {"", ""},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(encode_search_query(in), out) << in;
    // Hertz are cut down to whole kilohertz, not rounded: 7,465,999 gives 7465.
    EXPECT_EQ(station_search_url("Radio Tirana", 7'465'999), "https://www.google.com/search?q=Radio+Tirana+7465+kHz");
}

TEST(StationOnAir, TimeRanges) {
    struct Case {
        const char* time;
        int hh, mm;
        bool on;
    };
    // Both ends are inclusive, and a start later than the end wraps past midnight, so 2300-0100
    // covers 0:30. Text without exactly one dash is never on in these cases. One leading plus is
    // accepted as part of the number, while "ab-cd" reads as 0 to 0 and is on only at midnight.
    const Case cases[] = {
        {"2300-0100", 23, 0, true},  {"2300-0100", 0, 30, true},  {"2300-0100", 1, 0, true},
        {"2300-0100", 1, 1, false},  {"2300-0100", 12, 0, false}, {"0000-2400", 0, 0, true},
        {"0000-2400", 23, 59, true}, {"0000-2400", 12, 34, true}, {"1200-1200", 12, 0, true},
        {"1200-1200", 12, 1, false}, {"1200-1200", 11, 59, false}, {"0600-0800", 6, 0, true},
        {"0600-0800", 8, 0, true},   {"0600-0800", 8, 1, false},  {"0600", 6, 0, false},
        {"06-00-08", 6, 0, false},   {"ab-cd", 0, 0, true},       {"ab-cd", 0, 1, false},
        {"+0600-0800", 7, 0, true},  {"+0600-0800", 5, 0, false},
        // A part that is no number counts as 0: on from midnight.
        {"++0600-0800", 5, 0, true}, {" 0600-0800", 5, 0, true},
        {"99999999999-0100", 0, 30, true},  // too long for 32 bits: 0
    };
    for (const Case& c : cases)
        EXPECT_EQ(station_on_air(c.time, {c.hh, c.mm}), c.on) << c.time << " at " << c.hh << ":" << c.mm;
}

TEST(StationOnAir, UtcHourMinuteOfUnixSeconds) {
    // Negative times are clamped to midnight. 3600 * 25 + 61 is one day, one hour, one minute and
    // one second; whole days and leftover seconds are dropped, leaving 1:01.
    const std::pair<std::int64_t, std::pair<int, int>> cases[] = {
        {0, {0, 0}}, {-5, {0, 0}}, {3600 * 25 + 61, {1, 1}}, {86399, {23, 59}},
    };
    for (const auto& [s, hm] : cases) {
        const UtcHourMinute t = utc_hour_minute(s);
        EXPECT_EQ(std::make_pair(t.hour, t.minute), hm) << s;
    }
}

TEST(ProbableStations, MemoriesWithinTwoKilohertz) {
    // Exactly 2000 Hz away still counts on either side, 2001 does not.
    MemoryList list(4);
    list[0].frequency = 7'102'000;  // 2000 Hz above
    list[1].frequency = 7'102'001;
    list[2].frequency = 7'098'000;
    list[3].frequency = 7'097'999;
    const auto near = probable_memories(list, 7'100'000);
    ASSERT_EQ(near.size(), 2u);
    // The results point into the list itself, in list order, so they hold only while the list is
    // not resized or destroyed.
    EXPECT_EQ(near[0], &list[0]);
    EXPECT_EQ(near[1], &list[2]);
}

TEST(MemoriesPage, ShortFrequencyText) {
    // Megahertz are padded to two digits and followed by three decimals; larger values simply grow
    // wider.
    EXPECT_EQ(format_mhz_short(7'100'000), "07.100");
    EXPECT_EQ(format_mhz_short(145'500'000), "145.500");
}

}  // namespace
}  // namespace quorvan
