#include "gui/app/audio/audio_bridges.hpp"
#include "gui/app/frame_steps.hpp"
#include "gui/app/stop_bridges.hpp"
#include "platform/console.hpp"

namespace quorvan {

namespace {

// A failed start leaves the bridge absent: the next frame tries again.
void keep(App& app, bool wanted, std::optional<AudioBridge>& slot, void (*stop)(App&),
          std::optional<std::string> (*start)(App&), const char* failure) {
    if (!wanted) {
        if (slot) stop(app);
    } else if (!slot) {
        if (auto error = start(app)) platform::console_err(failure + *error + "\n");
    }
}

}  // namespace

void supervise_audio_bridges(App& app) {
    const bool linked = app.link_running && app.radio_answered;
    keep(app, linked && app.rx_audio_monitor && !app.transmitting, app.rx_monitor_bridge, stop_rx_bridge,
         start_rx_bridge, "Échec de l'activation du retour d'écoute RX : ");
    keep(app, linked && app.is_data_mode && app.transmitting, app.tx_bridge, stop_tx_bridge, start_tx_bridge,
         "Échec de l'activation du pont d'émission TX : ");
}

}  // namespace quorvan
