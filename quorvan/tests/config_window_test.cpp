// The communication settings window: its rules by table, then the window
// drawn in a bare ImGui context, clicked and typed into.
#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <optional>
#include <string>
#include <vector>

#include "gui/app/language.hpp"
#include "gui/dialogs/config_rules.hpp"
#include "gui/dialogs/config_window.hpp"
#include "bridge_starts.hpp"
#include "console_tap.hpp"
#include "gui/app/audio/audio_bridges.hpp"
#include "gui/app/frame_steps.hpp"
#include "headless_window.hpp"
#include "gui/app/stop_bridges.hpp"
#include "imgui_internal.h"
#include "platform/fake_audio_devices.hpp"

namespace quorvan {
namespace {

using Rows = std::vector<std::pair<std::string, std::string>>;

// The radio rows are expected locked for either of two reasons, a running link or Client mode.
// Unlinked Local leaves them open, unlinked Client locks them with `link` false, and linked Local
// locks them although its mode would not. The network rows follow the mode alone, so linking hides
// or adds none of them.
TEST(ConfigRules, WhatEachModeShowsAndLocks) {
    struct Case {
        bool link;
        ConnectionMode mode;
        bool network, address, allowed, radio_locked;
    };
    const Case cases[] = {
        {false, ConnectionMode::Local, false, false, false, false},
        {false, ConnectionMode::Server, true, false, true, false},
        {false, ConnectionMode::Client, true, true, false, true},
        {true, ConnectionMode::Local, false, false, false, true},
        {true, ConnectionMode::Client, true, true, false, true},
    };
    for (const Case& c : cases) {
        const ConfigLayout l = config_layout(c.link, c.mode);
        // Names the failing case in one number: the mode's value, plus 10 when linked, so the
        // linked and unlinked rows of one mode print differently.
        const int label = static_cast<int>(c.mode) + (c.link ? 10 : 0);
        EXPECT_EQ(l.locked, c.link) << label;
        EXPECT_EQ(l.network_group, c.network) << label;
        EXPECT_EQ(l.client_address, c.address) << label;
        EXPECT_EQ(l.allowed_clients, c.allowed) << label;
        EXPECT_EQ(l.radio_rows_locked, c.radio_locked) << label;
    }
}

// A port text may carry one leading plus and leading zeros, so "+50005" gives 50005 and "007"
// gives 7. Spaces, a second sign, an exponent, a bare plus and the empty text are refused. The
// range is that of 16 bits: 0 and 65535 pass, 65536 does not, and a number too long for any
// integer type is refused rather than wrapped.
TEST(ConfigRules, TcpPortTexts) {
    const std::pair<const char*, std::optional<std::uint16_t>> cases[] = {
        {"50005", 50005}, {"+50005", 50005}, {"0", 0},           {"65535", 65535},      {"007", 7},
        {"65536", {}},    {"-1", {}},        {"50 005", {}},     {"+", {}},             {"", {}},
        {" 50005", {}},   {"++5", {}},       {"5e3", {}},        {"99999999999999", {}},
    };
    for (const auto& [text, port] : cases) {
        EXPECT_EQ(parse_tcp_port_text(text), port) << '"' << text << '"';
        App app;
        // 1234 appears nowhere in the table, so finding it afterwards shows that a refused text
        // left the port alone, and not that it happened to parse to the same number.
        app.network_server_port = 1234;
        int saves = 0;
        // Committing returns whether the text was a port, and the save goes with it: "007" stores
        // 7 and saves once, "65536" stores nothing and saves nothing.
        EXPECT_EQ(commit_tcp_port_text(app, text, [&](const App&) { ++saves; }), port.has_value()) << text;
        EXPECT_EQ(app.network_server_port, port.value_or(1234)) << text;
        EXPECT_EQ(saves, port ? 1 : 0) << text;
    }
}

// Each pick function returns true and saves once when the value differs, and returns false without
// saving when it is the current one. The "same value" picks rely on the defaults of a fresh App:
// IC-7300, Local, "fr" and Standard.
TEST(ConfigRules, PicksChangeAndSaveOnlyOnARealChange) {
    int saves = 0;
    const AppSaver save = [&](const App&) { ++saves; };
    App app;
    app.baud_rate = 9600;
    EXPECT_FALSE(pick_radio_model(app, RadioModel::Ic7300, save));
    EXPECT_EQ(app.baud_rate, 9600u) << "the current model again changes nothing";
    // Each entry differs from the one before it, and the first from the IC-7300 the App starts on,
    // so all six picks are real changes. Keep that property when adding a model. The list ends on
    // the IC-7300 because the baud picks below start from its 115200.
    const std::pair<RadioModel, std::uint32_t> models[] = {{RadioModel::Ic7100, 19200},
                                                           {RadioModel::Ic705, 115200},
                                                           {RadioModel::Ic9700, 115200},
                                                           {RadioModel::Ic7610, 115200},
                                                           {RadioModel::Ic7100, 19200},
                                                           {RadioModel::Ic7300, 115200}};
    for (auto [model, baud] : models) {
        // Put back before every pick to a rate that no model in the table uses, so the rate
        // checked afterwards can only come from the pick itself.
        app.baud_rate = 38400;
        EXPECT_TRUE(pick_radio_model(app, model, save));
        EXPECT_EQ(app.selected_radio, model);
        EXPECT_EQ(app.baud_rate, baud) << radio_traits(model).name;
    }
    // One save for each of the six models; the refused pick of the current model at the top added
    // none.
    EXPECT_EQ(saves, 6);
    EXPECT_FALSE(pick_baud_rate(app, 115200, save));
    EXPECT_TRUE(pick_baud_rate(app, 4800, save));
    EXPECT_FALSE(pick_connection_mode(app, ConnectionMode::Local, save));
    EXPECT_TRUE(pick_connection_mode(app, ConnectionMode::Server, save));
    EXPECT_FALSE(pick_language(app, "fr", save));
    EXPECT_TRUE(pick_language(app, "ru", save));
    EXPECT_FALSE(pick_profile(app, PerformanceProfile::Standard, save));
    EXPECT_TRUE(pick_profile(app, PerformanceProfile::Dynamic, save));
    // Six from the models plus four from the accepted baud rate, mode, language and profile picks.
    // The four refused ones between them count nothing.
    EXPECT_EQ(saves, 10);
    EXPECT_EQ(app.language.active_language, "ru");
}

// Keeps three things apart: the text stored in the settings, the entry shown for it, and the row a
// pick would write. An unknown text such as "DirectX" is kept as it stands, shown as OpenGL and
// marked as no entry.
TEST(ConfigRules, RendererValueShownEntryAndTheRowWritten) {
    EXPECT_EQ(stored_renderer_value({}), "glow");
    EXPECT_EQ(stored_renderer_value({{"graphics_renderer", "wgpu"}}), "wgpu");
    EXPECT_EQ(stored_renderer_value({{"graphics_renderer", "DirectX"}}), "DirectX");
    EXPECT_EQ(shown_renderer("wgpu").renderer, Renderer::GpuApi);
    // The match is exact: capitals or a trailing space are enough to fall back to OpenGL.
    for (const char* other : {"glow", "", "WGPU", "wgpu ", "DirectX"})
        EXPECT_EQ(shown_renderer(other).renderer, Renderer::OpenGl) << other;
    // Whether a row is written depends on the stored text and not on the entry shown. "glow" and
    // "DirectX" both show OpenGL, yet picking OpenGL writes nothing over the first and "glow" over
    // the second.
    EXPECT_EQ(renderer_pick_row("glow", kRendererChoices[0]), std::nullopt);
    EXPECT_EQ(renderer_pick_row("DirectX", kRendererChoices[0]),
              (std::pair<std::string, std::string>{"graphics_renderer", "glow"}));
    EXPECT_EQ(renderer_pick_row("glow", kRendererChoices[1]),
              (std::pair<std::string, std::string>{"graphics_renderer", "wgpu"}));
    // Ties the two tables together: the text produced for a renderer has to equal the one its
    // choice entry carries, or a pick would not be recognised when it is read back.
    for (const auto& c : kRendererChoices) EXPECT_EQ(stored_renderer_text(c.renderer), c.stored);
    EXPECT_EQ(marked_renderer("glow"), 0u);
    EXPECT_EQ(marked_renderer("wgpu"), 1u);
    EXPECT_EQ(marked_renderer("DirectX"), std::nullopt) << "shown as OpenGL, marked none";
    EXPECT_EQ(marked_language("fr"), 0u);
    EXPECT_EQ(marked_language("ru"), 4u);
    // An unknown language marks no entry but still needs a name to show, hence the French name on
    // the next line.
    EXPECT_EQ(marked_language("xx"), std::nullopt);
    EXPECT_STREQ(language_name("xx"), "Français");
}

// A text made of blanks counts as empty and gives way to the fallback. Any other text is returned
// untouched, so " COM4 " keeps its spaces.
TEST(ConfigRules, ClosedTextsAndThePortRefresh) {
    EXPECT_EQ(closed_text_or("", "Désactivé"), "Désactivé");
    EXPECT_EQ(closed_text_or(" \t ", "Désactivé"), "Désactivé");
    EXPECT_EQ(closed_text_or("A;B", "Désactivé"), "A;B");
    EXPECT_EQ(closed_text_or(" COM4 ", "x"), " COM4 ");
    EXPECT_STREQ(connection_mode_text(ConnectionMode::Client), "Client Réseau (Distant)");
    App app;
    app.serial_ports = {"/dev/ttyUSB0"};
    app.port_name = "/dev/typed";
    // No value and an empty list mean different things here. A listing that failed keeps the ports
    // known so far, while one that succeeded and found nothing clears them.
    refresh_serial_ports(app, std::nullopt);
    EXPECT_EQ(app.serial_ports, std::vector<std::string>{"/dev/ttyUSB0"}) << "a failed listing keeps the list";
    refresh_serial_ports(app, std::vector<std::string>{});
    EXPECT_TRUE(app.serial_ports.empty());
    refresh_serial_ports(app, std::vector<std::string>{"/dev/ttyACM0", "/dev/ttyUSB3"});
    EXPECT_EQ(app.serial_ports.size(), 2u);
    // Refreshing replaces the list but not the chosen name, so a port typed by hand stays even
    // when no listing contains it.
    EXPECT_EQ(app.port_name, "/dev/typed");
}

// The window in a bare context, tall enough to hold every row.
class ConfigWindow : public ::testing::Test {
protected:
    static constexpr ImVec2 kSize{600, 1100};
    static constexpr const char* kWindow = "window";  // the helper's

