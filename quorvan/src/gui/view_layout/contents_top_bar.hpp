#pragma once
// The main bar's row, with the calls it makes behind seams so a headless
// frame can click it without a radio.
#include <functional>
#include <string>

#include "gui/app/app.hpp"
#include "gui/view/top_bar_logic.hpp"
#include "platform/clock.hpp"
#include "platform/gui/context.hpp"

namespace quorvan {

struct TopBarActions {
    ConnectAction connect;
    DisconnectAction disconnect;
    std::function<void(App&)> reset_layout;
    AppSaver save;
    std::function<std::string()> local_address;
    platform::Clock* clock = nullptr;
};
// The real operations, on this frame's context.
TopBarActions default_top_bar_actions(platform::gui::GuiContext& ctx);

void draw_top_bar(App& app, const TopBarActions& actions);

// What the bar shows of the App (its status with a stand-in for the local
// address, which is not looked up here): it is drawn again when this changes.
struct TopBarView {
    StatusLine status;
    bool led = false;
    bool linked = false;
    bool answered = false;
    bool menu_shown = false;
    bool power_on_enabled = false;
    Theme theme{};
    std::string language;
    friend bool operator==(const TopBarView&, const TopBarView&) = default;
};
TopBarView top_bar_view(const App& app);
// The right end of the row: power, panic and connect or disconnect, ending
// at the right edge of the content.
// `row_top` is the row's window y, where the bar's row began.
void draw_connect_buttons(App& app, const TopBarActions& actions, float row_top);

}  // namespace quorvan
