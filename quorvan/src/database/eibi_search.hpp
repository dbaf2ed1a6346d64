#pragma once
// Look-ups in the EiBi broadcast schedule held in the eibi table.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "database/sqlite_db.hpp"

namespace quorvan {

struct EibiStation {
    std::uint64_t frequency = 0;  // Hz
    std::string station;
    std::string time;  // "HHMM-HHMM" UTC, as in the schedule
    std::string language;
    std::string target;
    bool operator==(const EibiStation&) const = default;
};

using EibiList = std::vector<EibiStation>;

inline constexpr std::size_t kEibiSearchLimit = 50;

// The search box: empty query -> +-100 kHz around the current frequency;
// a number -> +-10 kHz around that many kHz; else a station name match.
// At most 50 rows, lowest frequency first. Empty on any failure.
EibiList search_eibi(const std::string& query, std::uint64_t current_hz);

// Every transmission within 2 kHz of the current frequency.
EibiList eibi_near_frequency(std::uint64_t current_hz);

// Both of the above through one opening of the database (an opening costs
// more than the two look-ups): what the frequency changes refresh.
struct EibiLists {
    EibiList search;
    EibiList nearby;
};
EibiLists eibi_lists(const std::string& query, std::uint64_t current_hz);

// Row of "SELECT frequency, station, time, language, target FROM eibi".
std::optional<EibiStation> eibi_station_from_row(const DbStatement& row);

// kHz to Hz: double product truncated; negative or NaN 0, saturating above.
std::uint64_t khz_to_hz(double khz);

}  // namespace quorvan
