#pragma once
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace quorvan {

struct App;

using SettingsRowsWriter =
    std::function<std::optional<std::string>(const std::vector<std::pair<std::string, std::string>>&)>;

// Writes the 213 settings rows in one transaction (only those that changed
// reach the disk), then the waterfall history. A failed settings write is
// reported on standard error and leaves the history file as it was, so the
// file never runs ahead of its width row.
void save_settings(const App& app);
void save_settings(const App& app, const SettingsRowsWriter& write_rows);

// The persisted values as the loop last saw them. A pass that changed one
// (a tuning, a band, a radio report) writes the rows that changed, so a
// value on screen is kept even when the program is killed before its close.
class SettingsFollower {
public:
    // The first call only notes the rows: the App was just read from them.
    void save_changed(const App& app);
    void save_changed(const App& app, const SettingsRowsWriter& write_rows);

private:
    std::vector<std::pair<std::string, std::string>> last_;
};

}  // namespace quorvan
