#include "comm_network/server_link.hpp"

#include <string>
#include <thread>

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
        std::thread bridge([endpoint = owned.endpoint, stop = owned.stop_flag, baud = owned.baud_rate,
                            port = owned.tcp_port, address = owned.civ_address,
                            allowed = owned.allowed_clients, lifetime] {
            run_tcp_serial_bridge(endpoint, stop, baud, port, address, lifetime, allowed);
        });
        while (!stop_requested(owned.stop_flag)) clock.sleep_for(200ms);
        bridge.join();
    }
    // Dropped last: a following connect waits for this to know the port is free.
    lifetime.reset();
}

}  // namespace quorvan