    ConfigWindow() {
        services.save = [this](const App&) { ++saves; };
        services.load_settings = [this] {
            ++loads;
            return stored;
        };
        // Records the rows of each write separately, then merges them into `stored`. The merge is
        // what lets the next frame's load show the value just picked.
        services.write_settings_rows = [this](const Rows& rows) -> std::optional<std::string> {
            written.push_back(rows);
            for (const auto& [k, v] : rows) stored[k] = v;
            return std::nullopt;
        };
        services.list_serial_ports = [this] {
            ++listings;
            return listed;
        };
        // Clearing the flag here is what unlocks the rows, since the window reads `link_running`
        // from the App when it draws.
        services.disconnect = [this](App& a) {
            ++disconnects;
            a.link_running = false;
        };
        app.language.translations["fr"] = {{"lbl_graphics_renderer", "Moteur"}, {"lbl_disabled", "Désactivé"},
                                           {"lbl_renderer_opengl", "OpenGL"}, {"lbl_renderer_gpu_api", "Vulkan"}};
        app.language.translations["en"] = {{"lbl_graphics_renderer", "Renderer"}, {"lbl_disabled", "Disabled"}};
    }

    std::string frame() { return window.frame(); }
    // ImGui derives an id by hashing the label with its parent's id as seed. A "###" in a label
    // restarts the hash at that point, so "###disconnect" finds the button whatever text stands in
    // front of it.
    ImGuiID id_in(ImGuiID seed, const char* label) { return ImHashStr(label, 0, seed); }
    ImGuiID item_id(const char* label) { return id_in(ImHashStr(kWindow), label); }
    // An entry of the open combo list: the popup window's id, then the entry's index.
    ImGuiID entry_id(int index, const char* shown) {
        // ImGui names a combo's popup after its nesting depth and not its label, so every combo
        // that is not inside another one shares this id. One list is open at a time, which keeps
        // the lookup unambiguous.
        const ImGuiID popup = ImHashStr("##Combo_00");
        return id_in(ImHashData(&index, sizeof index, popup), shown);
    }
    // The centre of an item drawn in the next frame, from ImGui's own item
    // locator (it outlines the item in the foreground list); none when the
    // frame does not draw it.
    std::optional<ImVec2> locate(ImGuiID id) {
        // Takes the pointer out of the window first, so that no item is hovered while it is being
        // located.
        ImGui::GetIO().AddMousePosEvent(-FLT_MAX, -FLT_MAX);
        // The request has to come before the frame: ImGui answers it while the item is being
        // submitted, by drawing its outline.
        ImGui::DebugLocateItem(id);
        frame();
        const ImDrawList* fg = static_cast<ImGuiViewportP*>(ImGui::GetMainViewport())->BgFgDrawLists[1];
        if (!fg) return std::nullopt;
        ImVec2 lo{FLT_MAX, FLT_MAX}, hi{-FLT_MAX, -FLT_MAX};
        for (const ImDrawVert& v : fg->VtxBuffer) {
            if (v.pos.x < -1e6f || v.pos.y < -1e6f) continue;  // the locator's line from the absent pointer
            lo = ImMin(lo, v.pos);
            hi = ImMax(hi, v.pos);
        }
        // With no outline vertex the bounds keep their starting values, low above high, which
        // means the frame did not draw the item.
        if (lo.x > hi.x) return std::nullopt;
        return ImVec2{(lo.x + hi.x) / 2, (lo.y + hi.y) / 2};
    }
    void click(ImVec2 p) { window.click(p); }
    // True means that the item was drawn and clicked, not that it responded. A locked item is
    // still found, so use `reacts` to tell the difference.
    bool click_item(const char* label) {
        const auto at = locate(item_id(label));
        if (!at) return false;
        click(*at);
        return true;
    }
    // A click on empty space: closes a list, takes the focus from a field.
    void click_away() { click({kSize.x - 5, kSize.y - 5}); }
    bool popup_open() const { return GImGui->OpenPopupStack.Size > 0; }
    // Looks for three signs because the widgets respond differently: a combo leaves its list open,
    // a text field stays active, and the port refresh button is done at once and shows only in
    // `listings`. An item that is not drawn counts as not reacting. The closing click keeps an
    // open list or a focused field from disturbing the next probe.
    bool reacts(const char* label) {
        const int before = listings;
        if (!click_item(label)) return false;
        const bool r = popup_open() || GImGui->ActiveId == item_id(label) || listings != before;
        click_away();
        return r;
    }
    // Opens the combo and picks an entry; the log of the frame of the pick.
    std::string pick(const char* combo_label, int index, const char* shown) {
        EXPECT_TRUE(click_item(combo_label)) << combo_label;
        // The entries exist only while the list is open, so this must follow the click on the
        // combo. A combo that did not open fails here.
        const auto at = locate(entry_id(index, shown));
        EXPECT_TRUE(at) << shown;
        if (!at) return {};
        click(*at);
        return frame();
    }
    // Selects the whole old text with Ctrl+A so that the typed characters replace it. The field
    // keeps the focus on return; callers use `click_away` to end the edit, which lets them check
    // the App both before and after.
    void type_into(const char* label, const std::string& text) {
        ASSERT_TRUE(click_item(label)) << label;
        ImGuiIO& io = ImGui::GetIO();
        io.AddKeyEvent(ImGuiMod_Ctrl, true);
        io.AddKeyEvent(ImGuiKey_A, true);
        frame();
        io.AddKeyEvent(ImGuiKey_A, false);
        io.AddKeyEvent(ImGuiMod_Ctrl, false);
        frame();
        // Typing no characters would leave the selected text in place, so emptying a field takes a
        // Delete.
        if (text.empty()) {
            io.AddKeyEvent(ImGuiKey_Delete, true);
            frame();
            io.AddKeyEvent(ImGuiKey_Delete, false);
        } else {
            io.AddInputCharactersUTF8(text.c_str());
        }
        frame();
    }

