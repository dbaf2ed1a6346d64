// The station clock: civil time from Unix seconds against the C library's
// calendar, the summer-time switches and the once-a-second texts; then the
// window with a fake wall clock: captions, times and dates, before 1970 too,
// the quarter-second repaint and the theme's colours.
#include <gtest/gtest.h>

#include <ctime>

#include "gui/view/clock_window.hpp"
#include "headless_window.hpp"
#include "platform/gui/fake_context.hpp"

namespace quorvan {
namespace {

using namespace std::chrono_literals;

// Takes months from 1 and full years, where tm counts months from 0 and years from 1900. timegm
// reads the fields as UTC whatever the machine's time zone. The result is unsigned, so dates
// before 1970 cannot be expressed here.
std::uint64_t utc(int year, int month, int day, int hour, int minute, int second) {
    std::tm tm{};
    tm.tm_year = year - 1900;
    tm.tm_mon = month - 1;
    tm.tm_mday = day;
    tm.tm_hour = hour;
    tm.tm_min = minute;
    tm.tm_sec = second;
    return static_cast<std::uint64_t>(timegm(&tm));
}

// gmtime_r serves as the independent reference. The offset is 0 in the loop, so only the calendar
// arithmetic is compared there; the two checks after it cover the offset.
TEST(ClockArithmetic, SplitAgreesWithTheCLibrary) {
    // Every 3 days and 3607 s from 1970 to 2400: every month and weekday, at times that walk round the clock.
    const std::uint64_t end = utc(2400, 1, 1, 0, 0, 0);
    for (std::uint64_t s = 0; s < end; s += 3 * 86'400 + 3'607) {
        const auto t = static_cast<std::time_t>(s);
        std::tm tm{};
        gmtime_r(&t, &tm);
        const CivilTime c = split_civil_time(s, 0);
        const CivilTime want{static_cast<std::uint32_t>(tm.tm_year + 1900), static_cast<std::uint32_t>(tm.tm_mon + 1),
                             static_cast<std::uint32_t>(tm.tm_mday),        static_cast<std::uint32_t>(tm.tm_hour),
                             static_cast<std::uint32_t>(tm.tm_min),         static_cast<std::uint32_t>(tm.tm_sec)};
        ASSERT_EQ(c, want) << s;
    }
    // The second argument is a number of hours added before the split, so it must carry through
    // day, month and year: 29 February 23:30 plus one hour is 1 March 00:30, and 31 December 22:00
    // plus two is midnight on 1 January.
    EXPECT_EQ(split_civil_time(utc(2024, 2, 29, 23, 30, 0), 1), (CivilTime{2024, 3, 1, 0, 30, 0}));
    EXPECT_EQ(split_civil_time(utc(2023, 12, 31, 22, 0, 0), 2), (CivilTime{2024, 1, 1, 0, 0, 0}));
}

// March and October both have 31 days, so their last Sunday lies between the 25th and the 31st.
// Those seven days contain exactly one Sunday, so the range and the weekday together leave a
// single right answer.
TEST(ClockArithmetic, LastSundaysAgreeWithTheCLibraryFrom1970To2399) {
    for (int year = 1970; year <= 2399; ++year)
        for (const int month : {3, 10}) {
            const std::uint32_t d = last_sunday(static_cast<std::uint32_t>(year), static_cast<std::uint32_t>(month));
            ASSERT_GE(d, 25u) << year;
            ASSERT_LE(d, 31u) << year;
            const auto t = static_cast<std::time_t>(utc(year, month, static_cast<int>(d), 12, 0, 0));
            std::tm tm{};
            gmtime_r(&t, &tm);
            ASSERT_EQ(tm.tm_wday, 0) << year << "-" << month << "-" << d << " is a Sunday";
            ASSERT_EQ(tm.tm_mon, month - 1);
        }
    EXPECT_EQ(last_sunday(2024, 3), 31u) << "the 31st itself";
    EXPECT_EQ(last_sunday(2026, 3), 29u);
    EXPECT_EQ(last_sunday(2026, 10), 25u);
}

// Both switches happen at 01:00 UTC. In March local time goes from 01:59:59 to 03:00:00, skipping
// an hour; in October it goes from 02:59:59 back to 02:00:00, repeating one. The rows near
// midnight check that the local date can be a day ahead of the UTC date, across a month or a year
// as well.
TEST(ClockArithmetic, TextsAroundTheSwitchesAndTheYearsEdges) {
    const struct {
        std::uint64_t at;
        // In order: UTC time, local time, UTC date, local date, and whether summer time applies.
        ClockTexts texts;
    } cases[] = {
        {utc(2026, 3, 29, 0, 59, 59), {"00:59:59", "01:59:59", "2026-03-29", "2026-03-29", false}},
        {utc(2026, 3, 29, 1, 0, 0), {"01:00:00", "03:00:00", "2026-03-29", "2026-03-29", true}},
        {utc(2026, 10, 25, 0, 59, 59), {"00:59:59", "02:59:59", "2026-10-25", "2026-10-25", true}},
        {utc(2026, 10, 25, 1, 0, 0), {"01:00:00", "02:00:00", "2026-10-25", "2026-10-25", false}},
        {utc(2026, 3, 28, 23, 0, 0), {"23:00:00", "00:00:00", "2026-03-28", "2026-03-29", false}},
        {utc(2026, 10, 24, 23, 0, 0), {"23:00:00", "01:00:00", "2026-10-24", "2026-10-25", true}},
        {utc(2024, 3, 31, 1, 0, 0), {"01:00:00", "03:00:00", "2024-03-31", "2024-03-31", true}},
        {utc(2024, 2, 29, 23, 30, 0), {"23:30:00", "00:30:00", "2024-02-29", "2024-03-01", false}},
        {utc(2026, 7, 1, 12, 0, 0), {"12:00:00", "14:00:00", "2026-07-01", "2026-07-01", true}},
        {utc(2026, 12, 31, 23, 59, 59), {"23:59:59", "00:59:59", "2026-12-31", "2027-01-01", false}},
        {0, {"00:00:00", "01:00:00", "1970-01-01", "1970-01-01", false}},
    };
    for (const auto& c : cases) EXPECT_EQ(clock_texts(c.at), c.texts) << c.at;
}

// The cache is keyed by the whole second. The first call fills it, and the text is then altered by
// hand: if the altered text comes back, nothing was recomputed.
TEST(ClockArithmetic, TextsAreRenewedOnlyWhenTheSecondChanges) {
    ClockTextCache cache;
    const std::uint64_t s = utc(2026, 3, 29, 0, 59, 59);
    EXPECT_EQ(cached_clock_texts(cache, s).local_time, "01:59:59");
    // Marked, so a recomputation would show.
    cache.texts.utc_time = "kept";
    EXPECT_EQ(cached_clock_texts(cache, s).utc_time, "kept") << "same second: reused";
    const ClockTexts next = cached_clock_texts(cache, s + 1);
    EXPECT_EQ(next.utc_time, "01:00:00") << "next second: renewed";
    EXPECT_EQ(next.local_time, "03:00:00");
    EXPECT_TRUE(next.summer_time);
    EXPECT_EQ(cache.second, s + 1);
}


// Converts the seconds given by utc() into the time point that the fake clock takes.
platform::UtcTime wall(std::uint64_t unix_seconds) {
    return std::chrono::system_clock::from_time_t(static_cast<std::time_t>(unix_seconds));
}

// Draws the real window without a screen, at a time the test chooses. The order of the members
// matters: ctx is built on clock, and the window's draw function uses app and ctx, so these are
// built before the window and destroyed after it.
class ClockWindow : public ::testing::Test {
protected:
    // Sets the clock before drawing, then returns the log of that one frame, in which the tests
    // look for the texts.
    std::string frame_at(platform::UtcTime t) {
        clock.set_utc(t);
        return window.frame();
    }
    platform::FakeClock clock;
    platform::gui::FakeGuiContext ctx{clock};
    App app;
    testsupport::HeadlessWindow window{{267, 140}, [this] { draw_clock_window(app, ctx); }};
};

// Times before 1970 are shown as the epoch, whether 400 days or half a second before it, and local
// time then reads 01:00:00.
TEST_F(ClockWindow, ShowsBothTimesWithTheirCaptionsAndDates) {
    const struct {
        platform::UtcTime at;
        const char* utc_time;
        const char* utc_date;
        const char* caption;
        const char* local_time;
        const char* local_date;
    } cases[] = {
        {wall(utc(2026, 3, 29, 0, 59, 59)), "00:59:59", "2026-03-29", "CET (UTC+1) :", "01:59:59", "2026-03-29"},
        {wall(utc(2026, 3, 29, 1, 0, 0)), "01:00:00", "2026-03-29", "CEST (UTC+2) :", "03:00:00", "2026-03-29"},
        {wall(utc(2026, 10, 25, 0, 59, 59)), "00:59:59", "2026-10-25", "CEST (UTC+2) :", "02:59:59", "2026-10-25"},
        {wall(utc(2026, 10, 25, 1, 0, 0)), "01:00:00", "2026-10-25", "CET (UTC+1) :", "02:00:00", "2026-10-25"},
        {wall(utc(2024, 2, 29, 23, 30, 0)), "23:30:00", "2024-02-29", "CET (UTC+1) :", "00:30:00", "2024-03-01"},
        // Before 1970: the epoch itself.
        {platform::UtcTime{} - 3600s * 24 * 400, "00:00:00", "1970-01-01", "CET (UTC+1) :", "01:00:00",
         "1970-01-01"},
        {platform::UtcTime{} - 500ms, "00:00:00", "1970-01-01", "CET (UTC+1) :", "01:00:00", "1970-01-01"},
    };
    for (const auto& c : cases) {
        const std::string log = frame_at(c.at);
        const std::string lines[] = {"UTC :", c.utc_time, std::string("Date UTC : ") + c.utc_date, c.caption,
                                     c.local_time, std::string("Date Locale : ") + c.local_date};
        std::size_t last = 0;
        for (const std::string& line : lines) {
            // Each search starts where the previous text was found, so the six texts must come in
            // this order and not merely be present.
            const std::size_t p = log.find(line, last);
            ASSERT_NE(p, std::string::npos) << line << " in order\n" << log;
            last = p;
        }
    }
}

TEST_F(ClockWindow, TextsRenewOnlyWithTheSecondAndTheWindowAsksForAQuarterSecond) {
    const platform::UtcTime t = wall(utc(2026, 3, 29, 0, 59, 59));
    // The window's cache is reached through a free function and is not part of the fixture, so it
    // may hold texts from an earlier test. This frame brings it to second t before it is marked.
    frame_at(t);
    clock_text_cache().texts.utc_time = "kept";  // shows whether the next frame recomputes
    // t is a whole second, so 900 ms later is still the same one and the marked text is drawn
    // again.
    EXPECT_NE(frame_at(t + 900ms).find("kept"), std::string::npos) << "same second";
    const std::string next = frame_at(t + 1s);
    EXPECT_EQ(next.find("kept"), std::string::npos) << "the next second";
    EXPECT_NE(next.find("CEST (UTC+2) :"), std::string::npos);
    EXPECT_NE(next.find("03:00:00"), std::string::npos);

    // Drops the requests recorded by the earlier frames, so the comparison below sees those of a
    // single frame: exactly one, for this viewport, after 250 ms.
    ctx.clear_records();
    frame_at(t + 2s);
    EXPECT_EQ(ctx.repaints(), (std::vector<platform::gui::FakeGuiContext::Repaint>{
                                  {ctx.viewport_id(), 250ms}}));
}

// Light has its own colours and the other three themes share one set. The fourth colour is the
// same in both sets.
TEST(ClockColours, FollowTheTheme) {
    EXPECT_EQ(clock_colours(Theme::Light), (ClockColours{{80, 80, 85}, {13, 71, 161}, {46, 125, 50}, {160, 160, 160}}));
    for (const Theme t : {Theme::Dark, Theme::MediumDark, Theme::Colorful})
        EXPECT_EQ(clock_colours(t), (ClockColours{{220, 220, 220}, {100, 200, 255}, {0, 230, 118}, {160, 160, 160}}));
}

}  // namespace
}  // namespace quorvan
