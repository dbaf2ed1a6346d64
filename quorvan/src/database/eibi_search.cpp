#include "database/eibi_search.hpp"

#include <charconv>
#include <clocale>
#include <cstdlib>
#include <locale.h>
#include <cmath>
#include <limits>

#include "database/memories.hpp"

namespace quorvan {

namespace {

constexpr const char* kSearchWindow =
    "SELECT frequency, station, time, language, target FROM eibi "
    "WHERE frequency >= ?1 AND frequency <= ?2 ORDER BY frequency ASC LIMIT 50";
constexpr const char* kSearchName =
    "SELECT frequency, station, time, language, target FROM eibi "
    "WHERE station LIKE ?1 ORDER BY frequency ASC LIMIT 50";
constexpr const char* kNearWindow =
    "SELECT frequency, station, time, language, target FROM eibi "
    "WHERE frequency >= ?1 AND frequency <= ?2 ORDER BY frequency ASC";

constexpr std::uint64_t kU64Max = std::numeric_limits<std::uint64_t>::max();
constexpr std::uint64_t kI64Max = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());

struct Window {
    std::uint64_t low;
    std::uint64_t high;
};

Window window_around(std::uint64_t centre, std::uint64_t half) {
    return {centre > half ? centre - half : 0, centre > kU64Max - half ? kU64Max : centre + half};
}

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

bool is_digit(char c) { return c >= '0' && c <= '9'; }

bool equals_ignoring_case(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        char c = a[i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != b[i]) return false;
    }
    return true;
}

bool is_unicode_space(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
           c == 0x3000;
}

// Decodes one UTF-8 sequence of 1 to 3 bytes (every white space character
// fits in 3); anything else counts as not a space.
char32_t decode_at(std::string_view s, std::size_t i, std::size_t& len) {
    const auto b0 = static_cast<unsigned char>(s[i]);
    if (b0 < 0x80) {
        len = 1;
        return b0;
    }
    auto cont = [&](std::size_t k) {
        return i + k < s.size() && (static_cast<unsigned char>(s[i + k]) & 0xC0) == 0x80;
    };
    auto cb = [&](std::size_t k) { return static_cast<char32_t>(static_cast<unsigned char>(s[i + k]) & 0x3F); };
    if ((b0 & 0xE0) == 0xC0 && cont(1)) {
        len = 2;
        return (static_cast<char32_t>(b0 & 0x1F) << 6) | cb(1);
    }
    if ((b0 & 0xF0) == 0xE0 && cont(1) && cont(2)) {
        len = 3;
        return (static_cast<char32_t>(b0 & 0x0F) << 12) | (cb(1) << 6) | cb(2);
    }
    len = 1;
    return 0xFFFD;
}

}  // namespace

std::string_view trim_unicode_space(std::string_view text) {
    std::size_t begin = 0;
    while (begin < text.size()) {
        std::size_t len = 1;
        if (!is_unicode_space(decode_at(text, begin, len))) break;
        begin += len;
    }
    std::size_t end = text.size();
    while (end > begin) {
        // Step back to the start of the last character.
        std::size_t start = end - 1;
        while (start > begin && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80 && end - start < 3)
            --start;
        std::size_t len = 1;
        const char32_t c = decode_at(text, start, len);
        if (start + len != end || !is_unicode_space(c)) break;
        end = start;
    }
    return text.substr(begin, end - begin);
}

std::optional<double> parse_decimal_number(std::string_view text) {
    std::string_view body = text;
    bool negative = false;
    if (!body.empty() && (body[0] == '+' || body[0] == '-')) {
        negative = body[0] == '-';
        body.remove_prefix(1);
    }
    if (equals_ignoring_case(body, "inf") || equals_ignoring_case(body, "infinity"))
        return negative ? -std::numeric_limits<double>::infinity() : std::numeric_limits<double>::infinity();
    if (equals_ignoring_case(body, "nan")) return std::numeric_limits<double>::quiet_NaN();

    // Validate the plain decimal form before handing it to from_chars,
    // which has a grammar of its own.
    std::size_t i = 0, int_digits = 0, frac_digits = 0;
    while (i < body.size() && is_digit(body[i])) ++i, ++int_digits;
    if (i < body.size() && body[i] == '.') {
        ++i;
        while (i < body.size() && is_digit(body[i])) ++i, ++frac_digits;
    }
    if (int_digits + frac_digits == 0) return std::nullopt;
    if (i < body.size() && (body[i] == 'e' || body[i] == 'E')) {
        ++i;
        if (i < body.size() && (body[i] == '+' || body[i] == '-')) ++i;
        std::size_t exp_digits = 0;
        while (i < body.size() && is_digit(body[i])) ++i, ++exp_digits;
        if (exp_digits == 0) return std::nullopt;
    }
    if (i != body.size()) return std::nullopt;

    double value = 0.0;
    const auto res = std::from_chars(body.data(), body.data() + body.size(), value, std::chars_format::general);
    if (res.ec == std::errc::result_out_of_range) {
        // from_chars leaves the value alone past the range; the C library
        // rounds to infinity or toward zero as a parser should.
        static const locale_t c_locale = newlocale(LC_ALL_MASK, "C", locale_t{});
        const std::string copy(body);
        value = c_locale ? strtod_l(copy.c_str(), nullptr, c_locale) : 0.0;
    } else if (res.ec != std::errc() || res.ptr != body.data() + body.size()) {
        return std::nullopt;
    }
    return negative ? -value : value;
}

std::uint64_t khz_to_hz(double khz) {
    const double hz = khz * 1000.0;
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

EibiList search_eibi(const std::string& query, std::uint64_t current_hz) {
    auto db = open_database();
    if (!db) return {};
    if (trim_unicode_space(query).empty()) return run_window(*db, kSearchWindow, window_around(current_hz, 100000));
    if (auto khz = parse_decimal_number(query))
        return run_window(*db, kSearchWindow, window_around(khz_to_hz(*khz), 10000));
    auto stmt = db->prepare(kSearchName);
    if (!stmt) return {};
    if (stmt->bind_text(1, "%" + query + "%")) return {};
    return read_rows(*stmt);
}

EibiList eibi_near_frequency(std::uint64_t current_hz) {
    auto db = open_database();
    if (!db) return {};
    return run_window(*db, kNearWindow, window_around(current_hz, 2000));
}

}  // namespace quorvan
