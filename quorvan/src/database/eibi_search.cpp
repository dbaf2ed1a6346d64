/*
 * Looks up schedule rows by frequency window or by station name and turns them into EibiStation
 * values. Each public look-up opens the database itself and hands the connection to search_in or
 * near_in, which run one prepared statement each. A database that does not open, or a statement
 * that cannot be prepared or bound, gives an empty list, so callers cannot tell a failure from no
 * match.
 */
#include "database/eibi_search.hpp"

#include <cmath>
#include <limits>

#include "database/memories.hpp"
#include "platform/text.hpp"

namespace quorvan {

namespace {

// The column order of the three queries must match the indexes read in eibi_station_from_row.
constexpr const char* kSearchWindow =
    "SELECT frequency, station, time, language, target FROM eibi "
    "WHERE frequency >= ?1 AND frequency <= ?2 ORDER BY frequency ASC LIMIT 50";
constexpr const char* kSearchName =
    "SELECT frequency, station, time, language, target FROM eibi "
    "WHERE station LIKE ?1 ORDER BY frequency ASC LIMIT 50";
// No row limit here, unlike the two search queries.
constexpr const char* kNearWindow =
    "SELECT frequency, station, time, language, target FROM eibi "
    "WHERE frequency >= ?1 AND frequency <= ?2 ORDER BY frequency ASC";

constexpr std::uint64_t kU64Max = std::numeric_limits<std::uint64_t>::max();
constexpr std::uint64_t kI64Max = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());

struct Window {
    std::uint64_t low;
    std::uint64_t high;
};

// Saturates at both ends instead of wrapping: centre 5000 with half 10000 gives 0 to 15000. The
// upper test subtracts from the maximum because centre + half could itself overflow.
Window window_around(std::uint64_t centre, std::uint64_t half) {
    return {centre > half ? centre - half : 0, centre > kU64Max - half ? kU64Max : centre + half};
}

// Rows that cannot be converted are skipped. Any step result other than Row ends the list with
// what was read so far.
EibiList read_rows(DbStatement& stmt) {
    EibiList out;
    while (stmt.step() == StepResult::Row)
        if (auto s = eibi_station_from_row(stmt)) out.push_back(std::move(*s));
    return out;
}

EibiList run_window(DbConnection& db, const char* sql, Window w) {
    // Bounds past the signed 64-bit range cannot be bound.
    if (w.low > kI64Max || w.high > kI64Max) return {};
    auto stmt = db.prepare(sql);
    if (!stmt) return {};
    if (stmt->bind_int64(1, static_cast<std::int64_t>(w.low)) ||
        stmt->bind_int64(2, static_cast<std::int64_t>(w.high)))
        return {};
    return read_rows(*stmt);
}

}  // namespace

std::uint64_t khz_to_hz(double khz) {
    const double hz = khz * 1000.0;
    // NaN needs its own test, since it compares false with everything and would reach the cast.
    if (std::isnan(hz) || hz <= 0.0) return 0;
    // 2^64 is exactly representable; anything from there on saturates.
    if (hz >= 18446744073709551616.0) return kU64Max;
    return static_cast<std::uint64_t>(hz);
}

std::optional<EibiStation> eibi_station_from_row(const DbStatement& row) {
    const auto freq = row.column_int64(0);
    if (!freq || *freq < 0) return std::nullopt;
    auto station = row.column_text(1);
    auto time = row.column_text(2);
    auto language = row.column_text(3);
    auto target = row.column_text(4);
    if (!station || !time || !language || !target) return std::nullopt;
    return EibiStation{static_cast<std::uint64_t>(*freq), std::move(*station), std::move(*time),
                       std::move(*language), std::move(*target)};
}

namespace {

// Trimming only decides whether the query is empty; the number parser and the name match get the
// text as typed. "6070" searches 6060000 to 6080000 Hz, both ends included.
EibiList search_in(DbConnection& db, const std::string& query, std::uint64_t current_hz) {
    if (platform::trim_unicode_space(query).empty()) return run_window(db, kSearchWindow, window_around(current_hz, 100000));
    if (auto khz = platform::parse_decimal_number(query))
        return run_window(db, kSearchWindow, window_around(khz_to_hz(*khz), 10000));
    auto stmt = db.prepare(kSearchName);
    if (!stmt) return {};
    // The text is bound, not pasted into the SQL, so quotes in it are harmless. By default LIKE
    // ignores case for ASCII letters only.
    if (stmt->bind_text(1, "%" + query + "%")) return {};
    return read_rows(*stmt);
}

// At 6070000 Hz this covers 6068000 to 6072000, both ends included.
EibiList near_in(DbConnection& db, std::uint64_t current_hz) {
    return run_window(db, kNearWindow, window_around(current_hz, 2000));
}

}  // namespace

EibiList search_eibi(const std::string& query, std::uint64_t current_hz) {
    auto db = open_database();
    if (!db) return {};
    return search_in(*db, query, current_hz);
}

EibiList eibi_near_frequency(std::uint64_t current_hz) {
    auto db = open_database();
    if (!db) return {};
    return near_in(*db, current_hz);
}

EibiLists eibi_lists(const std::string& query, std::uint64_t current_hz) {
    auto db = open_database();
    if (!db) return {};
    // The search first, as when the two are called one after the other.
    EibiList search = search_in(*db, query, current_hz);
    return {std::move(search), near_in(*db, current_hz)};
}

}  // namespace quorvan
