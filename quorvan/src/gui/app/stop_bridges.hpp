#pragma once
// Stopping the two audio bridges: an ask to the bridge worker, which closes
// the channel, pauses both streams, prints the line, then drops the
// playback stream and the capture stream. The field is empty at once.
#include "gui/app/app.hpp"

namespace quorvan {

void stop_rx_bridge(App& app);
void stop_tx_bridge(App& app);

}  // namespace quorvan
