#include "gui/app/frame_steps.hpp"
#include "gui/keyer/beacon.hpp"
#include "gui/keyer/keyer_import.hpp"

namespace quorvan {

void run_beacon_step(App& app, platform::gui::GuiContext& ctx) {
    if (app.keyer.import_dialog) {
        // The dialog is pumped from these frames, so they keep coming while it is up.
        ctx.request_repaint_after_of(platform::gui::ROOT_VIEWPORT, kImportDialogPump);
        continue_keyer_import(app);
    }
    if (!app.keyer.running) return;
    // Frames keep coming while the cycle runs, input or not.
    ctx.request_repaint_after_of(platform::gui::ROOT_VIEWPORT, kBeaconRepaint);
    run_beacon_step(app, ctx.clock(), mp3_keyer_sound(app.audio_devices));
}

}  // namespace quorvan
