#include "comm_network/server_link.hpp"

#include <string>

#include "comm/connection.hpp"
#include "comm_network/tcp_serial_bridge.hpp"
#include "platform/console.hpp"
#include "platform/wait_ready.hpp"

namespace quorvan {

using namespace std::chrono_literals;

void run_server_link(LinkParams params, platform::Clock& clock) {
    LinkToken lifetime = std::move(params.lifetime);
    {
        LinkParams owned = std::move(params);
        platform::console_out("🖥️ [Intercepteur] Mode SERVEUR actif sur le port réseau " +
                              std::to_string(owned.tcp_port) + "\n");
        const int stop_notice = owned.connection ? owned.connection->stop_notice() : -1;
        // The bridge runs on this thread, so the connection that owns it joins it.
        run_tcp_serial_bridge(owned.endpoint, owned.stop_flag, owned.baud_rate, owned.tcp_port, owned.civ_address,
                              lifetime, owned.allowed_clients, clock, stop_notice);
        // A bridge that could not listen ends at once; the link still lasts until stopped.
        pollfd notice{stop_notice, POLLIN, 0};
        while (!stop_requested(owned.stop_flag))
            (void)platform::wait_ready({&notice, 1}, stop_notice >= 0 ? platform::Duration(60s) : platform::Duration(200ms),
                                       clock);
    }
    // Dropped last: a following connect waits for this to know the port is free.
    lifetime.reset();
}

}  // namespace quorvan
