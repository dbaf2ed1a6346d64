/*
 * Draws the menu from two tables: the checkboxes, split by index between the tools and the
 * floating desktop, and the help pages, with the theme choice between them. A changed checkbox
 * goes through apply_menu_toggle, which writes the window's flag and decides whether the given
 * saver runs. The theme is written straight into App.
 */
#include "gui/dialogs/menu_window.hpp"

#include <string>

#include "gui/view/open_in_browser.hpp"
#include "gui/view_layout/floating_window_table.hpp"
#include "gui/view/widgets.hpp"
#include "platform/gui/text.hpp"

namespace quorvan {

namespace {

// The result also serves as the ImGui id of the checkbox or button that shows it, so two of them
// in this window must not end up with the same text.
std::string labelled(const char* pictogram, const LanguageConfig& lang, const char* key) {
    return platform::gui::display_text(std::string(pictogram) + " " + tr(lang, key));
}

void heading(App& app, const char* pictogram, const char* key) {
    const std::string text = labelled(pictogram, app.language, key);
    const ImU32 colour = to_imgui(Rgb{100, 200, 255});
    // Noted before the text moves the cursor, for the second pass below.
    const ImVec2 at = ImGui::GetCursorScreenPos();
    ImGui::PushStyleColor(ImGuiCol_Text, colour);
    ImGui::TextUnformatted(text.c_str());
    ImGui::PopStyleColor();
    // No bold face in the atlas: a second pass half a point over makes it strong.
    ImGui::GetWindowDrawList()->AddText(ImGui::GetFont(), ImGui::GetFontSize(), {at.x + 0.5f, at.y}, colour,
                                        text.c_str());
    ImGui::Dummy({0, 4});
}

void section_gap() {
    ImGui::Dummy({0, 8});
    ImGui::Separator();
    ImGui::Dummy({0, 6});
}

void checkbox(App& app, const MenuCheckbox& c, const AppSaver& save) {
    // ImGui edits a copy, so App changes only through apply_menu_toggle and its saving rules.
    bool value = menu_show_flag(app, c.window);
    if (ImGui::Checkbox(labelled(c.pictogram, app.language, c.key).c_str(), &value))
        apply_menu_toggle(app, c.window, value, save);
}

}  // namespace

// The order here is the order on screen, and an entry moved across index kToolCheckboxCount
// changes heading.
const std::array<MenuCheckbox, 11> kMenuCheckboxes{{
    {FloatingWindow::Config, "⚙", "chk_config"},
    {FloatingWindow::Mem, "📕", "chk_memories"},
    {FloatingWindow::Gains, "🎚", "chk_gains"},
    {FloatingWindow::Csv, "📥", "chk_import_export"},
    {FloatingWindow::Wiki, "ℹ", "chk_info"},
    {FloatingWindow::Vfo, "🎛", "chk_vfo"},
    {FloatingWindow::Mid, "📊", "chk_rx_view"},
    {FloatingWindow::Right, "📋", "chk_memories_list"},
    {FloatingWindow::Scope, "📈", "chk_waterfall"},
    {FloatingWindow::Keyer, "🎙", "chk_keyer"},
    {FloatingWindow::Clock, "⏰", "chk_clock"},
}};

// Only the button's text is translated; the file opened is the same in every language.
const std::array<HelpPage, 3> kHelpPages{{
    {"📖", "btn_tuto_general", "Tutoriel géneral.html"},
    {"🛠", "btn_tuto_compilation", "Tutoriel compilation.html"},
    {"🔌", "btn_tuto_com0com", "Tutoriel virtual com0com.html"},
}};

// Gives a reference, so the same lookup serves to read the flag and to write it. The keyer is
// singled out before the table is asked.
bool& menu_show_flag(App& app, FloatingWindow w) {
    return w == FloatingWindow::Keyer ? app.keyer.show_window : floating_window_spec(w).show_flag(app);
}

void apply_menu_toggle(App& app, FloatingWindow w, bool ticked, const AppSaver& save) {
    menu_show_flag(app, w) = ticked;
    // The keyer has two flags, and both must change together.
    if (w == FloatingWindow::Keyer) app.show_keyer_window = ticked;
    // The levels window has no geometry to forget and saves either way.
    if (!has_geometry(w)) {
        save(app);
        return;
    }
    // For a window with geometry, ticking ends here with only the flag set. Unticking goes on to
    // clear its window_open entry, and does so before saving so that the saver sees the cleared
    // value.
    if (ticked) return;
    app.window_open[static_cast<std::size_t>(w)] = false;
    save(app);
}

void draw_menu_window(App& app, platform::gui::GuiContext& ctx, const AppSaver& save) {
    if (ImGui::BeginChild("##menu_scroll", {0, 0}, ImGuiChildFlags_None, ImGuiWindowFlags_None)) {
        heading(app, "⚙", "section_tools_mgmt");
        for (std::size_t i = 0; i < kToolCheckboxCount; ++i) checkbox(app, kMenuCheckboxes[i], save);
        section_gap();
        heading(app, "💻", "section_floating_desktop");
        for (std::size_t i = kToolCheckboxCount; i < kMenuCheckboxes.size(); ++i)
            checkbox(app, kMenuCheckboxes[i], save);
        section_gap();
        heading(app, "🎨", "section_style_theme");
        constexpr std::pair<Theme, const char*> kThemes[] = {{Theme::Dark, "theme_dark"},
                                                             {Theme::MediumDark, "theme_medium_dark"},
                                                             {Theme::Colorful, "theme_colorful"},
                                                             {Theme::Light, "theme_light"}};
        // Not saved here: the theme reaches the table with the next save.
        for (const auto& [theme, key] : kThemes) {
            const std::string text = platform::gui::display_text(tr(app.language, key));
            // The button only reports a click; the mark follows selected_theme, so exactly the
            // matching theme is shown as chosen.
            if (ImGui::RadioButton(text.c_str(), app.selected_theme == theme)) app.selected_theme = theme;
        }
        section_gap();
        heading(app, "📖", "section_guides");
        for (const HelpPage& page : kHelpPages)
            if (ImGui::Button(labelled(page.pictogram, app.language, page.key).c_str()))
                open_file_in_browser(page.file, ctx);
        ImGui::Dummy({0, 10});
    }
    ImGui::EndChild();
}

// Supplies the default saver; draw_menu_window takes it as a parameter so that a caller can pass
// another.
void menu_window_contents(App& app, platform::gui::GuiContext& ctx) { draw_menu_window(app, ctx, default_app_saver()); }

}  // namespace quorvan
