/*
 * Turns Unix seconds into the station clock's UTC and local date and time texts. The seconds are
 * split into civil fields in UTC, those fields decide whether summer time applies, and a second
 * split one or two hours further east gives local time. The one shared state is a process-wide
 * cache behind a mutex, so repeated drawing within a second formats nothing anew.
 */
#include "gui/view/clock_logic.hpp"

#include <cstddef>
#include <cstdio>
#include <iterator>

namespace quorvan {

namespace {

std::uint64_t leap(std::uint64_t y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0 ? 1 : 0; }

// Days from March 1 to the first of April .. December.
constexpr std::uint64_t kMonthStartsFromMarch[] = {0, 31, 61, 92, 122, 153, 184, 214, 245, 275};

std::string two_digit_time(const CivilTime& t) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%02u:%02u:%02u", t.hour, t.minute, t.second);
    return buf;
}

std::string iso_date(const CivilTime& t) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%04u-%02u-%02u", t.year, t.month, t.day);
    return buf;
}

}  // namespace

CivilTime split_civil_time(std::uint64_t seconds, std::uint32_t offset_hours) {
    // Shifting the seconds before the split carries the date over midnight along with the hour.
    const std::uint64_t t = seconds + 3600ull * offset_hours;
    std::uint64_t days = t / 86400;
    const std::uint64_t rest = t % 86400;
    std::uint64_t year = 1970;
    while (days >= 365 + leap(year)) {
        days -= 365 + leap(year);
        ++year;
    }
    std::uint64_t month = 0, day = 0;
    const std::uint64_t lp = leap(year);
    if (days < 31) {
        month = 1;
        day = days + 1;
    } else if (days - 31 < 28 + lp) {
        month = 2;
        day = days - 30;
    } else {
        // Days since March 1, where 59 is January plus a common February. The last day of a common
        // year is 364, so m = 305, which falls under December's entry 275 and gives day 31.
        const std::uint64_t m = days - 59 - lp;
        std::size_t i = 0;
        while (i + 1 < std::size(kMonthStartsFromMarch) && m >= kMonthStartsFromMarch[i + 1]) ++i;
        month = 3 + i;
        day = m - kMonthStartsFromMarch[i] + 1;
    }
    return {static_cast<std::uint32_t>(year),         static_cast<std::uint32_t>(month),
            static_cast<std::uint32_t>(day),          static_cast<std::uint32_t>(rest / 3600),
            static_cast<std::uint32_t>(rest / 60 % 60), static_cast<std::uint32_t>(rest % 60)};
}

std::uint32_t last_sunday(std::uint32_t year, std::uint32_t month) {
    // Zeller's congruence on the 31st: 0 Saturday, 1 Sunday, .. 6 Friday.
    const std::uint32_t k = year % 100;
    const std::uint32_t s = k + k / 4 + year / 400 + 5 * (year / 100);
    // 41 and 59 are the day 31 plus the month terms, 10 for March and 28 for October. For March
    // 2024, s = 135 and h = 176 % 7 = 1, a Sunday, so the answer is 31; October gives h = 5 and
    // the 27th.
    const std::uint32_t h = (s + (month == 3 ? 41 : 59)) % 7;
    return 31 - (h + 6) % 7;
}

bool summer_time(const CivilTime& u) {
    if (u.month >= 4 && u.month <= 9) return true;
    if (u.month == 3) {
        const std::uint32_t d = last_sunday(u.year, 3);
        return u.day > d || (u.day == d && u.hour >= 1);
    }
    if (u.month == 10) {
        const std::uint32_t d = last_sunday(u.year, 10);
        return u.day < d || (u.day == d && u.hour == 0);
    }
    return false;
}

ClockTexts clock_texts(std::uint64_t seconds) {
    const CivilTime u = split_civil_time(seconds, 0);
    const bool summer = summer_time(u);
    const CivilTime l = split_civil_time(seconds, summer ? 2 : 1);
    return {two_digit_time(u), two_digit_time(l), iso_date(u), iso_date(l), summer};
}

ClockTextCache& clock_text_cache() {
    static ClockTextCache cache;
    return cache;
}

ClockTexts cached_clock_texts(ClockTextCache& cache, std::uint64_t seconds) {
    std::lock_guard lock(cache.mutex);
    // An empty `second` differs from any value, so the first call fills the cache. The returned
    // copy is made under the lock, so another thread cannot change it midway.
    if (cache.second != seconds) {
        cache.texts = clock_texts(seconds);
        cache.second = seconds;
    }
    return cache.texts;
}

}  // namespace quorvan
