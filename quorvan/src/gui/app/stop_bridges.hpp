#pragma once
// Stopping the two audio bridges: the channel closed, both streams paused,
// the line printed, the playback stream dropped, then the capture stream.
#include "gui/app/app.hpp"

namespace quorvan {

void stop_rx_bridge(App& app);
void stop_tx_bridge(App& app);

}  // namespace quorvan
