#pragma once
// Stopping the two audio bridges; dropping a bridge stops both its streams.
#include "gui/app/app.hpp"

namespace quorvan {

void stop_rx_bridge(App& app);
void stop_tx_bridge(App& app);

}  // namespace quorvan
