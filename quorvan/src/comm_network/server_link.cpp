#include "comm_network/server_link.hpp"

#include <string>

#include "comm_network/tcp_serial_bridge.hpp"
#include "platform/console.hpp"

namespace quorvan {

using namespace std::chrono_literals;

void run_server_link(LinkParams params, platform::Clock& clock) {
    LinkToken lifetime = std::move(params.lifetime);
    {
        LinkParams owned = std::move(params);
        platform::console_out("🖥️ [Intercepteur] Mode SERVEUR actif sur le port réseau " +
                              std::to_string(owned.tcp_port) + "\n");
        // The bridge runs on this thread, so the connection that owns it joins it.
        run_tcp_serial_bridge(owned.endpoint, owned.stop_flag, owned.baud_rate, owned.tcp_port, owned.civ_address,
                              lifetime, owned.allowed_clients, clock);
        // A bridge that could not listen ends at once; the link still lasts until stopped.
        while (!stop_requested(owned.stop_flag)) clock.sleep_for(200ms);
    }
    // Dropped last: a following connect waits for this to know the port is free.
    lifetime.reset();
}

}  // namespace quorvan
