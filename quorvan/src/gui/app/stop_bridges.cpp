#include "gui/app/stop_bridges.hpp"

#include <optional>
#include <utility>

#include "platform/console.hpp"

namespace quorvan {

namespace {

void stop_bridge(std::optional<AudioBridge>& slot, const char* line) {
    if (!slot) return;
    AudioBridge bridge = std::move(*slot);
    slot.reset();
    bridge.pause();
    platform::console_out(line);
    bridge.release();
}

}  // namespace

void stop_rx_bridge(App& app) { stop_bridge(app.rx_monitor_bridge, "Pont audio d'écoute RX désactivé\n"); }
void stop_tx_bridge(App& app) { stop_bridge(app.tx_bridge, "Pont audio d'émission TX désactivé\n"); }

}  // namespace quorvan
