#pragma once
// The bands page's table and the rules of the bands window that need no
// window: which buttons light up, the button widths, the probable stations,
// whether a schedule entry is on the air and the web-search address.
#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "comm/radio_types.hpp"
#include "database/eibi_search.hpp"
#include "database/memories.hpp"

namespace quorvan {

struct BandButton {
    const char* label;
    std::uint64_t low_hz;   // inclusive
    std::uint64_t high_hz;  // inclusive
    std::uint64_t tune_hz;
    OperatingMode mode;
};

inline constexpr std::size_t kBandRowCount = 5;
// Row 3 (index 2) only for the radios that reach 1.3 GHz.
inline constexpr std::size_t kVhfRow = 2;

// The 18 entries, row by row.
std::span<const BandButton> band_row(std::size_t row);
bool band_row_shown(std::size_t row, RadioModel model);

bool band_selected(const BandButton& band, std::uint64_t hz);
// Whether a shown row holds the frequency (the bands tab's "★").
bool frequency_in_band_table(std::uint64_t hz, RadioModel model);

// The bands tab caption: the tab's text, a space and "★" in a band.
std::string bands_tab_caption(std::string_view tab_text, std::uint64_t hz, RadioModel model);

// Button widths of a page `page_width` wide: five, three and two a row.
struct BandWidths {
    float w5, w3, w2;
};
BandWidths band_button_widths(float page_width);

// UTF-8 bytes as a search engine's query: letters, digits and "-._~" kept,
// space "+", every other byte "%XX".
std::string encode_search_query(std::string_view text);
// The web search for a station: "{name} {kHz} kHz" on the built-in engine.
std::string station_search_url(std::string_view name, std::uint64_t hz);

struct UtcHourMinute {
    int hour = 0, minute = 0;
};
// Seconds since 1970 (0 before) as the hour and minute of the day.
UtcHourMinute utc_hour_minute(std::int64_t unix_seconds);

// "HHMM-HHMM" against the time of day; a range may run across midnight.
bool station_on_air(std::string_view time, UtcHourMinute now);

// The memories within 2000 Hz of the frequency, in list order.
std::vector<const MemoryEntry*> probable_memories(const MemoryList& memories, std::uint64_t hz);

// "{:06.3}" of the frequency in MHz: 7,100,000 Hz reads 07.100.
std::string format_mhz_short(std::uint64_t hz);

}  // namespace quorvan
