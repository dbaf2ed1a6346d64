#pragma once
// Every persisted setting as one row: its key, how a stored text is read into
// the App and how the App's value is written back, in the order of saving.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "database/settings_store.hpp"

namespace quorvan {

struct App;

// Read rules of the stored texts.
std::optional<std::uint8_t> parse_u8(std::string_view s);
std::optional<std::uint16_t> parse_u16(std::string_view s);
std::optional<std::uint32_t> parse_u32(std::string_view s);
std::optional<std::uint64_t> parse_u64(std::string_view s);
std::optional<float> parse_f32(std::string_view s);
inline bool parse_bool(std::string_view s) { return s == "1"; }

// Shortest text that reads back to the same float, plain notation, no ".0";
// "NaN", "inf", "-inf" for the special values.
std::string format_f32(float v);
inline std::string format_bool(bool b) { return b ? "1" : "0"; }

struct SettingKey {
    std::string key;
    // `stored` is null when the key is absent; `all` holds every row (a few
    // defaults depend on another stored key).
    std::function<void(App& app, const std::string* stored, const SettingsMap& all)> read;
    std::function<std::string(const App& app)> write;
};

// The 213 rows in the order save_settings writes them.
const std::vector<SettingKey>& settings_keys();

// Every key read into the App (active_language is left to start-up).
void read_settings_keys(App& app, const SettingsMap& stored);
// The 213 (key, text) rows of the App.
std::vector<std::pair<std::string, std::string>> settings_rows(const App& app);

}  // namespace quorvan
