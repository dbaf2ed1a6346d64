#include "gui/dialogs/menu_window.hpp"

#include <string>

#include "gui/view/open_in_browser.hpp"
#include "gui/view_layout/window_contents.hpp"
#include "gui/view/widgets.hpp"
#include "platform/gui/text.hpp"

namespace quorvan {

namespace {

std::optional<FloatingWindow> geometry_window(MenuEntry e) {
    switch (e) {
        case MenuEntry::Config: return FloatingWindow::Config;
        case MenuEntry::Memories: return FloatingWindow::Mem;
        case MenuEntry::ImportExport: return FloatingWindow::Csv;
        case MenuEntry::Info: return FloatingWindow::Wiki;
        case MenuEntry::Vfo: return FloatingWindow::Vfo;
        case MenuEntry::RxView: return FloatingWindow::Mid;
        case MenuEntry::MemoriesList: return FloatingWindow::Right;
        case MenuEntry::Waterfall: return FloatingWindow::Scope;
        case MenuEntry::Keyer: return FloatingWindow::Keyer;
        case MenuEntry::Clock: return FloatingWindow::Clock;
        case MenuEntry::Gains: break;
    }
    return std::nullopt;
}

std::string labelled(const char* pictogram, const LanguageConfig& lang, const char* key) {
    return platform::gui::display_text(std::string(pictogram) + " " + tr(lang, key));
}

void heading(App& app, const char* pictogram, const char* key) {
    const std::string text = labelled(pictogram, app.language, key);
    const ImU32 colour = to_imgui(Rgb{100, 200, 255});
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
    bool value = menu_show_flag(app, c.entry);
    if (ImGui::Checkbox(labelled(c.pictogram, app.language, c.key).c_str(), &value))
        apply_menu_toggle(app, c.entry, value, save);
}

}  // namespace

const std::array<MenuCheckbox, 11> kMenuCheckboxes{{
    {MenuEntry::Config, "⚙", "chk_config"},
    {MenuEntry::Memories, "📕", "chk_memories"},
    {MenuEntry::Gains, "🎚", "chk_gains"},
    {MenuEntry::ImportExport, "📥", "chk_import_export"},
    {MenuEntry::Info, "ℹ", "chk_info"},
    {MenuEntry::Vfo, "🎛", "chk_vfo"},
    {MenuEntry::RxView, "📊", "chk_rx_view"},
    {MenuEntry::MemoriesList, "📋", "chk_memories_list"},
    {MenuEntry::Waterfall, "📈", "chk_waterfall"},
    {MenuEntry::Keyer, "🎙", "chk_keyer"},
    {MenuEntry::Clock, "⏰", "chk_clock"},
}};

const std::array<HelpPage, 3> kHelpPages{{
    {"📖", "btn_tuto_general", "Tutoriel géneral.html"},
    {"🛠", "btn_tuto_compilation", "Tutoriel compilation.html"},
    {"🔌", "btn_tuto_com0com", "Tutoriel virtual com0com.html"},
}};

bool& menu_show_flag(App& app, MenuEntry entry) {
    switch (entry) {
        case MenuEntry::Config: return app.show_config_window;
        case MenuEntry::Memories: return app.show_mem_manager;
        case MenuEntry::Gains: return app.show_gains_window;
        case MenuEntry::ImportExport: return app.show_csv_manager;
        case MenuEntry::Info: return app.show_info_window;
        case MenuEntry::Vfo: return app.show_vfo_window;
        case MenuEntry::RxView: return app.show_mid_window;
        case MenuEntry::MemoriesList: return app.show_right_window;
        case MenuEntry::Waterfall: return app.scope.show_window;
        case MenuEntry::Keyer: return app.keyer.show_window;
        case MenuEntry::Clock: return app.show_clock_window;
    }
    return app.show_clock_window;
}

void apply_menu_toggle(App& app, MenuEntry entry, bool ticked, const AppSaver& save) {
    menu_show_flag(app, entry) = ticked;
    if (entry == MenuEntry::Keyer) app.show_keyer_window = ticked;
    if (entry == MenuEntry::Gains) {
        save(app);
        return;
    }
    if (ticked) return;
    if (auto w = geometry_window(entry)) app.window_open[static_cast<std::size_t>(*w)] = false;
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

void menu_window_contents(App& app, platform::gui::GuiContext& ctx) { draw_menu_window(app, ctx, default_app_saver()); }

}  // namespace quorvan
