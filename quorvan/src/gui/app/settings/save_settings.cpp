/*
 * Writes the App's settings to the database, either all rows at once or, through SettingsFollower,
 * the rows that differ from the previous pass. The overloads without a writer pass in
 * write_settings_rows. A writer returns an error text on failure and nothing on success.
 */
#include "gui/app/settings/save_settings.hpp"

#include "database/settings_store.hpp"
#include "gui/app/app.hpp"
#include "gui/app/settings_keys.hpp"
#include "platform/console.hpp"

namespace quorvan {

void save_settings(const App& app) {
    save_settings(app, [](const std::vector<std::pair<std::string, std::string>>& rows) {
        return write_settings_rows(rows);
    });
}

void save_settings(const App& app, const SettingsRowsWriter& write_rows) {
    if (auto error = write_rows(settings_rows(app))) {
        platform::console_err("Échec de la sauvegarde des paramètres : " + *error + "\n");
        return;
    }
    write_waterfall_history(app.scope, kWaterfallHistoryFile);
}

void SettingsFollower::save_changed(const App& app) {
    save_changed(app, [](const std::vector<std::pair<std::string, std::string>>& rows) {
        return write_settings_rows(rows);
    });
}

void SettingsFollower::save_changed(const App& app, const SettingsRowsWriter& write_rows) {
    auto rows = settings_rows(app);
    // Empty means that no rows have been noted yet, since settings_rows gives at least one.
    if (last_.empty()) {
        last_ = std::move(rows);
        return;
    }
    std::vector<std::pair<std::string, std::string>> changed;
    // Rows are compared by position, which works because settings_rows lists the keys in the same
    // order on each call.
    for (std::size_t i = 0; i < rows.size(); ++i)
        if (i >= last_.size() || rows[i] != last_[i]) changed.push_back(rows[i]);
    if (!changed.empty()) {
        if (auto error = write_rows(changed))
            platform::console_err("Échec de la sauvegarde des paramètres : " + *error + "\n");
    }
    last_ = std::move(rows);
}

}  // namespace quorvan
