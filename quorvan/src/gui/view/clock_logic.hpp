#pragma once
// The station clock's arithmetic: civil dates and times from Unix seconds,
// Central European summer time, and the texts the window shows, renewed once
// a second.
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>

namespace quorvan {

struct CivilTime {
    std::uint32_t year, month, day, hour, minute, second;
    friend bool operator==(const CivilTime&, const CivilTime&) = default;
};

// The civil time `offset_hours` east of UTC at Unix second `seconds`.
CivilTime split_civil_time(std::uint64_t seconds, std::uint32_t offset_hours);

// Day of the month of the last Sunday of March (3) or October (10).
std::uint32_t last_sunday(std::uint32_t year, std::uint32_t month);

// CEST, decided on the UTC date and hour: from the last Sunday of March to
// the last Sunday of October, 01:00 UTC both times.
bool summer_time(const CivilTime& utc);

struct ClockTexts {
    std::string utc_time, local_time, utc_date, local_date;
    bool summer_time = false;
    friend bool operator==(const ClockTexts&, const ClockTexts&) = default;
};
ClockTexts clock_texts(std::uint64_t seconds);

// The texts of the last second drawn.
struct ClockTextCache {
    std::mutex mutex;
    std::optional<std::uint64_t> second;
    ClockTexts texts;
};
ClockTextCache& clock_text_cache();

// The cached texts, renewed when `seconds` is not the second they were made for.
ClockTexts cached_clock_texts(ClockTextCache& cache, std::uint64_t seconds);

}  // namespace quorvan
