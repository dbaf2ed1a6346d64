/*
 * Draws the node's window with Dear ImGui, building it anew each frame from the VoipApp.
 * update_voip_window notes the role at the start of the frame, draws the parts from top to bottom,
 * and saves the configuration once at the end if a widget reported an edit. The helpers that edit
 * settings write straight into app.config and return true on a change, so their results are OR-ed
 * up to that save. Streaming, link state and levels are read through load() at the point of use.
 */
#include "voip_window.hpp"

#include <imgui.h>

#include <algorithm>
#include <iterator>

namespace velmora {

Rgb panel_colour(VoipRole role) { return role == VoipRole::Server ? Rgb{35, 10, 10} : Rgb{10, 25, 35}; }

const char* role_heading(VoipRole role) {
    return role == VoipRole::Server ? "STATION RADIO (SERVEUR)" : "OPÉRATEUR DISTANT (CLIENT)";
}

// A heard peer wins over streaming, so the order of the tests matters: both true gives green,
// streaming alone gives yellow, neither gives grey.
Rgb indicator_colour(bool streaming, bool peer_heard) {
    if (peer_heard) return {0, 255, 0};
    if (streaming) return {255, 215, 0};
    return {96, 96, 96};
}

const char* link_button_text(bool streaming) { return streaming ? "🔴 STOP" : "🟢 START"; }

float level_fraction(std::uint32_t level) { return std::min(static_cast<float>(level) / 100.0f, 1.0f); }

// The text rows point into `config`, so they must not outlive it, and they edit the role that is
// active at the time of the call. A Server has no remote fields to type: its peer row is fixed
// text with a null value pointer.
std::vector<GridRow> network_rows(VoipConfig& config) {
    RoleSettings& r = config.active();
    std::vector<GridRow> rows;
    rows.push_back({"Port Local:", GridRow::TextField, &r.local_port, {}});
    if (config.active_mode == VoipRole::Client) {
        rows.push_back({"IP Radio:", GridRow::TextField, &r.remote_ip, {}});
        rows.push_back({"Port Radio:", GridRow::TextField, &r.remote_port, {}});
    } else {
        rows.push_back({"IP Cible:", GridRow::FixedText, nullptr, DYNAMIC_PEER_TEXT});
    }
    return rows;
}

namespace {

// The atlas holds the regular sizes, then the bold ones.
constexpr float REGULAR_SIZES[] = {15.f, 18.f};  // body, button
constexpr float BOLD_SIZES[] = {20.f};           // heading
constexpr int BUTTON_FONT = 1;
// The first bold size follows the regular ones: with two regular sizes, body is 0, button is 1 and
// heading is 2. Adding a regular size moves it along; reordering them would break BUTTON_FONT.
constexpr int HEADING_FONT = static_cast<int>(std::size(REGULAR_SIZES));

struct WindowFonts {
    ImFont* heading = nullptr;
    ImFont* button = nullptr;
};

// Absent from an atlas built without them (the default font stands in).
WindowFonts window_fonts(const ImFontAtlas& atlas) {
    // An index past the end gives null, and the drawing code then skips both the push and the
    // matching pop.
    auto at = [&](int i) { return i < atlas.Fonts.Size ? atlas.Fonts[i] : nullptr; };
    return {at(HEADING_FONT), at(BUTTON_FONT)};
}

ImU32 to_u32(Rgb c) { return IM_COL32(c.r, c.g, c.b, 255); }
ImVec4 to_vec4(Rgb c) { return ImVec4(c.r / 255.f, c.g / 255.f, c.b / 255.f, 1.f); }

// ImGui calls this when the edited text changes length. Resizing the string may move its storage,
// so Buf has to be pointed at the new data or ImGui would go on writing to the old one.
int grow_string(ImGuiInputTextCallbackData* data) {
    if (data->EventFlag == ImGuiInputTextFlags_CallbackResize) {
        auto* s = static_cast<std::string*>(data->UserData);
        s->resize(static_cast<std::size_t>(data->BufTextLen));
        data->Buf = s->data();
    }
    return 0;
}

bool input_string(const char* id, std::string& value) {
    // The size passed counts the terminating null, which std::string keeps room for beyond its
    // capacity. Text that outgrows it goes through grow_string.
    return ImGui::InputText(id, value.data(), value.capacity() + 1, ImGuiInputTextFlags_CallbackResize, grow_string,
                            &value);
}

void draw_role_heading(VoipRole role, const WindowFonts& fonts) {
    if (fonts.heading) ImGui::PushFont(fonts.heading);
    const char* text = role_heading(role);
    const float w = ImGui::CalcTextSize(text).x;
    // The width is measured with the heading font already pushed, so the centring fits what is
    // drawn. A heading wider than the window starts at 0 instead of off its left edge.
    ImGui::SetCursorPosX(std::max(0.f, (ImGui::GetWindowSize().x - w) * 0.5f));
    ImGui::TextColored(ImVec4(1, 1, 1, 1), "%s", text);
    if (fonts.heading) ImGui::PopFont();
}

bool draw_role_selector(VoipConfig& config) {
    bool edited = false;
    ImGui::AlignTextToFramePadding();
    ImGui::TextUnformatted("RÔLE :");
    const struct {
        const char* label;
        VoipRole role;
    } choices[] = {{"RADIO", VoipRole::Server}, {"OPÉRATEUR", VoipRole::Client}};
    for (const auto& c : choices) {
        ImGui::SameLine();
        const bool selected = config.active_mode == c.role;
        // An explicit width: with 0 the first choice would stretch over the rest of the line and
        // leave no room for the second.
        const ImVec2 size(ImGui::CalcTextSize(c.label).x, 0);
        // A click on the role already active is not an edit, so it causes no save.
        if (ImGui::Selectable(c.label, selected, 0, size) && !selected) {
            config.active_mode = c.role;
            edited = true;
        }
    }
    return edited;
}

bool draw_device_choices(const char* id, std::string& stored, const std::vector<std::string>& names) {
    bool edited = false;
    ImGui::SetNextItemWidth(220);
    // The stored name is the preview even when no listed device carries it, so a missing device
    // stays visible and stored until another is picked.
    if (ImGui::BeginCombo(id, stored.c_str())) {
        for (std::size_t i = 0; i < names.size(); ++i) {
            // The index makes the ID, as two devices may have the same name.
            ImGui::PushID(static_cast<int>(i));
            const bool selected = names[i] == stored;
            if (ImGui::Selectable(names[i].c_str(), selected) && !selected) {
                stored = names[i];
                edited = true;
            }
            if (selected) ImGui::SetItemDefaultFocus();
            ImGui::PopID();
        }
        ImGui::EndCombo();
    }
    return edited;
}

// Each call needs an ImGui::EndChild after the group's content. The zero width takes what is left
// of the line, and the height follows the content.
bool begin_group(const char* id, const char* label) {
    ImGui::BeginChild(id, ImVec2(0, 0), ImGuiChildFlags_Border | ImGuiChildFlags_AutoResizeY);
    ImGui::TextUnformatted(label);
    return true;
}

bool draw_audio_grid(VoipApp& app, RoleSettings& role) {
    bool edited = false;
    if (ImGui::BeginTable("audio_grid", 2)) {
        ImGui::TableSetupColumn("label", ImGuiTableColumnFlags_WidthFixed);
        ImGui::TableSetupColumn("value", ImGuiTableColumnFlags_WidthStretch);
        ImGui::TableNextRow();
        ImGui::TableNextColumn();
        ImGui::AlignTextToFramePadding();
        ImGui::TextUnformatted("Entrée:");
        ImGui::TableNextColumn();
        edited |= draw_device_choices("##input", role.selected_input, app.input_device_names);
        ImGui::TableNextRow();
        ImGui::TableNextColumn();
        ImGui::AlignTextToFramePadding();
        ImGui::TextUnformatted("Sortie:");
        ImGui::TableNextColumn();
        edited |= draw_device_choices("##output", role.selected_output, app.output_device_names);
        ImGui::EndTable();
    }
    return edited;
}

bool draw_network_grid(VoipConfig& config) {
    bool edited = false;
    if (ImGui::BeginTable("network_grid", 2)) {
        ImGui::TableSetupColumn("label", ImGuiTableColumnFlags_WidthFixed);
        ImGui::TableSetupColumn("value", ImGuiTableColumnFlags_WidthStretch);
        for (auto& row : network_rows(config)) {
            ImGui::TableNextRow();
            ImGui::TableNextColumn();
            ImGui::AlignTextToFramePadding();
            ImGui::TextUnformatted(row.label.c_str());
            ImGui::TableNextColumn();
            if (row.kind == GridRow::TextField) {
                // Every field uses the ID "##field"; the row's label keeps them apart, so labels
                // must differ within one grid.
                ImGui::PushID(row.label.c_str());
                edited |= input_string("##field", *row.value);
                ImGui::PopID();
            } else {
                ImGui::TextColored(to_vec4({144, 238, 144}), "%s", row.fixed.c_str());
            }
        }
        ImGui::EndTable();
    }
    return edited;
}

void draw_link_controls(VoipApp& app, const WindowFonts& fonts) {
    // One reading decides both the button's label and what a click does, so a run that ends in
    // between cannot turn a click on STOP into a start.
    const bool streaming = app.streaming->load();
    if (fonts.button) ImGui::PushFont(fonts.button);
    bool clicked = streaming ? ImGui::Button(link_button_text(true))
                             : ImGui::Button(link_button_text(false), ImVec2(140, 40));
    if (fonts.button) ImGui::PopFont();
    if (clicked) {
        if (streaming)
            stop_streaming(app);
        else
            start_streaming(app);
    }
    ImGui::SameLine();
    ImGui::AlignTextToFramePadding();
    ImGui::TextUnformatted("  LIAISON :");
    ImGui::SameLine();
    // Taken before Dummy moves the cursor on. Dummy reserves 20 by 20 pixels, and the circle of
    // radius 10 is centred in them.
    const ImVec2 at = ImGui::GetCursorScreenPos();
    ImGui::Dummy(ImVec2(20, 20));
    // Read again, so that the dot already shows the effect of a click handled above.
    const Rgb c = indicator_colour(app.streaming->load(), app.peer_heard->load());
    ImGui::GetWindowDrawList()->AddCircleFilled(ImVec2(at.x + 10, at.y + 10), 10, to_u32(c));
}

}  // namespace

platform::gui::FontOptions voip_font_options() {
    platform::gui::FontOptions fonts;
    fonts.sizes.assign(std::begin(REGULAR_SIZES), std::end(REGULAR_SIZES));
    fonts.bold_sizes.assign(std::begin(BOLD_SIZES), std::end(BOLD_SIZES));
    fonts.emoji = {U'🟢', U'🔴'};  // the link button's marks, the window's only emoji
    return fonts;
}

bool update_voip_window(VoipApp& app, platform::gui::GuiContext& ctx) {
    const WindowFonts fonts = window_fonts(*ImGui::GetIO().Fonts);
    bool edited = false;
    const VoipRole role = app.config.active_mode;  // the frame draws the role it started with
    const ImGuiViewport* vp = ImGui::GetMainViewport();
    ImGui::SetNextWindowPos(vp->WorkPos);
    ImGui::SetNextWindowSize(vp->WorkSize);
    ImGui::PushStyleColor(ImGuiCol_WindowBg, to_vec4(panel_colour(role)));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(12, 12));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 0);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0);
    ImGui::Begin("##central", nullptr,
                 ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoSavedSettings |
                     ImGuiWindowFlags_NoBringToFrontOnFocus);
    // Begin has taken the padding, rounding and border for this window; popping the three here
    // keeps them from the groups and popups drawn inside it.
    ImGui::PopStyleVar(3);

    draw_role_heading(role, fonts);
    ImGui::Dummy(ImVec2(0, 10));
    edited |= draw_role_selector(app.config);

    // Grids edit the role the frame started with, even if the selector just changed it.
    const VoipRole picked = app.config.active_mode;
    app.config.active_mode = role;
    RoleSettings& settings = app.config.active();
    begin_group("audio_group", "AUDIO");
    edited |= draw_audio_grid(app, settings);
    ImGui::EndChild();
    begin_group("network_group", "RÉSEAU");
    edited |= draw_network_grid(app.config);
    ImGui::EndChild();
    // Put back before the link controls and the save, so both find the role just picked in the
    // configuration.
    app.config.active_mode = picked;

    if (app.voip_status) ImGui::TextColored(to_vec4({255, 128, 128}), "%s", app.voip_status->c_str());
    ImGui::Dummy(ImVec2(0, 10));
    draw_link_controls(app, fonts);
    ImGui::Dummy(ImVec2(0, 15));
    // A width of -FLT_MIN stretches the bar to the right edge of the content area.
    ImGui::ProgressBar(level_fraction(app.capture_level->load()), ImVec2(-FLT_MIN, 0), "INPUT");
    ImGui::ProgressBar(level_fraction(app.playback_level->load()), ImVec2(-FLT_MIN, 0), "OUTPUT");

    ImGui::End();
    ImGui::PopStyleColor();

    // A typed character counts as an edit, so typing in a field writes the file on each frame that
    // changes the text.
    if (edited) save_voip_config(app.config, app.config_path);
    // Stopped, nothing shown moves on its own: the next frame comes with input.
    if (app.streaming->load()) ctx.request_repaint_after(FRAME_INTERVAL);
    return edited;
}

}  // namespace velmora
