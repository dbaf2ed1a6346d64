/*
 * Names the bridge kind for each stop and leaves the work to stop_bridge.
 */
#include "gui/app/stop_bridges.hpp"

#include "gui/app/audio/audio_bridges.hpp"

namespace quorvan {

void stop_rx_bridge(App& app) { stop_bridge(app, BridgeKind::Receive); }
void stop_tx_bridge(App& app) { stop_bridge(app, BridgeKind::Transmit); }

}  // namespace quorvan
