// The main bar: its status line in every mode and state, what its buttons do
// to the App, and a headless click on the connect button at the bar's right end.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "gui/app/link_ops.hpp"
#include "command_tap.hpp"
#include "console_tap.hpp"
#include "gui/view/top_bar_logic.hpp"
#include "gui/view_layout/contents_top_bar.hpp"
#include "platform/gui/fake_context.hpp"

namespace quorvan {
namespace {

using namespace std::chrono_literals;
using Tag = RadioCommand::Tag;

// Translates only the two words that the Local status lines contain; the Server and Client lines
// in the table are fixed text.
LanguageConfig french() {
    LanguageConfig c;
    c.translations["fr"]["status_connected"] = "Connecté";
    c.translations["fr"]["status_disconnected"] = "Déconnecté";
    return c;
}

// The table crosses the three modes with the link states. Green means a link with an answering
// radio, orange a link without an answer, and grey no link at all, whatever `answered` says.
TEST(TopBar, StatusLineInEveryModeAndState) {
    constexpr Rgb green{0, 255, 0}, orange{255, 145, 0}, grey{220, 220, 220};
    struct Case {
        ConnectionMode mode;
        bool running, answered;
        const char* text;
        Rgb colour;
    };
    const Case cases[] = {
        {ConnectionMode::Local, true, true, "ONLINE (Icom IC-705 : /dev/ttyUSB1 @ 19200 bauds)", green},
        {ConnectionMode::Local, true, false, "ONLINE (/dev/ttyUSB1 Connecté - Radio OFF)", orange},
        {ConnectionMode::Local, false, false, "OFFLINE (Déconnecté /dev/ttyUSB1)", grey},
        // A stale answered flag without a link is still no link.
        {ConnectionMode::Local, false, true, "OFFLINE (Déconnecté /dev/ttyUSB1)", grey},
        {ConnectionMode::Server, true, true, "ONLINE (Server TCP : 192.0.2.7:50123)", green},
        {ConnectionMode::Server, true, false, "ONLINE (Server TCP : 192.0.2.7:50123 - Radio OFF)", orange},
        {ConnectionMode::Server, false, false, "OFFLINE (Server TCP 192.0.2.7:50123)", grey},
        {ConnectionMode::Client, true, true, "ONLINE (Remote TCP : 10.1.2.3:50123)", green},
        {ConnectionMode::Client, true, false, "WAITING... (Remote TCP : 10.1.2.3:50123)", orange},
        {ConnectionMode::Client, false, false, "OFFLINE (TCP 10.1.2.3:50123)", grey},
    };
    for (const Case& c : cases) {
        App app;
        app.language = french();
        app.selected_radio = RadioModel::Ic705;
        app.port_name = "/dev/ttyUSB1";
        app.baud_rate = 19200;
        app.network_client_ip = "10.1.2.3";
        app.network_server_port = 50123;
        app.connection_mode = c.mode;
        app.link_running = c.running;
        app.radio_answered = c.answered;
        // Counts the calls for the local address. Server mode must ask exactly once for each line,
        // and the other modes must not ask, since their text does not show it.
        int asked = 0;
        const StatusLine line = status_line(app, [&] {
            ++asked;
            return std::string("192.0.2.7");
        });
        EXPECT_EQ(line.text, c.text);
        EXPECT_EQ(line.colour, c.colour) << c.text;
        EXPECT_EQ(asked, c.mode == ConnectionMode::Server ? 1 : 0) << c.text;
    }
}

TEST(TopBar, DisplayNamesOfTheRadios) {
    EXPECT_EQ(radio_display_name(RadioModel::Ic7300), "Icom IC-7300");
    EXPECT_EQ(radio_display_name(RadioModel::Ic705), "Icom IC-705");
    EXPECT_EQ(radio_display_name(RadioModel::Ic9700), "Icom IC-9700");
    EXPECT_EQ(radio_display_name(RadioModel::Ic7100), "Icom IC-7100");
    EXPECT_EQ(radio_display_name(RadioModel::Ic7610), "Icom IC-7610");
}

// A link stand-in: connect hands the App a command channel the test reads.
struct FakeOps {
    // When set, connect() returns it and leaves the App untouched, as after a failed connection.
    std::optional<std::string> error;
    int connects = 0, disconnects = 0;
    // Times on the fake clock, from which a test can work out how long the code waited before
    // disconnecting.
    std::vector<platform::SteadyTime> disconnected_at;
    testsupport::CommandTap commands;
    platform::FakeClock clock;

