/*
 * Builds the table of level sliders and draws the levels window from it. Each entry ties a label
 * key and an App byte to the radio command that carries it, both looked up by command tag. Drawing
 * a slider edits the App field in place; only then does apply_level_change read that field back,
 * send it and save.
 */
#include "gui/view/gains_window.hpp"

#include "gui/app/control_fields.hpp"
#include "gui/app/link_ops.hpp"
#include "platform/gui/text.hpp"

namespace quorvan {

namespace {

constexpr Rgb kLevelBlue{13, 71, 161};
constexpr Rgb kLevelRed{183, 28, 28};
using Tag = RadioCommand::Tag;

}  // namespace

namespace {

// Its label and field come from the control's row.
LevelSlider slider(Tag command, Rgb colour) {
    // Each command passed here needs a row in the control table, since the lookup's result is
    // dereferenced at once.
    const ControlField& f = *control_field(command);
    return {f.slider_label, f.level, command, colour};
}

}  // namespace

// In the window's order.
const std::array<LevelSlider, 11> kLevelSliders{{
    slider(Tag::SetAfGain, kLevelBlue),
    slider(Tag::SetRfGain, kLevelBlue),
    slider(Tag::SetSquelch, kLevelBlue),
    slider(Tag::SetNoiseBlankerLevel, kLevelBlue),
    slider(Tag::SetNoiseReductionLevel, kLevelBlue),
    slider(Tag::SetMicGain, kLevelBlue),
    slider(Tag::SetCompLevel, kLevelBlue),
    slider(Tag::SetMonitorLevel, kLevelBlue),
    slider(Tag::SetRfPower, kLevelRed),
    slider(Tag::SetUsbRxLevel, kLevelBlue),
    slider(Tag::SetUsbTxLevel, kLevelRed),
}};

// Call it after the field holds the new level: the value sent is read from the App, not passed in.
// Saving happens with the link down too, so a level set offline is kept.
void apply_level_change(App& app, const LevelSlider& slider, platform::SteadyTime now, const AppSaver& save) {
    app.last_user_action = now;
    if (app.link_running) send_command(app, RadioCommand::with_value(slider.command, app.*slider.field));
    save(app);
}

void draw_level_sliders(App& app, platform::Clock& clock, const AppSaver& save) {
    for (std::size_t i = 0; i < kLevelSliders.size(); ++i) {
        const LevelSlider& s = kLevelSliders[i];
        // Starts false for each slider, so one slider's move cannot trigger a send for the next.
        bool changed = false;
        ImGui::BeginGroup();
        draw_level_slider(tr(app.language, s.label_key), app.*s.field, s.colour, changed);
        ImGui::EndGroup();
        if (changed) apply_level_change(app, s, clock.now(), save);
        // 8 points between sliders and 12 after the last, which sets the close button apart.
        ImGui::Dummy({0, i + 1 < kLevelSliders.size() ? 8.0f : 12.0f});
    }
    const std::string close = platform::gui::display_text(tr(app.language, "btn_close"));
    if (ImGui::Button(close.c_str(), {ImGui::GetContentRegionAvail().x, 0})) app.show_gains_window = false;
}

void gains_window_contents(App& app, platform::gui::GuiContext& ctx) {
    ImGui::BeginGroup();
    // No saver is passed, so the default one declared in the header does the saving.
    draw_level_sliders(app, ctx.clock());
    ImGui::EndGroup();
}

}  // namespace quorvan
