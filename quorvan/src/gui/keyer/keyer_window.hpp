#pragma once
// The keyer window: its slots, card and beacon cycle.
#include <string>

#include "gui/app/app.hpp"
#include "platform/gui/context.hpp"

namespace quorvan {

// Called by the window's shell once per frame of the window.
void draw_keyer_window(App& app, platform::gui::GuiContext& ctx);

// The path field and the import and length buttons of the slot editor, on
// its copies of the selected slot.
void keyer_slot_mp3_row(const std::string& label, std::string& path_copy, float& tx_copy,
                        const std::string& upload_text, const std::string& calculate_text, App& app);

}  // namespace quorvan
