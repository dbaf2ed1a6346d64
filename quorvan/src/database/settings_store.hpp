#pragma once
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "database/sqlite_db.hpp"

namespace quorvan {

// Every row of the settings table, key to value text.
using SettingsMap = std::map<std::string, std::string>;

// Empty on any failure.
SettingsMap load_settings();
// The same rows, or the database's error.
DbResult<SettingsMap> read_settings_rows();
// All rows in one transaction, those already holding their value skipped;
// the first error's text, or nullopt on success.
std::optional<std::string> write_settings_rows(const std::vector<std::pair<std::string, std::string>>& rows);

}  // namespace quorvan
