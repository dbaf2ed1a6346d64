#pragma once
// The communication settings window.
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "database/settings_store.hpp"
#include "gui/app/app.hpp"
#include "gui/app/settings/app_saver.hpp"
#include "gui/view_layout/theme.hpp"
#include "platform/gui/context.hpp"

namespace quorvan {

// What the window reaches beyond the App; tests count the calls instead.
struct ConfigServices {
    AppSaver save;
    std::function<SettingsMap()> load_settings;
    std::function<std::optional<std::string>(const std::vector<std::pair<std::string, std::string>>&)>
        write_settings_rows;
    // None when the listing failed.
    std::function<std::optional<std::vector<std::string>>()> list_serial_ports;
    std::function<void(App&)> disconnect;
};
const ConfigServices& default_config_services();

// Called by the window's shell once per frame of the window.
void draw_config_window(App& app, platform::gui::GuiContext& ctx);

// Text on a button must stand out from it at least this much.
inline constexpr double kReadableContrast = 4.5;
// The contrast of two colours (1 to 21, WCAG 2).
double contrast_ratio(Rgba a, Rgba b);
// The disconnect button's text: readable on its button in `theme`.
Rgba disconnect_text_colour(Theme theme);
void draw_config_window(App& app, const ConfigServices& services);

}  // namespace quorvan
