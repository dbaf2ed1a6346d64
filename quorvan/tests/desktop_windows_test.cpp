// The main menu's rules, the layout reset, the level sliders and the shared
// widgets' pure parts.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "gui/dialogs/menu_window.hpp"
#include "gui/view/gains_window.hpp"
#include "gui/view/info_window.hpp"
#include "gui/view/reset_layout.hpp"
#include "gui/view/widgets.hpp"
#include "platform/gui/fake_context.hpp"
#include "working_dir.hpp"

namespace quorvan {
namespace {

using platform::gui::FakeGuiContext;
using platform::gui::ViewportCommand;
using platform::gui::viewport_id_from_key;

// Counts the saves in place of writing any file. The returned saver holds a pointer to this
// object, so the object must outlive it and stay where it is.
struct Saves {
    int count = 0;
    AppSaver saver() {
        return [this](const App&) { ++count; };
    }
};

std::size_t index(FloatingWindow w) { return static_cast<std::size_t>(w); }

// Ticking Vfo shows it without a save, while unticking it saves once and clears its window_open
// entry. Gains differs: it saves both ways and clears no entry.
TEST(MenuWindow, CheckboxRules) {
    struct Case {
        FloatingWindow window;
        bool ticked;
        int saves;
        std::optional<FloatingWindow> forgets;  // window_open cleared
    };
    const Case cases[] = {
        {FloatingWindow::Vfo, true, 0, std::nullopt},
        {FloatingWindow::Vfo, false, 1, FloatingWindow::Vfo},
        {FloatingWindow::Scope, false, 1, FloatingWindow::Scope},
        {FloatingWindow::Csv, false, 1, FloatingWindow::Csv},
        {FloatingWindow::Wiki, true, 0, std::nullopt},
        {FloatingWindow::Gains, true, 1, std::nullopt},
        {FloatingWindow::Gains, false, 1, std::nullopt},
        {FloatingWindow::Keyer, true, 0, std::nullopt},
        {FloatingWindow::Keyer, false, 1, FloatingWindow::Keyer},
    };
    for (const auto& c : cases) {
        App app;
        app.window_open.fill(true);
        // Set to the opposite of the wanted state, so the check after the call fails if the toggle
        // leaves the flag alone.
        menu_show_flag(app, c.window) = !c.ticked;
        Saves saves;
        apply_menu_toggle(app, c.window, c.ticked, saves.saver());
        const int label = static_cast<int>(c.window);
        EXPECT_EQ(menu_show_flag(app, c.window), c.ticked) << label;
        EXPECT_EQ(saves.count, c.saves) << label;
        // Goes through all entries, not just the expected one, so a toggle that clears the flag of
        // another window is caught as well. With no window to forget, all must stay true.
        for (std::size_t w = 0; w < kGeometryWindowCount; ++w)
            EXPECT_EQ(app.window_open[w], !(c.forgets && index(*c.forgets) == w)) << label << " window " << w;
        // The keyer has two flags, one inside app.keyer and one in the App itself, and the menu
        // must keep them equal.
        if (c.window == FloatingWindow::Keyer) {
            EXPECT_EQ(app.show_keyer_window, c.ticked);
        }
    }
}

// Compares addresses, not values: menu_show_flag must return a reference to the real field,
// because a checkbox writes through it. For the scope and the keyer that field lies in their own
// sub-objects.
TEST(MenuWindow, FlagsAreTheWindowsOwn) {
    App app;
    EXPECT_EQ(&menu_show_flag(app, FloatingWindow::Scope), &app.scope.show_window);
    EXPECT_EQ(&menu_show_flag(app, FloatingWindow::Keyer), &app.keyer.show_window);
    EXPECT_EQ(&menu_show_flag(app, FloatingWindow::Right), &app.show_right_window);
    EXPECT_EQ(&menu_show_flag(app, FloatingWindow::Mem), &app.show_mem_manager);
}

TEST(ResetLayout, OnlyMenuAndSettingsStayAndEveryWindowMovesTo45_0) {
    platform::FakeClock clock;
    FakeGuiContext ctx(clock);
    App app;
    // Turned on first, so that finding them off afterwards is the work of the reset.
    app.show_vfo_window = app.show_gains_window = app.scope.show_window = app.keyer.show_window = true;
    app.show_keyer_window = app.show_info_window = true;
    app.window_open.fill(true);
    Saves saves;
    reset_layout(app, ctx, saves.saver());

    EXPECT_EQ(app.last_user_action, clock.now());
    EXPECT_EQ(saves.count, 1);
    EXPECT_TRUE(app.show_menu_window && app.show_config_window);
    EXPECT_FALSE(app.show_vfo_window || app.show_mid_window || app.show_right_window || app.show_clock_window ||
                 app.show_mem_manager || app.show_csv_manager || app.show_info_window || app.show_gains_window ||
                 app.scope.show_window || app.keyer.show_window || app.show_keyer_window);
    // Cleared for the menu and settings windows too, although those two stay shown.
    for (bool open : app.window_open) EXPECT_FALSE(open);
    for (const auto& g : app.window_geometry) {
        EXPECT_EQ(g.x, 45);
        EXPECT_EQ(g.y, 0);
    }
    const auto& vfo = app.window_geometry[index(FloatingWindow::Vfo)];
    EXPECT_EQ(vfo.width, 460);
    EXPECT_EQ(vfo.height, 548);
    const auto& config = app.window_geometry[index(FloatingWindow::Config)];
    EXPECT_EQ(config.width, 533);
    EXPECT_EQ(config.height, 742);

    // Listed in the order in which the commands must be sent. The settings window is not among
    // them: its stored geometry is reset, but it gets no viewport command.
    const std::pair<const char*, platform::gui::Vec2> moved[] = {
        {"vfo_window", {460, 548}},   {"mid_window", {280, 545}},   {"right_window", {316, 488}},
        {"scope_window", {604, 390}}, {"clock_window", {267, 140}}, {"menu_window", {240, 554}},
    };
    // Six windows with two commands each. Window i has its position at 2 * i and its size right
    // after it, so the scope window, with i = 3, owns commands 6 and 7.
    ASSERT_EQ(ctx.commands.size(), 12u);
    for (std::size_t i = 0; i < 6; ++i) {
        const auto id = viewport_id_from_key(moved[i].first);
        EXPECT_EQ(ctx.commands[2 * i].id, id) << moved[i].first;
        EXPECT_EQ(ctx.commands[2 * i].cmd, ViewportCommand::outer_position({45, 0}));
        EXPECT_EQ(ctx.commands[2 * i + 1].cmd, ViewportCommand::inner_size(moved[i].second));
    }
}

// Run with the link down and up: the time stamp and the save are due in both cases, the radio
// command only while the link runs.
TEST(LevelSliders, ChangeStampsSendsWhileLinkRunsAndSaves) {
    for (bool link : {false, true}) {
        App app;
        auto [tx, rx] = platform::make_channel<RadioCommand>();
        app.command_sender = tx;
        app.link_running = link;
        // Set beforehand because apply_level_change gets no value as an argument; it has to read
        // the level from the App through the slider's entry.
        app.rf_power = 77;
        Saves saves;
        const auto now = platform::SteadyTime{} + std::chrono::seconds(9);
        apply_level_change(app, kLevelSliders[8], now, saves.saver());
        EXPECT_EQ(app.last_user_action, now);
        EXPECT_EQ(saves.count, 1);
        // try_recv does not wait, so with the link down it comes back empty at once and the test
        // does not hang.
        const auto sent = rx.try_recv();
        EXPECT_EQ(sent.has_value(), link);
        if (sent) {
            EXPECT_EQ(*sent, RadioCommand::with_value(RadioCommand::Tag::SetRfPower, 77));
        }
    }
}

TEST(LevelSliders, PercentAndPointerMapping) {
    // Percentages are rounded to the nearest whole number, not cut off: 2 * 100 / 255 is about
    // 0.78 and gives 1, while 1 * 100 / 255 is about 0.39 and gives 0.
    const std::pair<int, int> percents[] = {{0, 0}, {1, 0}, {2, 1}, {128, 50}, {255, 100}};
    for (auto [v, p] : percents) EXPECT_EQ(level_percent(static_cast<std::uint8_t>(v)), p) << v;
    struct Case {
        float x;
        int level;
    };
    // The bar runs from x = 10 to x = 110, and positions outside it are held to 0 or 255. Its
    // middle, 60, gives 0.5 * 255 = 127.5 and rounds up to 128; 10.2 gives 0.002 * 255 = 0.51 and
    // so already 1.
    const Case cases[] = {{10, 0}, {-50, 0}, {110, 255}, {400, 255}, {60, 128}, {10.2f, 1}};
    for (const auto& c : cases) EXPECT_EQ(level_at(c.x, 10, 110), c.level) << c.x;
}

using InfoRow = testsupport::WorkingDirTest;

TEST_F(InfoRow, ReloadKeepsTheTextWhenTheFileIsGoneOrNotText) {
    std::string text = "old";
    // No file has been written at this point, so this is the missing-file case.
    EXPECT_FALSE(reload_info_text(text));
    // A stray byte, an overlong "/" and a surrogate are not UTF-8 text.
    for (const char* bad : {"\xff\xfe bad", "a\xC0\xAF", "\xED\xA0\x80"}) {
        // The stream is a temporary, closed at the end of the statement, so the bytes are on disk
        // before the reload reads them.
        std::ofstream(kInfoFile, std::ios::binary) << bad;
        EXPECT_FALSE(reload_info_text(text)) << bad;
    }
    // Checked after all four failed reloads: a refused file must leave the old text whole, not
    // empty or half replaced.
    EXPECT_EQ(text, "old");
    std::ofstream(kInfoFile, std::ios::binary) << "Fréquences\n";
    EXPECT_TRUE(reload_info_text(text));
    EXPECT_EQ(text, "Fréquences\n");
}

TEST(Widgets, FrequencyDots) {
    // The millions are padded to two digits, so 30000 Hz becomes 00.030.000, and grow to three
    // from 100000000 on. From 1000000000 Hz a fourth group appears, so 1296000000 reads
    // 1.296.000.000.
    const std::pair<std::uint64_t, const char*> cases[] = {
        {7074000, "07.074.000"},         {99999999, "99.999.999"},  {100000000, "100.000.000"},
        {145500000, "145.500.000"},      {30000, "00.030.000"},     {1296000000, "1.296.000.000"},
        {1300000000, "1.300.000.000"},   {0, "00.000.000"},
    };
    for (auto [hz, text] : cases) EXPECT_EQ(format_frequency_dots(hz), text) << hz;
}

TEST(Widgets, ThemeColoursAndSectionColour) {
    const auto light = widget_palette(Theme::Light);
    EXPECT_EQ(light.active_fill, (Rgb{13, 71, 161}));
    EXPECT_EQ(light.active_text, (Rgb{255, 255, 255}));
    EXPECT_EQ(light.inactive_fill, (Rgb{220, 223, 228}));
    EXPECT_EQ(light.inactive_text, (Rgb{30, 30, 35}));
    EXPECT_EQ(widget_palette(Theme::MediumDark).frame_border, (Rgb{68, 74, 82}));
    EXPECT_EQ(widget_palette(Theme::Colorful).active_fill, (Rgb{255, 215, 0}));
    EXPECT_EQ(section_colour(Theme::Light), (Rgb{13, 71, 161}));
    for (Theme t : {Theme::Dark, Theme::MediumDark, Theme::Colorful})
        EXPECT_EQ(section_colour(t), (Rgb{100, 200, 255}));
    // The widget theme is shared by the whole process, so it is put back to Dark before the test
    // ends and later tests do not inherit Light.
    set_widget_theme(Theme::Light);
    EXPECT_EQ(current_widget_palette(), light);
    set_widget_theme(Theme::Dark);
}

// A bare window at the top left whose first item starts at (8, 8).
template <class Body>
void frame(platform::gui::HeadlessImGui& imgui, Body body) {
    // Position and size apply to the next Begin, so they must be set before it. NoMove keeps a
    // press of the mouse from dragging the window away from under the fixed coordinates.
    imgui.new_frame();
    ImGui::SetNextWindowPos({0, 0});
    ImGui::SetNextWindowSize({300, 200});
    ImGui::Begin("t", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove);
    body();
    ImGui::End();
    imgui.end_frame();
}

TEST(Widgets, ToggleButtonReportsTheClickOnRelease) {
    platform::gui::HeadlessImGui imgui;
    std::vector<bool> results;
    // The button is 60 by 22 and starts at (8, 8), so it covers x 8 to 68 and y 8 to 30. The
    // pointer at (30, 18) is well inside.
    const auto draw = [&] { results.push_back(draw_toggle_button("AM", false, 60, 22)); };
    ImGuiIO& io = ImGui::GetIO();
    frame(imgui, [] {});
    // The move gets a frame of its own before the press, because ImGui works out which window the
    // pointer is over at the start of a frame.
    io.AddMousePosEvent(30, 18);
    frame(imgui, [] {});
    io.AddMouseButtonEvent(ImGuiMouseButton_Left, true);
    frame(imgui, draw);
    frame(imgui, draw);  // held: pressed look, no click yet
    io.AddMouseButtonEvent(ImGuiMouseButton_Left, false);
    frame(imgui, draw);
    frame(imgui, draw);
    // One result for each drawn frame: pressed, held, released, idle. Only the release counts as a
    // click, and only once.
    EXPECT_EQ(results, (std::vector<bool>{false, false, true, false}));
}

TEST(Widgets, SliderClickAtEitherEnd) {
    struct Case {
        float x;
        std::uint8_t start, expected;
    };
    // x: 0 the bar's left end, 1 its right end, negative outside the window.
    const Case cases[] = {{0.0f, 128, 0}, {1.0f, 3, 255}, {-40.0f, 9, 9}};
    for (const auto& c : cases) {
        // A new context for each case, so no held button or active item carries over from the last
        // one.
        platform::gui::HeadlessImGui imgui;
        std::uint8_t value = c.start;
        bool changed = false;
        ImVec2 bar_min, bar_max;
        // GetItemRectMin and GetItemRectMax describe the item drawn last, so they must directly
        // follow the slider to return its bar.
        const auto draw = [&] {
            draw_level_slider("AF", value, Rgb{13, 71, 161}, changed);
            bar_min = ImGui::GetItemRectMin();
            bar_max = ImGui::GetItemRectMax();
        };
        ImGuiIO& io = ImGui::GetIO();
        frame(imgui, draw);  // lays the bar out
        // The right edge no longer belongs to the bar, so the click lands 0.01 short of it, which
        // still rounds to 255. Negative values are passed on unchanged and miss the window.
        const float x = c.x < 0 ? c.x : c.x > 0.5f ? bar_max.x - 0.01f : bar_min.x;
        io.AddMousePosEvent(x, (bar_min.y + bar_max.y) / 2);
        frame(imgui, draw);
        io.AddMouseButtonEvent(ImGuiMouseButton_Left, true);
        frame(imgui, draw);
        io.AddMouseButtonEvent(ImGuiMouseButton_Left, false);
        frame(imgui, draw);
        EXPECT_EQ(value, c.expected) << c.x;
        // The flag must be raised only when the value moved. The click at -40 leaves 9 as it was,
        // so it must report no change.
        EXPECT_EQ(changed, c.expected != c.start) << c.x;
    }
}

// Every window body and widget draws in a bare ImGui context, in each theme.
TEST(Widgets, WindowsDrawHeadless) {
    platform::FakeClock clock;
    FakeGuiContext ctx(clock);
    platform::gui::HeadlessImGui imgui;
    App app;
    // One unbroken run of 4000 characters gives the info window a text with no place to wrap
    // between words.
    app.info_text = std::string(4000, 'x');
    for (Theme t : {Theme::Dark, Theme::MediumDark, Theme::Colorful, Theme::Light}) {
        // Set before the frame begins, so all the windows in it are drawn in the same theme.
        set_widget_theme(t);
        imgui.new_frame();
        ImGui::Begin("w");
        // The saver does nothing, as this test looks only at drawing. There is no check on the
        // picture: the frames just have to complete.
        draw_menu_window(app, ctx, [](const App&) {});
        ImGui::End();
        ImGui::Begin("levels");
        draw_level_sliders(app, clock, [](const App&) {});
        ImGui::End();
        ImGui::Begin("info");
        wiki_window_contents(app, ctx);
        draw_toggle_button("USB", true, 40, 22);
        draw_toggle_button("LSB", false, 40, 22);
        draw_status_led(true);
        draw_vfo_led(false);
        panel_frame([] { ImGui::TextUnformatted("body"); });
        ImGui::End();
        imgui.end_frame();
    }
    set_widget_theme(Theme::Dark);
    // No mouse event was sent, so drawing the windows must not open a link by itself.
    EXPECT_TRUE(ctx.opened_urls.empty());
}

}  // namespace
}  // namespace quorvan
