#pragma once
// What the main bar shows and what its clicks do, apart from the drawing.
#include <functional>
#include <optional>
#include <string>

#include "gui/app/app.hpp"
#include "gui/app/settings/app_saver.hpp"
#include "gui/view/widgets.hpp"
#include "platform/clock.hpp"

namespace quorvan {

// The power-off wait before the local link is ended.
inline constexpr platform::Duration kPowerOffDisconnectDelay = std::chrono::milliseconds(300);

// "Icom IC-7300", ...
std::string radio_display_name(RadioModel model);

struct StatusLine {
    std::string text;
    Rgb colour;
    bool small = false;  // a long text, drawn smaller on as many lines as it needs
    friend bool operator==(const StatusLine&, const StatusLine&) = default;
};
// The link status line of the bar. `local_address` is asked only in the
// server mode. While no link runs, the status text (what the last link said as
// it ended, or the station-file warning) takes the place of the OFFLINE text.
StatusLine status_line(const App& app, const std::function<std::string()>& local_address);

// connect and disconnect as the bar calls them; tests pass their own.
using ConnectAction = std::function<std::optional<std::string>(App&)>;
using DisconnectAction = std::function<void(App&)>;

// The menu toggle: hiding the menu forgets its window and saves; showing it saves nothing.
void toggle_menu_window(App& app, const AppSaver& save);

// The connect button; a failure goes to standard error as "Erreur : ...".
void click_connect(App& app, const ConnectAction& connect);
// The power-on button while no link runs: two reconnection attempts, then
// connect and, once connected, SetPower on.
void click_power_on_unlinked(App& app, const ConnectAction& connect);
// The power-on button of a running link whose radio has not answered.
void click_power_on_linked(App& app);
// The power-off button: SetPower off and, in the local mode, the link ends
// 300 ms later (the GUI waits on `clock`).
void click_power_off(App& app, platform::Clock& clock, const DisconnectAction& disconnect);

// The power-on button of the unlinked bar takes clicks except in the client mode.
bool power_on_enabled(const App& app);

// Panic button fill: pressed in the frame of its click, lighter under the pointer.
Rgb panic_fill(bool clicked, bool hovered);

}  // namespace quorvan
