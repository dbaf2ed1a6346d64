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

}  // namespace quorvan