    // The returned action keeps a pointer to this object and counts into it, so the FakeOps must
    // outlive each action made from it.
    ConnectAction connect() {
        return [this](App& app) -> std::optional<std::string> {
            ++connects;
            if (error) return error;
            commands.attach_sender(app);
            app.link_running = true;
            // A new link starts without an answer from the radio, so success here means running
            // and not yet answered.
            app.radio_answered = false;
            return std::nullopt;
        };
    }
    DisconnectAction disconnect() {
        return [this](App& app) {
            ++disconnects;
            disconnected_at.push_back(clock.now());
            app.link_running = app.radio_answered = false;
            // Dropping the sender leaves the App without a command channel, the same state as
            // before any connect.
            app.command_sender.reset();
        };
    }
    // Puts the App directly into a running link without raising `connects`, for tests that begin
    // after the connection.
    void linked(App& app, bool answered) {
        commands.attach_sender(app);
        app.link_running = true;
        app.radio_answered = answered;
    }
    std::vector<RadioCommand> sent() {
        return commands.sent();
    }
};

const RadioCommand kPowerOn = RadioCommand::with_switch(Tag::SetPower, true);
const RadioCommand kPowerOff = RadioCommand::with_switch(Tag::SetPower, false);

// Both buttons connect exactly once. Powering on also sets the reconnect attempts to 2 and sends
// the power command, but the command goes out only if the connect succeeded, while the attempts
// stay at 2 even after a failure.
TEST(TopBar, ConnectAndPowerOnWhileNoLinkRuns) {
    struct Case {
        const char* name;
        bool power_on;
        std::optional<std::string> error;
        std::vector<RadioCommand> sent;
        std::uint64_t attempts;
        std::string err;
    };
    const Case cases[] = {
        {"connect", false, std::nullopt, {}, 0, ""},
        {"connect fails", false, "port occupé", {}, 0, "Erreur : port occupé\n"},
        {"power on", true, std::nullopt, {kPowerOn}, 2, ""},
        {"power on, connect fails", true, "port occupé", {}, 2, "Erreur : port occupé\n"},
    };
    for (const Case& c : cases) {
        App app;
        FakeOps ops;
        ops.error = c.error;
        testsupport::ConsoleTap console(false);
        if (c.power_on)
            click_power_on_unlinked(app, ops.connect());
        else
            click_connect(app, ops.connect());
        EXPECT_EQ(console.err(), c.err) << c.name;
        EXPECT_EQ(ops.connects, 1) << c.name;
        // An empty `error` means that the connect succeeded, so its negation is the expected link
        // state.
        EXPECT_EQ(app.link_running, !c.error) << c.name;
        EXPECT_EQ(ops.sent(), c.sent) << c.name;
        EXPECT_EQ(app.reconnect_attempts, c.attempts) << c.name;
    }
}

// Powering off sends the same command in each mode, but only Local then ends the link. The delay
// in between is measured on the fake clock: 300 ms from click to disconnect in Local mode, none in
// the network modes.
TEST(TopBar, PowerButtonsOfARunningLink) {
    struct Case {
        ConnectionMode mode;
        bool disconnects;
    };
    for (const Case& c : {Case{ConnectionMode::Local, true}, Case{ConnectionMode::Server, false},
                          Case{ConnectionMode::Client, false}}) {
        App app;
        app.connection_mode = c.mode;
        FakeOps ops;
        ops.linked(app, true);
        const auto clicked_at = ops.clock.now();
        click_power_off(app, ops.clock, ops.disconnect());
        EXPECT_EQ(ops.sent(), std::vector<RadioCommand>{kPowerOff});
        // An ASSERT, because the Local branch below reads the first entry of `disconnected_at`,
        // which would not exist without a disconnect.
        ASSERT_EQ(ops.disconnects, c.disconnects ? 1 : 0);
        if (c.disconnects)
            EXPECT_EQ(ops.disconnected_at[0] - clicked_at, platform::Duration(300ms));
        else
            EXPECT_EQ(ops.clock.now(), clicked_at) << "the network modes keep the link without waiting";
        EXPECT_EQ(app.link_running, !c.disconnects);
    }

    // With a link already running, powering on has nothing to connect: it only sets the attempts
    // to 2 and sends the command.
    App app;
    FakeOps ops;
    ops.linked(app, false);
    click_power_on_linked(app);
    EXPECT_EQ(app.reconnect_attempts, 2u);
    EXPECT_EQ(ops.sent(), std::vector<RadioCommand>{kPowerOn});
    EXPECT_TRUE(app.link_running);

    // No sender: the command is dropped and nothing breaks.
    App unlinked;
    click_power_on_linked(unlinked);
    EXPECT_EQ(unlinked.reconnect_attempts, 2u);
}

TEST(TopBar, MenuToggleSavesOnlyWhenItCloses) {
    App app;
    // All windows start as open, so the loop at the end can tell that closing the menu clears the
    // menu's own entry and no other.
    app.window_open.fill(true);
    int saves = 0;
    const AppSaver save = [&](const App&) { ++saves; };
    toggle_menu_window(app, save);
    EXPECT_TRUE(app.show_menu_window);
    // Opening must not save; the single save is made by the second toggle, which closes the menu.
    EXPECT_EQ(saves, 0);
    toggle_menu_window(app, save);
    EXPECT_FALSE(app.show_menu_window);
    EXPECT_EQ(saves, 1);
    for (std::size_t w = 0; w < kGeometryWindowCount; ++w)
        EXPECT_EQ(app.window_open[w], w != static_cast<std::size_t>(FloatingWindow::Menu)) << w;
}

// The first flag outweighs the second: with it set, the colour is the same whatever the second
// says. The second flag matters only when the first is clear.
TEST(TopBar, PanicFill) {
    EXPECT_EQ(panic_fill(true, true), (Rgb{154, 21, 21}));
    EXPECT_EQ(panic_fill(true, false), (Rgb{154, 21, 21}));
    EXPECT_EQ(panic_fill(false, true), (Rgb{211, 47, 47}));
    EXPECT_EQ(panic_fill(false, false), (Rgb{183, 28, 28}));
    EXPECT_TRUE(power_on_enabled(App{}));
    App client;
    client.connection_mode = ConnectionMode::Client;
    EXPECT_FALSE(power_on_enabled(client));
}

// The bar as the main window has it: 900 x 45 with an 8-point margin.
class TopBarFrames : public ::testing::Test {
protected:
    // The context has to exist before a frame can be drawn, and `imgui_` is the first member, so
    // it is built before the others and destroyed after them. Likewise `ops_` precedes `actions_`,
    // whose callbacks and clock pointer refer to it.
    TopBarFrames() : imgui_({900, 45}) {
        actions_.connect = ops_.connect();
        actions_.disconnect = ops_.disconnect();
        actions_.reset_layout = [this](App&) { ++resets_; };
        actions_.save = [](const App&) {};
        actions_.local_address = [] { return std::string("127.0.0.1"); };
        actions_.clock = &ops_.clock;
    }
    void frame() {
        imgui_.new_frame();
        ImGui::SetNextWindowPos({0, 0});
        ImGui::SetNextWindowSize({900, 45});
        // Begin() takes the padding from the style at the moment it is called. The value is
        // therefore pushed just before and popped right after, and the bar's own contents are
        // drawn with the unchanged style.
        ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, {8, 8});
        ImGui::Begin("bar", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove);
        ImGui::PopStyleVar();
        draw_top_bar(app_, actions_);
        // Read straight after drawing, while the last thing the bar drew is still ImGui's last
        // item. That item is the link button, so its right edge shows whether the row fills the
        // bar.
        last_item_max_ = ImGui::GetItemRectMax();
        ImGui::End();
        imgui_.end_frame();
    }
    // Spreads a click over three frames: move, press, release. An ImGui button by default reacts
    // when the mouse is released over the item it was pressed on, so the pointer must be there
    // before the press, and the press must be seen in a frame before the release.
    void click(float x, float y) {
        ImGuiIO& io = ImGui::GetIO();
        io.AddMousePosEvent(x, y);
        frame();
        io.AddMouseButtonEvent(ImGuiMouseButton_Left, true);
        frame();
        io.AddMouseButtonEvent(ImGuiMouseButton_Left, false);
        frame();
    }
    platform::gui::HeadlessImGui imgui_;
    FakeOps ops_;
    TopBarActions actions_;
    App app_;
    int resets_ = 0;
    ImVec2 last_item_max_;
};

TEST_F(TopBarFrames, ConnectThenDisconnectAtTheRightEnd) {
    frame();
    // The bar is 900 wide with a margin of 8, so its right margin lies at 892.
    EXPECT_FLOAT_EQ(last_item_max_.x, 892.0f) << "the link button ends at the bar's right margin";
    // A few points inside the right end, in the middle of the 22-point row.
    click(885, 19);
    EXPECT_EQ(ops_.connects, 1);
    EXPECT_TRUE(app_.link_running);
    // The same spot now disconnects: the button's action follows the link state that the first
    // click changed.
    click(885, 19);
    EXPECT_EQ(ops_.disconnects, 1);
    EXPECT_FALSE(app_.link_running);
    EXPECT_EQ(resets_, 0);
}

// Left to right at the end of the row: power, separator, panic, separator,
// link button; a separator is 1 point wide with item spacing on both sides.
TEST_F(TopBarFrames, PowerOnAndPanicClicks) {
    frame();
    // CalcTextSize and GetStyle work on the current context, so the fixture's own is selected
    // before measuring outside a frame.
    ImGui::SetCurrentContext(imgui_.context());
    const ImGuiStyle& style = ImGui::GetStyle();
    // The App here has no translations, so the button shows the bare key with a space on each
    // side. Its width is that text plus the frame padding left and right.
    const float link_width = ImGui::CalcTextSize(" btn_connect ").x + 2 * style.FramePadding.x;
    // With an item spacing of 8, for example, this is 1 + 2 * 8 = 17 points.
    const float separator = 1 + 2 * style.ItemSpacing.x;
    const float panic_right = 892 - link_width - separator;
    // Goes left from the panic button's right edge: past its 90 points, past a separator, then
    // half of the power button's 85. These widths have to match those in the bar's drawing code,
    // or the clicks miss.
    const float power_middle = panic_right - 90 - separator - 85.0f / 2;

    app_.connection_mode = ConnectionMode::Client;
    click(power_middle, 19);
    EXPECT_EQ(ops_.connects, 0) << "no power-on through a remote link";
    // The attempts stay at 0 as well, so the click did not reach the power-on action at all.
    EXPECT_EQ(app_.reconnect_attempts, 0u);

    app_.connection_mode = ConnectionMode::Local;
    click(power_middle, 19);
    EXPECT_EQ(ops_.connects, 1);
    EXPECT_EQ(app_.reconnect_attempts, 2u);
    EXPECT_EQ(ops_.sent(), std::vector<RadioCommand>{kPowerOn});

    // 45 is half the panic button's width, so the click lands in its middle. It must reset the
    // layout once and leave the connect count at 1.
    click(panic_right - 45, 19);
    EXPECT_EQ(resets_, 1);
    EXPECT_EQ(ops_.connects, 1);
}

TEST_F(TopBarFrames, DrawsEveryModeAndState) {
    for (ConnectionMode m : {ConnectionMode::Local, ConnectionMode::Server, ConnectionMode::Client})
        for (int state = 0; state < 3; ++state) {
            // The state number unfolds into two flags: 0 is no link, 1 a link without an answer, 2
            // a link with an answering radio. The impossible fourth combination, an answer without
            // a link, is not drawn.
            app_.connection_mode = m;
            app_.link_running = state > 0;
            app_.radio_answered = state > 1;
            frame();
            // The status text changes length between these cases, yet the link button has to end
            // at the same right margin.
            EXPECT_FLOAT_EQ(last_item_max_.x, 892.0f) << static_cast<int>(m) << " " << state;
        }
    // Nine frames without a click: drawing alone must neither connect nor disconnect.
    EXPECT_EQ(ops_.connects + ops_.disconnects, 0);
}

}  // namespace
}  // namespace quorvan
