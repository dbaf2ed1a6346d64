#include "gui/app/audio/audio_bridges.hpp"
#include "gui/app/frame_steps.hpp"

namespace quorvan {

namespace {

constexpr platform::Duration kRetryInterval = std::chrono::seconds(1);

// Only asks: the worker opens and closes the streams. A failed start leaves
// the bridge absent and is asked again a second after it was asked.
void keep(App& app, platform::SteadyTime now, bool wanted, BridgeKind kind, std::optional<RunningBridge>& slot,
          BridgeRetry& retry) {
    if (!wanted) {
        if (slot || retry.starting) stop_bridge(app, kind);
        retry.last_try.reset();
        retry.last_error.clear();
        return;
    }
    if (slot || retry.starting) return;
    if (retry.last_try && platform::elapsed_since(now, *retry.last_try) < kRetryInterval) return;
    retry.last_try = now;
    start_bridge(app, kind);
}

}  // namespace

void supervise_audio_bridges(App& app) { supervise_audio_bridges(app, platform::system_clock()); }

void supervise_audio_bridges(App& app, platform::Clock& clock) {
    take_bridge_outcomes(app);
    const platform::SteadyTime now = clock.now();
    const bool linked = app.link_running && app.radio_answered;
    keep(app, now, linked && app.rx_audio_monitor && !app.transmitting, BridgeKind::Receive, app.rx_monitor_bridge,
         app.rx_retry);
    // The keyer's message alone goes on the air: the microphone stays out of it.
    keep(app, now, linked && app.is_data_mode && app.transmitting && !app.keyer.running, BridgeKind::Transmit,
         app.tx_bridge, app.tx_retry);
}

}  // namespace quorvan
