/*
 * Runs the GUI side of link care: pacing frequency sends, acting on status texts and reconnecting.
 * A status text makes apply_link_status disconnect and, while attempts remain, set
 * reconnect_deadline; run_reconnect_timer calls connect in the first frame at or after it. Both
 * timed steps ask for a root repaint while they wait, since time is only checked when a frame
 * runs.
 */
#include "gui/app/link_supervision.hpp"

#include <thread>
#include <utility>

#include "database/eibi_search.hpp"
#include "platform/console.hpp"

namespace quorvan {

using platform::gui::ROOT_VIEWPORT;

void send_pending_frequency(App& app, platform::gui::GuiContext& ctx) {
    if (!app.link_running || !app.radio_answered || app.frequency == app.last_sent_frequency) return;
    const platform::SteadyTime now = ctx.clock().now();
    // After a send at 0 ms, changes at 10 and 30 ms only update app.frequency; the first frame
    // from 50 ms on sends the latest value alone.
    if (platform::elapsed_since(now, app.last_frequency_sent_at) < kFrequencySendInterval) {
        ctx.request_repaint_after_of(ROOT_VIEWPORT, kFrequencyRecheck);
        return;
    }
    send_command(app, RadioCommand::set_frequency(app.frequency));
    app.last_sent_frequency = app.frequency;
    app.last_frequency_sent_at = now;
    // The link thread just woken often waits for this thread's processor:
    // it takes the set now rather than after the frame is drawn.
    std::this_thread::yield();
}

void run_reconnect_timer(App& app, platform::gui::GuiContext& ctx, const LinkLaunch& launch) {
    if (!app.reconnect_deadline) return;
    if (ctx.clock().now() < *app.reconnect_deadline) {
        ctx.request_repaint_after_of(ROOT_VIEWPORT, kReconnectRecheck);
        return;
    }
    // Cleared before connect, so one deadline gives one attempt.
    app.reconnect_deadline.reset();
    // The repaint handle holds its own copy of the requester and not a reference to ctx.
    platform::gui::RepaintRequester requester = ctx.repaint_requester();
    const RepaintHandle repaint{[requester] { requester.request(); }};
    if (auto error = connect(app, repaint, ctx.clock(), launch)) {
        std::string text = std::string(kReconnectFailedPrefix) + *error;
        platform::console_err(text + "\n");
        app.status_text = std::move(text);
        app.reconnect_attempts = 0;
    }
}

void apply_link_status(App& app, platform::gui::GuiContext& ctx, DrainOutcome& drain) {
    // Holds back sends until the radio answers again, while the link itself keeps running.
    if (drain.resync_requested) app.radio_answered = false;
    if (!drain.pending_status) return;
    std::string text = std::move(*drain.pending_status);
    drain.pending_status.reset();
    // With 2 attempts left, two status texts each schedule a reconnection; a third is shown to the
    // user and the link stays down.
    if (app.reconnect_attempts > 0) {
        --app.reconnect_attempts;
        disconnect(app, ctx.clock());
        app.status_text = std::string(kReconnectText);
        app.reconnect_deadline = ctx.clock().now() + kReconnectDelay;
    } else {
        disconnect(app, ctx.clock());
        app.status_text = std::move(text);
    }
}

void refresh_eibi_lists(App& app, platform::gui::GuiContext& /*ctx*/, bool eibi_refresh) {
    if (!eibi_refresh) return;
    EibiLists lists = eibi_lists(app.eibi_search_text, app.frequency);
    app.eibi_search_results = std::move(lists.search);
    app.eibi_nearby = std::move(lists.nearby);
}

}  // namespace quorvan
