#include "gui/app/frame_steps.hpp"
#include "gui/keyer/beacon.hpp"

namespace quorvan {

void run_beacon_step(App& app, platform::gui::GuiContext& ctx) {
    if (!app.keyer.running) return;
    // Frames keep coming while the cycle runs, input or not.
    ctx.request_repaint_after_of(platform::gui::ROOT_VIEWPORT, kBeaconRepaint);
    run_beacon_step(app, ctx.clock(), mp3_keyer_sound(app.audio_devices));
}

}  // namespace quorvan
