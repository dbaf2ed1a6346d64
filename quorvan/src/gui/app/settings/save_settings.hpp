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

// Writes the 213 settings rows in one transaction, then the waterfall
// history. A failed settings write is reported on standard error and leaves
// the history file as it was, so the file never runs ahead of its width row.
void save_settings(const App& app);
void save_settings(const App& app, const SettingsRowsWriter& write_rows);

}  // namespace quorvan
