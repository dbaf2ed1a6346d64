/*
 * Turns the wishes for the two audio bridges into numbered asks to a single worker, and the
 * worker's reports back into App fields. A Side maps each BridgeKind to the App members it uses,
 * so starting, stopping and taking outcomes share one body. Both asks advance `asked`, and
 * take_bridge_outcomes accepts a report only when it carries the current number.
 */
#include "gui/app/audio/audio_bridges.hpp"

#include <utility>

#include "platform/console.hpp"

namespace quorvan {

namespace {

struct Side {
    std::optional<RunningBridge> App::*slot;
    BridgeRetry App::*retry;
    std::string App::*capture;
    std::string App::*playback;
    const char* failure;
};

const Side& side_of(BridgeKind kind) {
    static const Side rx{&App::rx_monitor_bridge, &App::rx_retry, &App::audio_input_device,
                         &App::audio_monitor_device, "Échec de l'activation du retour d'écoute RX : "};
    static const Side tx{&App::tx_bridge, &App::tx_retry, &App::audio_mic_device, &App::audio_output_device,
                         "Échec de l'activation du pont d'émission TX : "};
    return kind == BridgeKind::Receive ? rx : tx;
}

BridgeWorker& worker(App& app) {
    if (!app.bridge_worker) app.bridge_worker = std::make_unique<BridgeWorker>(app.bridge_wake.request);
    return *app.bridge_worker;
}

}  // namespace

void start_bridge(App& app, BridgeKind kind) {
    const Side& s = side_of(kind);
    BridgeRetry& retry = app.*s.retry;
    retry.starting = true;
    worker(app).start(kind, {app.audio_devices, app.*s.capture, app.*s.playback}, ++retry.asked);
}

void stop_bridge(App& app, BridgeKind kind) {
    const Side& s = side_of(kind);
    BridgeRetry& retry = app.*s.retry;
    // Read before the fields are cleared. Stopping a bridge that neither runs nor starts sends
    // nothing, so it does not create the worker either.
    const bool asked = (app.*s.slot).has_value() || retry.starting;
    (app.*s.slot).reset();
    retry.starting = false;
    ++retry.asked;  // a start still under way reports for nothing
    if (asked) worker(app).stop(kind);
}

void start_rx_bridge(App& app) { start_bridge(app, BridgeKind::Receive); }
void start_tx_bridge(App& app) { start_bridge(app, BridgeKind::Transmit); }

void take_bridge_outcomes(App& app) {
    if (!app.bridge_worker) return;
    for (BridgeOutcome& o : app.bridge_worker->take_outcomes()) {
        const Side& s = side_of(o.kind);
        BridgeRetry& retry = app.*s.retry;
        // After a start (1), a stop (2) and a new start (3), a late report of 1 is skipped here
        // and leaves `starting` set for 3.
        if (o.ask != retry.asked) continue;
        retry.starting = false;
        if (!o.error) {
            app.*s.slot = RunningBridge{std::move(o.path)};
            retry.last_try.reset();
            retry.last_error.clear();
            continue;
        }
        // Compared before the new text is moved in. A success clears `last_error`, so the same
        // failure prints again after a bridge that worked.
        if (*o.error != retry.last_error) platform::console_err(s.failure + *o.error + "\n");
        retry.last_error = std::move(*o.error);
    }
}

void settle_audio_bridges(App& app) {
    if (app.bridge_worker) app.bridge_worker->wait_idle();
    take_bridge_outcomes(app);
}

}  // namespace quorvan
