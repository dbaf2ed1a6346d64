/*
 * Answers the questions the bands window asks about frequencies, schedules and searches, without
 * drawing anything. A fixed table of buttons is cut into rows, and one rule hides the row a radio
 * can't reach; the in-band test goes through that same rule, so the tab's marker agrees with the
 * buttons on show. The rest turns times, names and frequencies into widths, matches and text.
 * Nothing is kept between calls.
 */
#include "gui/view/band_table.hpp"

#include <algorithm>
#include <cstdio>

#include "platform/text.hpp"

namespace quorvan {

namespace {

using M = OperatingMode;

// Rows are cut from this list by position, so adding, removing or moving an entry means adjusting
// kRowStart and the widths chosen in draw_bands_page. Edges may touch: 3,500,000 Hz belongs to
// both 80m and 88m, and both buttons light up.
constexpr std::array<BandButton, 18> kBands{{
    {"160m", 1'800'000, 2'000'000, 1'840'000, M::Lsb},
    {"80m", 3'500'000, 3'800'000, 3'650'000, M::Lsb},
    {"40m", 7'000'000, 7'200'000, 7'100'000, M::Lsb},
    {"30m", 10'100'000, 10'150'000, 10'100'000, M::Cw},
    {"20m", 14'000'000, 14'350'000, 14'200'000, M::Usb},
    {"17m", 18'068'000, 18'168'000, 18'100'000, M::Usb},
    {"15m", 21'000'000, 21'450'000, 21'200'000, M::Usb},
    {"12m", 24'890'000, 24'990'000, 24'900'000, M::Usb},
    {"10m", 28'000'000, 29'700'000, 28'500'000, M::Usb},
    {"6m", 50'000'000, 52'000'000, 50'100'000, M::Usb},
    {"2m VHF", 144'000'000, 146'000'000, 145'500'000, M::Fm},
    {"70cm UHF", 430'000'000, 440'000'000, 433'500'000, M::Fm},
    {"23cm SHF", 1'240'000'000, 1'300'000'000, 1'296'000'000, M::Fm},
    {"CB C19", 26'960'000, 27'410'000, 27'185'000, M::Am},
    {"SSTV", 27'650'000, 27'750'000, 27'700'000, M::Usb},
    {"11m DX", 27'553'000, 27'557'000, 27'555'000, M::Usb},
    {"45m", 6'500'000, 6'700'000, 6'660'000, M::Lsb},
    {"88m", 3'200'000, 3'500'000, 3'420'000, M::Lsb},
}};
// Where each row starts in kBands; the last entry is the end.
constexpr std::array<std::size_t, kBandRowCount + 1> kRowStart{0, 5, 10, 13, 16, 18};

constexpr std::uint64_t kVhfTopHz = 1'300'000'000;
constexpr std::uint64_t kProbableWindowHz = 2000;
constexpr const char* kSearchAddress = "https://www.google.com/search?q=";

// Larger minus smaller, because an unsigned difference below zero would wrap to a huge value.
std::uint64_t distance(std::uint64_t a, std::uint64_t b) { return a > b ? a - b : b - a; }

// A part of the time text: digits after an optional "+", else 0.
std::uint32_t time_part(std::string_view part) {
    return platform::parse_unsigned_decimal<std::uint32_t>(part, platform::LeadingPlus::Allowed).value_or(0);
}

}  // namespace

std::span<const BandButton> band_row(std::size_t row) {
    if (row >= kBandRowCount) return {};
    // Neighbouring starts give the length: row 2 runs from 10 to 13, three buttons. The view
    // points into the static table.
    return std::span(kBands).subspan(kRowStart[row], kRowStart[row + 1] - kRowStart[row]);
}

bool band_row_shown(std::size_t row, RadioModel model) {
    // The radios that tune up to 1.3 GHz have the VHF/UHF/SHF row.
    return row != kVhfRow || radio_traits(model).top_frequency_hz >= kVhfTopHz;
}

bool band_selected(const BandButton& band, std::uint64_t hz) { return band.low_hz <= hz && hz <= band.high_hz; }

bool frequency_in_band_table(std::uint64_t hz, RadioModel model) {
    for (std::size_t row = 0; row < kBandRowCount; ++row) {
        if (!band_row_shown(row, model)) continue;
        for (const BandButton& b : band_row(row))
            if (band_selected(b, hz)) return true;
    }
    return false;
}

std::string bands_tab_caption(std::string_view tab_text, std::uint64_t hz, RadioModel model) {
    std::string caption(tab_text);
    caption += ' ';
    if (frequency_in_band_table(hz, model)) caption += "★";
    return caption;
}

// The subtracted 24, 12 and 6 points are the four, two and one gaps of 6 points that
// draw_bands_page sets between buttons. At w = 324 the widths are 59, 102.5 and 157.5; the floor
// of 10 keeps a very narrow page from giving zero or negative widths.
BandWidths band_button_widths(float w) {
    return {std::max((w - 24.0f) / 5.0f - 1.0f, 10.0f), std::max((w - 12.0f) / 3.0f - 1.5f, 10.0f),
            std::max((w - 6.0f) * 0.5f - 1.5f, 10.0f)};
}

std::string encode_search_query(std::string_view text) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    for (const char ch : text) {
        // Through unsigned char, since a plain char may be negative and its shift would index
        // before kHex. The two bytes of "é" become %C3%A9.
        const auto c = static_cast<unsigned char>(ch);
        const bool kept = (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '-' ||
                          c == '.' || c == '_' || c == '~';
        if (kept) {
            out += ch;
        } else if (c == ' ') {
            out += '+';
        } else {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 0x0F];
        }
    }
    return out;
}

std::string station_search_url(std::string_view name, std::uint64_t hz) {
    std::string query(name);
    query += ' ';
    query += std::to_string(hz / 1000);
    query += " kHz";
    return kSearchAddress + encode_search_query(query);
}

UtcHourMinute utc_hour_minute(std::int64_t unix_seconds) {
    const std::int64_t s = std::max<std::int64_t>(unix_seconds, 0);
    return {static_cast<int>((s / 3600) % 24), static_cast<int>((s / 60) % 60)};
}

bool station_on_air(std::string_view time, UtcHourMinute now) {
    const std::size_t dash = time.find('-');
    if (dash == std::string_view::npos || time.find('-', dash + 1) != std::string_view::npos) return false;
    const std::uint32_t start = time_part(time.substr(0, dash));
    const std::uint32_t end = time_part(time.substr(dash + 1));
    // Puts the clock in the schedule's own HHMM form, so 21:30 compares as 2130.
    const auto t = static_cast<std::uint32_t>(now.hour * 100 + now.minute);
    if (start <= end) return start <= t && t <= end;
    // A start after the end means the range crosses midnight: 2200-0200 holds 2330 and 0115 but
    // not 1200.
    return t >= start || t <= end;
}

// The pointers lead into `memories` and hold only until that list changes.
std::vector<const MemoryEntry*> probable_memories(const MemoryList& memories, std::uint64_t hz) {
    std::vector<const MemoryEntry*> out;
    for (const MemoryEntry& m : memories)
        if (distance(m.frequency, hz) <= kProbableWindowHz) out.push_back(&m);
    return out;
}

std::string format_mhz_short(std::uint64_t hz) {
    char buf[48];
    std::snprintf(buf, sizeof buf, "%06.3f", static_cast<double>(hz) / 1e6);
    return buf;
}

}  // namespace quorvan
