/*
 * Runs one pass of the GUI: it paces the frame, takes in input and radio events, supervises the
 * link and audio, draws the panels and windows, then requests repaints and saves changed settings.
 * The steps communicate through App, so their order decides what is drawn in the same pass.
 * FramePacer keeps a last frame time per viewport but one count of forced frames for all of them.
 */
#include "gui/app/frame.hpp"

#include "gui/app/frame_steps.hpp"
#include "gui/app/language.hpp"
#include "gui/app/link_supervision.hpp"
#include "gui/app/radio_events.hpp"
#include "gui/app/version.hpp"

namespace quorvan {

using platform::gui::ROOT_VIEWPORT;
using platform::gui::ViewportCommand;

bool FramePacer::pace(platform::gui::GuiContext& ctx, bool uncapped) {
    platform::Clock& clock = ctx.clock();
    const platform::SteadyTime t0 = clock.now();
    std::lock_guard lock(mutex_);
    // A viewport seen for the first time starts at t0, so its first gap is zero.
    auto [it, inserted] = last_frame_.try_emplace(ctx.viewport_id(), t0);
    platform::SteadyTime& entry = it->second;
    const platform::Duration gap = platform::elapsed_since(t0, entry);
    if (gap > kIdlePause) {
        // After a long pause this pass and the following ones each request another repaint until
        // the count reaches zero, whichever viewport they belong to.
        forced_left_.store(kForcedFrames);
        entry = t0;
    }
    const std::uint32_t c = forced_left_.load();
    if (c > 0) {
        forced_left_.store(c - 1);
        ctx.request_repaint();
    }
    // A shorter gap leaves entry untouched, so quick repeated calls add up until they count as a
    // frame.
    if (gap > kUncountedGap) {
        if (gap < kFrameInterval && !uncapped) clock.sleep_for(kFrameInterval - gap);
        // Read again after the sleep, so the time slept is not counted in the next gap.
        entry = clock.now();
    }
    return c > 0;
}

namespace {

FramePacer& process_pacer() {
    // A single instance, so pace_frame and the short update_frame share the same times and forced
    // count.
    static FramePacer pacer;
    return pacer;
}

}  // namespace

bool pace_frame(platform::gui::GuiContext& ctx, bool uncapped) { return process_pacer().pace(ctx, uncapped); }

void update(App& app, platform::gui::GuiContext& ctx) {
    // The bar never stays minimised.
    if (ctx.viewport_info().minimized.value_or(false)) {
        ctx.send_viewport_cmd(ViewportCommand::minimized(false));
        ctx.send_viewport_cmd(ViewportCommand::focus());
    }
    ctx.send_viewport_cmd(ViewportCommand::set_title(tr(app.language, std::string("window_title")) + " - v" +
                                                     version_text()));
    update_frame(app, ctx);
}

void update_frame(App& app, platform::gui::GuiContext& ctx) {
    update_frame(app, ctx, default_link_launch(), process_pacer());
}

void update_frame(App& app, platform::gui::GuiContext& ctx, const LinkLaunch& launch, FramePacer& pacer,
                  const FrameObserver& observer) {
    // The observer hears a step's name before it runs; steps skipped for want of an event receiver
    // are not reported.
    const auto step = [&](std::string_view name) {
        if (observer) observer(name);
    };
    step("pace_frame");
    pacer.pace(ctx, false);
    step("handle_knob_events");
    handle_knob_events(app, ctx);
    step("capture_root_focus");
    // Read once here and passed on, so the floating windows and the root close step act on the
    // same answer.
    const bool close_requested = capture_root_focus(app, ctx);
    step("send_pending_frequency");
    send_pending_frequency(app, ctx);
    step("run_reconnect_timer");
    run_reconnect_timer(app, ctx, launch);
    if (app.event_receiver) {
        step("drain_radio_events");
        DrainOutcome drain = drain_radio_events(app, ctx);
        step("apply_link_status");
        apply_link_status(app, ctx, drain);
        step("refresh_eibi_lists");
        refresh_eibi_lists(app, ctx, drain.eibi_refresh);
        // The windows showing what the radio changed draw in this pass.
        step("repaint_drained_views");
        pacer.views.repaint_changed(app, ctx);
    }
    step("run_beacon_step");
    run_beacon_step(app, ctx);
    step("supervise_audio_bridges");
    // Installed once, before the bridges are supervised. It holds its own requester rather than
    // ctx, so it can be called after this pass ends.
    if (!app.bridge_wake.request) app.bridge_wake.request = [r = ctx.repaint_requester()] { r.request(); };
    supervise_audio_bridges(app, ctx.clock());
    step("choose_keyer_card_after_first_frame");
    // While a choice is pending, the first pass only asks for another frame; the cards are looked
    // up in the next, after the windows have appeared.
    choose_keyer_card_after_first_frame(app, ctx);
    step("apply_theme");
    apply_theme(app, ctx);
    step("show_top_panel");
    show_top_panel(app, ctx);
    step("show_floating_windows");
    show_floating_windows(app, ctx, close_requested);
    step("show_central_panel");
    show_central_panel(app, ctx);
    step("handle_space_ptt");
    handle_space_ptt(app, ctx);
    step("raise_windows_on_root_focus");
    raise_windows_on_root_focus(app, ctx);
    step("handle_root_close");
    handle_root_close(app, ctx, close_requested);
    // Windows draw only in their own frames: whatever changed in this pass
    // (a window, the knob, the link, a timer) asks for those that show it.
    step("repaint_changed_views");
    pacer.views.repaint_changed(app, ctx);
    // Last, so that changes made by any step above are in the App when it is compared and saved.
    pacer.settings.save_changed(app);
}

}  // namespace quorvan
