#include "gui/app/audio/audio_bridges.hpp"
#include "gui/app/frame_steps.hpp"
#include "gui/app/stop_bridges.hpp"
#include "platform/console.hpp"

namespace quorvan {

namespace {

constexpr platform::Duration kRetryInterval = std::chrono::seconds(1);

struct Bridge {
    std::optional<AudioBridge> App::*slot;
    BridgeRetry App::*retry;
    void (*stop)(App&);
    std::optional<std::string> (*start)(App&);
    const char* failure;
};

// A failed start leaves the bridge absent: it is tried again a second later,
// each try costing the GUI thread what opening the cards costs.
void keep(App& app, platform::SteadyTime now, bool wanted, const Bridge& b) {
    BridgeRetry& retry = app.*b.retry;
    if (!wanted) {
        retry = {};
        if (app.*b.slot) b.stop(app);
        return;
    }
    if (app.*b.slot) return;
    if (retry.last_try && platform::elapsed_since(now, *retry.last_try) < kRetryInterval) return;
    retry.last_try = now;
    auto error = b.start(app);
    if (!error) {
        retry = {};
        return;
    }
    if (*error != retry.last_error) platform::console_err(b.failure + *error + "\n");
    retry.last_error = std::move(*error);
}

}  // namespace

void supervise_audio_bridges(App& app) { supervise_audio_bridges(app, platform::system_clock()); }

void supervise_audio_bridges(App& app, platform::Clock& clock) {
    const platform::SteadyTime now = clock.now();
    const bool linked = app.link_running && app.radio_answered;
    keep(app, now, linked && app.rx_audio_monitor && !app.transmitting,
         {&App::rx_monitor_bridge, &App::rx_retry, stop_rx_bridge, start_rx_bridge,
          "Échec de l'activation du retour d'écoute RX : "});
    // The keyer's message alone goes on the air: the microphone stays out of it.
    keep(app, now, linked && app.is_data_mode && app.transmitting && !app.keyer.running,
         {&App::tx_bridge, &App::tx_retry, stop_tx_bridge, start_tx_bridge,
          "Échec de l'activation du pont d'émission TX : "});
}

}  // namespace quorvan
