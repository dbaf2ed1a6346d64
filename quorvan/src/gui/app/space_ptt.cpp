/*
 * Turns Space key events into switching the transmitter on and off. read_space_keys gathers one
 * frame's events, apply_space_ptt decides from them and tx_lock whether app.transmitting flips,
 * and key_transmitter carries the flip out.
 */
#include "gui/app/space_ptt.hpp"

#include "gui/app/link_ops.hpp"
#include "gui/view_layout/panels.hpp"
#include "imgui.h"
#include "imgui_internal.h"

namespace quorvan {

namespace {

void key_transmitter(App& app, bool on, platform::Clock& clock) {
    app.last_user_action = clock.now();
    app.transmitting = on;
    if (app.link_running) send_command(app, RadioCommand::with_switch(RadioCommand::Tag::SetPtt, on));
}

}  // namespace

bool apply_space_ptt(App& app, const SpaceKeys& keys, const SpaceTarget& target, platform::Clock& clock) {
    if (!app.radio_answered || target.text_editing || !target.over_window) return false;
    if (app.tx_lock) {
        if (!keys.pressed) return false;
        key_transmitter(app, !app.transmitting, clock);
        return true;
    }
    bool changed = false;
    // A repeat counts too, so a Space already held when the pointer reaches the window still keys.
    if ((keys.pressed || keys.repeated) && !app.transmitting) {
        key_transmitter(app, true, clock);
        changed = true;
    }
    // Tested after the press: both in one frame key and unkey, and the result is true.
    if (keys.released && app.transmitting) {
        key_transmitter(app, false, clock);
        changed = true;
    }
    return changed;
}

SpaceKeys read_space_keys() {
    SpaceKeys keys;
    if (!imgui_frame_running()) return keys;
    keys.pressed = ImGui::IsKeyPressed(ImGuiKey_Space, false);
    // With repeat on, ImGui also reports the first press, hence the exclusion.
    keys.repeated = !keys.pressed && ImGui::IsKeyPressed(ImGuiKey_Space, true);
    keys.released = ImGui::IsKeyReleased(ImGuiKey_Space);
    return keys;
}

bool text_field_active() {
    const ImGuiContext* g = ImGui::GetCurrentContext();
    return g != nullptr && g->ActiveId != 0 && g->ActiveId == g->InputTextState.ID;
}

}  // namespace quorvan
