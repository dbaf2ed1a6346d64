#pragma once
// The memory manager's rules without a window: the edit form's frequency
// grammar, validity and buttons, a row's modify and delete, and what the list
// shows. Each write goes straight to "memories.db" and reloads memory_list.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "gui/app/app.hpp"

namespace quorvan {

// The category quick tags: translation key and the category text it sets.
struct CategoryTag {
    const char* key;
    const char* category;
};
extern const CategoryTag kCategoryTags[4];

// MHz as typed, "," read as "."; strictly a decimal number (sign, digits with
// an optional point, exponent) or inf / infinity / nan: no spaces, no grouping.
std::optional<double> parse_form_frequency(std::string_view text);
// MHz to the nearest Hz; none for a negative, not-a-number or infinite value
// or one beyond a signed 64-bit integer of Hz.
std::optional<std::int64_t> form_frequency_hz(double mhz);
// At least one character that is not white space (Unicode's list).
bool has_visible_character(std::string_view text);
// Frequency in Hz, category and name all usable.
bool memory_form_valid(const App& app);

// The form's buttons. Save and Add reload memory_list whatever happens; on
// success they empty the name and frequency (Save also leaves modify mode),
// on failure every field stays so the typed memory is not lost.
bool save_memory_form(App& app);
bool add_memory_form(App& app);
// The App's current frequency and radio settings into the form.
void capture_memory_form(App& app);
void cancel_memory_form(App& app);

// A row's buttons: modify loads the memory into the form; delete removes it,
// reloads the list and, when it was the memory being modified, returns the
// form to add mode with its texts kept.
void modify_memory(App& app, const MemoryEntry& m);
void delete_memory_entry(App& app, std::int32_t id);

// The list (its categories: memory_categories): one category's rows in list
// order; a row is tuned within 1000 Hz of the frequency.
MemoryList memories_of_category(const MemoryList& list, std::string_view category);
bool memory_is_tuned(std::uint64_t memory_hz, std::uint64_t frequency);
// "014.074 MHz", "1296.000 MHz".
std::string memory_row_frequency_text(std::uint64_t hz);
// "[USB / FIL1 / AMP0]", "[USB-D / FIL1 / AMP0]".
std::string memory_row_settings_text(const MemoryEntry& m);

}  // namespace quorvan
