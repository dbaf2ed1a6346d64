/*
 * Lends a simulated radio's serial port over TCP by running the server link on a thread of its
 * own. The destructor uses the same shutdown as the tests: raise the shared stop flag, then join.
 */
#include "remote_station.hpp"

#include "comm_network/server_link.hpp"
#include "loopback.hpp"

namespace testsupport {

RemoteStation::RemoteStation(quorvan::sim::SimRadioOptions options) : radio(options), port(free_tcp_port()) {
    quorvan::LinkParams p;
    auto [cmd_tx, cmd_rx] = platform::make_channel<quorvan::RadioCommand>();
    auto [ev_tx, ev_rx] = platform::make_channel<quorvan::RadioEvent>();
    p.command_receiver = std::move(cmd_rx);
    p.event_sender = std::move(ev_tx);
    p.endpoint = radio.port_path();
    p.stop_flag = server_stop;
    p.tcp_port = port;
    p.lifetime = std::make_shared<quorvan::LinkLifetime>();
    server = std::thread([p = std::move(p)]() mutable { quorvan::run_server_link(std::move(p)); });
}

RemoteStation::~RemoteStation() { shut_down(); }

// Ready means that a probe connection was accepted; it is closed at once.
bool RemoteStation::ready() {
    const int probe = connect_loopback(port);
    close_fd(probe);
    return probe >= 0;
}

// May run twice, since a joined thread is no longer joinable.
void RemoteStation::shut_down() {
    server_stop->store(true);
    if (server.joinable()) server.join();
}

}  // namespace testsupport
