#include "gui/app/audio/sound_cards.hpp"
#include "gui/app/frame_steps.hpp"
#include "gui/view_layout/floating_windows.hpp"

namespace quorvan {

void choose_keyer_card_after_first_frame(App& app, platform::gui::GuiContext& ctx) {
    if (!app.keyer_card_choice) return;
    if (!app.first_frame_shown) {
        // This frame shows the windows; the choice comes with the next one.
        app.first_frame_shown = true;
        ctx.request_repaint_of(platform::gui::ROOT_VIEWPORT);
        return;
    }
    select_keyer_output_card(app.keyer, app.keyer_card_choice);
    app.keyer_card_choice = nullptr;
    ctx.request_repaint_of(floating_window_id(FloatingWindow::Keyer));
}

}  // namespace quorvan