    App app;
    ConfigServices services;
    std::string frame_language;  // the language as each frame began
    // Declared after `app` and `services`, which its callback draws from, so it is also destroyed
    // before them.
    testsupport::HeadlessWindow window{kSize, [this] {
                                           // Taken before anything is drawn, so a language picked
                                           // halfway through a frame still leaves the old one
                                           // here.
                                           frame_language = app.language.active_language;
                                           draw_config_window(app, services);
                                       }};
    // Empty at first, which the renderer row reads as "glow".
    SettingsMap stored;
    std::vector<Rows> written;
    // Without a value until a test sets one, so by default a refresh behaves as a failed listing.
    std::optional<std::vector<std::string>> listed;
    int saves = 0, loads = 0, listings = 0, disconnects = 0;
};

TEST_F(ConfigWindow, EachModeShowsItsRowsAndTheClientLocksTheRadioRows) {
    struct Case {
        ConnectionMode mode;
        bool address, port, allowed, radio_rows;
    };
    const Case cases[] = {
        {ConnectionMode::Local, false, false, false, true},
        {ConnectionMode::Server, false, true, true, true},
        {ConnectionMode::Client, true, true, false, false},
    };
    for (const Case& c : cases) {
        app.connection_mode = c.mode;
        const int m = static_cast<int>(c.mode);
        const std::string log = frame();
        EXPECT_EQ(log.find("Paramètres Réseau Remote :") != std::string::npos, c.port) << m;
        EXPECT_EQ(locate(item_id("##Adresse IP Serveur :")).has_value(), c.address) << m;
        EXPECT_EQ(locate(item_id("##tcp_port")).has_value(), c.port) << m;
        EXPECT_EQ(locate(item_id("##Clients autorisés :")).has_value(), c.allowed) << m;
        // One flag covers all five rows, because owning the radio's serial port is what decides
        // them. The connection mode and the virtual port below stay usable in Client mode.
        for (const char* row : {"##radio_model", "##serial_port", "###refresh_ports", "##lbl_manual_port", "##baud_rate"})
            EXPECT_EQ(reacts(row), c.radio_rows) << m << " " << row;
        EXPECT_TRUE(reacts("##connection_mode")) << m;
        EXPECT_TRUE(reacts("##virtual_port")) << m;
    }
    // Each mode clicks the button once. Local and Server list the ports, and the click in Client
    // mode has to add nothing.
    EXPECT_EQ(listings, 2) << "the refresh button of the two modes that own a serial port";
}

TEST_F(ConfigWindow, LinkedOnlyTheDisconnectButtonReactsAndTheRowsUnlockInTheNextFrame) {
    // Server mode is chosen so that the port and allowed-clients rows are drawn; in Local mode
    // they would fail to react merely by being absent.
    app.connection_mode = ConnectionMode::Server;
    app.link_running = true;
    const std::string log = frame();
    EXPECT_NE(log.find("lbl_disconnect_to_edit"), std::string::npos) << log;
    EXPECT_NE(log.find(" 🔌 btn_disconnect "), std::string::npos) << log;
    for (const char* row : {"##connection_mode", "##tcp_port", "##Clients autorisés :", "##radio_model", "##serial_port",
                            "###refresh_ports", "##lbl_manual_port", "##baud_rate", "##profile", "##language",
                            "##renderer", "##virtual_port", "##lbl_manual_virtual_port"})
        EXPECT_FALSE(reacts(row)) << row;
    EXPECT_EQ(listings, 0);
    ASSERT_TRUE(click_item("###disconnect"));
    EXPECT_EQ(disconnects, 1);
    EXPECT_FALSE(app.link_running);
    EXPECT_EQ(frame().find("lbl_disconnect_to_edit"), std::string::npos);
    EXPECT_TRUE(reacts("##connection_mode"));
    EXPECT_TRUE(reacts("##radio_model"));
    // Opening lists and ending the link are not changes to the settings, so nothing may have been
    // saved on the way.
    EXPECT_EQ(saves, 0);
}

TEST_F(ConfigWindow, TcpPortTextIsJudgedWhenTheFieldLosesFocus) {
    app.connection_mode = ConnectionMode::Client;
    // -1 marks a text to be refused; 0 cannot serve for that, being a port the field accepts.
    const std::pair<const char*, int> cases[] = {{"50005", 50005}, {"+50005", 50005}, {"0", 0},
                                                 {"65536", -1},    {"-1", -1},         {"50 005", -1},
                                                 {"+", -1},        {"", -1}};
    for (const auto& [text, port] : cases) {
        // No case parses to 4321, so a stored port and an untouched one cannot be confused.
        app.network_server_port = 4321;
        saves = 0;
        type_into("##tcp_port", text);
        EXPECT_EQ(app.network_server_port, 4321) << "nothing stored while typing " << text;
        EXPECT_EQ(saves, 0);
        click_away();
        EXPECT_EQ(app.network_server_port, port < 0 ? 4321 : port) << text;
        EXPECT_EQ(saves, port < 0 ? 0 : 1) << text;
        const std::string log = frame();
        // ImGui logs a field's content between braces. After "+50005" the field reads 50005, and
        // after "65536" it is back to 4321: what is shown comes from the App again and not from
        // the typed text.
        EXPECT_NE(log.find("Port TCP : { " + std::to_string(app.network_server_port) + " }"), std::string::npos)
            << "the field shows the stored port again after " << text << "\n" << log;
    }
}

// Unlike the TCP port, these fields write into the App with the typing and only the save waits for
// the focus to leave. Any text is accepted, so there is nothing to judge first.
TEST_F(ConfigWindow, TextFieldsSaveWhenTheyLoseFocus) {
    app.connection_mode = ConnectionMode::Server;
    const std::pair<const char*, std::string App::*> fields[] = {
        {"##Clients autorisés :", &App::network_allowed_clients},
        {"##lbl_manual_port", &App::port_name},
        {"##lbl_manual_virtual_port", &App::proxy_port_name},
    };
    for (const auto& [label, field] : fields) {
        saves = 0;
        type_into(label, "A;B");
        EXPECT_EQ(app.*field, "A;B") << label;
        EXPECT_EQ(saves, 0) << label;
        click_away();
        EXPECT_EQ(saves, 1) << label;
    }
    // The address row exists in Client mode alone, where the manual port row above is locked, so
    // the two cannot be tested in one mode.
    app.connection_mode = ConnectionMode::Client;
    saves = 0;
    type_into("##Adresse IP Serveur :", "192.0.2.7");
    click_away();
    EXPECT_EQ(app.network_client_ip, "192.0.2.7");
    EXPECT_EQ(saves, 1);
}

TEST_F(ConfigWindow, SerialPortComboAndRefresh) {
    app.serial_ports = {"/dev/serial/by-id/usb-IC-7300", "/dev/ttyUSB0"};
    app.port_name = "/dev/typed";
    EXPECT_NE(frame().find("/dev/typed"), std::string::npos) << "a typed name shows closed though not listed";
    // This list has no leading entry, so the index is the position in `serial_ports`; the virtual
    // port and sound card lists start their items at 1.
    pick("##serial_port", 1, "/dev/ttyUSB0");
    EXPECT_EQ(app.port_name, "/dev/ttyUSB0");
    EXPECT_EQ(saves, 1);
    pick("##serial_port", 1, "/dev/ttyUSB0");
    EXPECT_EQ(saves, 1) << "the same port again saves nothing";

    listed = std::nullopt;
    ASSERT_TRUE(click_item("###refresh_ports"));
    EXPECT_EQ(app.serial_ports.size(), 2u) << "a failed listing keeps the list";
    listed = std::vector<std::string>{};
    ASSERT_TRUE(click_item("###refresh_ports"));
    EXPECT_TRUE(app.serial_ports.empty());
    EXPECT_EQ(app.port_name, "/dev/ttyUSB0");
    EXPECT_EQ(saves, 1);
    ASSERT_TRUE(click_item("##serial_port"));
    EXPECT_TRUE(popup_open()) << "the empty list opens on its no-ports text";
}

TEST_F(ConfigWindow, RendererRowReadsEveryFrameAndWritesItsRowAlone) {
    std::string log = frame();
    EXPECT_NE(log.find("OpenGL"), std::string::npos) << log;
    EXPECT_GE(loads, 1);
    // The count is taken between frames because the frames run so far are not fixed; what matters
    // is that one more frame makes exactly one more load.
    const int before = loads;
    frame();
    EXPECT_EQ(loads, before + 1) << "nothing cached";

    pick("##renderer", 0, "OpenGL");
    EXPECT_TRUE(written.empty()) << "the stored value again writes nothing";
    pick("##renderer", 1, "Vulkan");
    ASSERT_EQ(written.size(), 1u);
    EXPECT_EQ(written[0], (Rows{{"graphics_renderer", "wgpu"}}));
    EXPECT_NE(frame().find("Vulkan"), std::string::npos);

    stored["graphics_renderer"] = "DirectX";
    EXPECT_NE(frame().find("OpenGL"), std::string::npos) << "an unknown text shows the OpenGL entry";
    // The entry is already the one shown, but the stored text differs from "glow", so the pick
    // must still write.
    pick("##renderer", 0, "OpenGL");
    ASSERT_EQ(written.size(), 2u);
    EXPECT_EQ(written[1], (Rows{{"graphics_renderer", "glow"}}));
    EXPECT_EQ(saves, 0) << "the renderer row never saves the App";
}

TEST_F(ConfigWindow, LanguagePickRedrawsTheRestOfTheWindowInThatFrame) {
    // A language without a table: its row falls back to the French name, and any English label
    // seen later must come from the pick.
    app.language.active_language = "xx";
    std::string log = frame();
    EXPECT_NE(log.find("Français"), std::string::npos);
    // The renderer row, below the language row, reads the table: what it
    // would draw in each frame.
    std::vector<std::pair<std::string, std::string>> renderer_labels;  // (language at the frame's start, label)
    // The renderer row calls this while it is being drawn, after the language row, which makes it
    // a probe into the middle of a frame. It notes the language the frame began with beside the
    // label in force at that moment.
    services.load_settings = [&] {
        renderer_labels.emplace_back(frame_language, tr(app.language, "lbl_graphics_renderer"));
        return stored;
    };
    pick("##language", 1, "English");
    EXPECT_EQ(app.language.active_language, "en");
    EXPECT_EQ(saves, 1);
    // If the pick took effect only in the following frame, "xx" would never be paired with the
    // English label.
    const auto same_frame = std::pair<std::string, std::string>{"xx", "Renderer"};
    EXPECT_NE(std::find(renderer_labels.begin(), renderer_labels.end(), same_frame), renderer_labels.end())
        << "a frame begun in xx draws the renderer row in English";
    log = frame();
    EXPECT_NE(log.find("English"), std::string::npos) << log;
    EXPECT_NE(log.find("Mode Connexion :"), std::string::npos) << "the fixed texts stay French";
    EXPECT_NE(log.find("Renderer"), std::string::npos);
}

TEST_F(ConfigWindow, VirtualPortComboShowsATypedListWholeAndAPickReplacesIt) {
    app.serial_ports = {"/dev/pts/7", "/dev/pts/9"};
    app.proxy_port_name = "A;B";
    EXPECT_NE(frame().find("A;B"), std::string::npos);
    // Entry 0 is the disabled choice, so the ports start at 1 and "/dev/pts/9", second in the
    // list, is entry 2. Picking entry 0 stores an empty name, not the text shown.
    pick("##virtual_port", 2, "/dev/pts/9");
    EXPECT_EQ(app.proxy_port_name, "/dev/pts/9");
    EXPECT_EQ(saves, 1);
    pick("##virtual_port", 0, "Désactivé");
    EXPECT_EQ(app.proxy_port_name, "");
    EXPECT_EQ(saves, 2);
    EXPECT_NE(frame().find("Désactivé"), std::string::npos);
}

// Counts the listings the window asks the fake layer for.
struct CountingDevices final : platform::AudioDevices {
    platform::FakeAudioDevices fake;
    int listings = 0;
    // The only call counted, once per direction, so a full scan of inputs and outputs adds 2.
    std::optional<std::vector<platform::AudioCard>> cards(platform::AudioDirection d) override {
        ++listings;
        return fake.cards(d);
    }
    std::optional<platform::AudioCard> default_card(platform::AudioDirection d) override { return fake.default_card(d); }
    platform::AudioOutcome<platform::AudioConfig> default_config(const platform::AudioCard& c,
                                                                 platform::AudioDirection d) override {
        return fake.default_config(c, d);
    }
    platform::AudioOutcome<std::unique_ptr<platform::AudioStream>> open_stream(
        const platform::AudioCard& c, platform::AudioDirection d, const platform::AudioConfig& config,
        platform::StreamCallbacks callbacks) override {
        return fake.open_stream(c, d, config, std::move(callbacks));
    }
};

platform::FakeCard card(const char* name) {
    platform::FakeCard c;
    c.card.name = name;
    return c;
}

class SoundCardRows : public ConfigWindow {
protected:
    SoundCardRows() {
        app.audio_devices = &devices;
        devices.fake.inputs = {card("USB Audio CODEC"), card("Micro PC")};
        devices.fake.outputs = {card("USB Audio CODEC"), card("Haut-parleurs PC")};
    }
    // `devices` belongs to this class and is destroyed before the base's `app`, which points to
    // it. The bridges are therefore stopped and settled here, while the devices still exist.
    ~SoundCardRows() override {
        stop_rx_bridge(app);
        stop_tx_bridge(app);
        settle_audio_bridges(app);
    }
    std::string pick_device(int row, int index, const char* shown) {
        // All the device combos share the label "##device", so the row's label key is hashed in
        // between to tell them apart: window, then row, then combo. Rows 0 to 3 are the App's
        // input, monitor, microphone and output devices.
        const ImGuiID combo = id_in(ImHashStr(kAudioDeviceRows[row].label_key, 0, ImHashStr(kWindow)), "##device");
        const auto at = locate(combo);
        EXPECT_TRUE(at) << row;
        if (!at) return {};
        click(*at);
        const auto entry = locate(entry_id(index, shown));
        EXPECT_TRUE(entry) << shown;
        if (!entry) return {};
        click(*entry);
        return frame();
    }
    CountingDevices devices;
};

// The totals grow by 2 for each scan: two frames without cards give 4, a linked frame 6, the first
// frame with cards 8, the frame after it none, and the refresh button 10.
TEST_F(SoundCardRows, ListsAreScannedEveryFrameOnlyWhileBothAreEmpty) {
    const auto inputs = devices.fake.inputs, outputs = devices.fake.outputs;
    devices.fake.inputs.clear();
    devices.fake.outputs.clear();
    frame();
    frame();
    EXPECT_EQ(devices.listings, 4) << "no card: both directions listed in every frame";
    app.link_running = true;
    frame();
    EXPECT_EQ(devices.listings, 6) << "locked or not";
    app.link_running = false;
    devices.fake.inputs = inputs;
    devices.fake.outputs = outputs;
    frame();
    frame();
    EXPECT_EQ(devices.listings, 8) << "found once, not again";
    EXPECT_EQ(app.input_card_names, (std::vector<std::string>{"USB Audio CODEC", "Micro PC"}));
    ASSERT_TRUE(click_item("###refresh_cards"));
    EXPECT_EQ(devices.listings, 10) << "the refresh button lists again";
    EXPECT_EQ(saves, 0);
}

TEST_F(SoundCardRows, EmptyOrBlankShowsTheDefaultTextAndItsPickStoresParDefaut) {
    app.audio_input_device = "";
    app.audio_monitor_device = "  ";
    app.audio_mic_device = "Micro PC";
    std::string log = frame();
    const std::string shown = "{ lbl_system_default }";
    std::size_t count = 0;
    for (std::size_t at = log.find(shown); at != std::string::npos; at = log.find(shown, at + 1)) ++count;
    // The empty input, the blank monitor and the output that was never set; the microphone has a
    // name and shows it.
    EXPECT_EQ(count, 3u) << "no default card: the empty, the blank and the unset fields\n" << log;
    EXPECT_NE(log.find("{ Micro PC }"), std::string::npos);

    pick_device(0, 0, "lbl_system_default");
    // What is stored is this fixed French text and not the translated label that was clicked. It
    // is no longer blank, so the next frame shows it as it stands.
    EXPECT_EQ(app.audio_input_device, "Par défaut");
    EXPECT_EQ(saves, 1);
    EXPECT_NE(frame().find("{ Par défaut }"), std::string::npos);
    // Entry 0 is the default and the cards follow, so 2 is the second input card, the one the
    // microphone already uses.
    pick_device(2, 2, "Micro PC");
    EXPECT_EQ(saves, 1) << "the device already chosen saves nothing";
    pick_device(3, 1, "USB Audio CODEC");
    EXPECT_EQ(app.audio_output_device, "USB Audio CODEC");
    EXPECT_EQ(saves, 2);
}

TEST_F(SoundCardRows, AChangeRestartsTheRunningBridgeOfItsSideOnly) {
    devices.fake.default_input = 0;
    devices.fake.default_output = 1;
    app.audio_input_device = "USB Audio CODEC";
    app.audio_monitor_device = "Haut-parleurs PC";
    app.rx_audio_monitor = true;
    ASSERT_EQ(testsupport::rx_started(app), std::nullopt);
    // Attached after the bridge has started, so its first start message is not captured and any
    // output below comes from a restart.
    testsupport::ConsoleTap console;
    pick_device(1, 2, "Haut-parleurs PC");
    settle_audio_bridges(app);
    EXPECT_EQ(console.out(), "") << "the device already chosen restarts nothing";
    pick_device(1, 1, "USB Audio CODEC");
    settle_audio_bridges(app);
    EXPECT_EQ(saves, 1);
    const std::string out = console.out();
    const auto stop = out.find("Pont audio d'écoute RX désactivé");
    const auto start = out.find("Pont audio d'écoute RX activé");
    ASSERT_NE(stop, std::string::npos) << out;
    ASSERT_NE(start, std::string::npos) << out;
    // The old bridge has to be reported stopped before the new one is reported started.
    EXPECT_LT(stop, start);
    EXPECT_TRUE(app.rx_monitor_bridge);

    // The tap keeps everything printed so far, so the transmit side is judged by the text not
    // growing. The pick itself is still saved.
    const std::string before = console.out();
    pick_device(3, 1, "USB Audio CODEC");
    settle_audio_bridges(app);
    EXPECT_EQ(saves, 2);
    EXPECT_EQ(console.out(), before) << "no transmit bridge runs: nothing restarts";
}

TEST_F(SoundCardRows, MonitoringOnWithoutALinkStartsTheBridgeAndTheNextFrameStopsIt) {
    devices.fake.default_input = 0;
    devices.fake.default_output = 1;
    ASSERT_TRUE(click_item("###rx_monitoring"));
    EXPECT_TRUE(app.rx_audio_monitor);
    EXPECT_EQ(saves, 1);
    EXPECT_TRUE(app.rx_retry.starting) << "asked at once";
    // The click merely asks for the start; the bridge is there to be checked once the pending work
    // has settled.
    settle_audio_bridges(app);
    EXPECT_TRUE(app.rx_monitor_bridge);
    testsupport::supervised(app);
    EXPECT_FALSE(app.rx_monitor_bridge) << "no link: supervision stops it";
    ASSERT_TRUE(click_item("###rx_monitoring"));
    EXPECT_FALSE(app.rx_audio_monitor);
    EXPECT_EQ(saves, 2);
}

TEST_F(SoundCardRows, LockedWhileLinked) {
    app.link_running = true;
    frame();
    EXPECT_FALSE(reacts("###rx_monitoring"));
    EXPECT_FALSE(reacts("###refresh_cards"));
    const ImGuiID combo = id_in(ImHashStr(kAudioDeviceRows[0].label_key, 0, ImHashStr(kWindow)), "##device");
    // The combo is still drawn when locked, so this must find it; the click is what has to do
    // nothing.
    const auto at = locate(combo);
    ASSERT_TRUE(at);
    click(*at);
    EXPECT_FALSE(popup_open());
    // A switch opens no list and holds no focus, so its state is read from the App as well.
    EXPECT_FALSE(app.rx_audio_monitor);
}

// The disconnect button reads in every theme, at rest, hovered and pressed.
TEST(ConfigRules, DisconnectTextStandsOutOfItsButtonInEveryTheme) {
    // Checks the measure itself first: black on white is the largest ratio the WCAG formula gives,
    // (1 + 0.05) / (0 + 0.05) = 21.
    EXPECT_NEAR(contrast_ratio({0, 0, 0, 255}, {255, 255, 255, 255}), 21.0, 1e-9);
    for (Theme t : {Theme::Dark, Theme::MediumDark, Theme::Colorful, Theme::Light}) {
        const ThemeVisuals v = theme_visuals(t);
        const Rgba text = disconnect_text_colour(t);
        // One text colour per theme has to do for all three fills, so the least favourable of them
        // decides whether a theme passes.
        for (Rgba fill : {v.inactive.secondary_fill, v.hovered.secondary_fill, v.active.secondary_fill})
            EXPECT_GE(contrast_ratio(text, fill), kReadableContrast) << static_cast<int>(t);
    }
}

}  // namespace
}  // namespace quorvan
