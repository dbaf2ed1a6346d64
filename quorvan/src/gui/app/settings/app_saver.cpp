/*
 * Wraps save_settings in one shared AppSaver, built on the first call.
 */
#include "gui/app/settings/app_saver.hpp"

#include "gui/app/settings/save_settings.hpp"

namespace quorvan {

const AppSaver& default_app_saver() {
    static const AppSaver saver = [](const App& app) { save_settings(app); };
    return saver;
}

}  // namespace quorvan
