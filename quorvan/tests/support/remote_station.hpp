#pragma once
// The radio's side of a remote station: the simulated IC-7300 lent over TCP by
// a server-mode link thread, on a free loopback port.
#include <cstdint>
#include <thread>

#include "comm/link_params.hpp"
#include "sim_radio.hpp"

namespace testsupport {

struct RemoteStation {
    quorvan::sim::SimRadio radio;
    std::uint16_t port;
    quorvan::StopFlag server_stop = std::make_shared<std::atomic<bool>>(false);
    std::thread server;

    explicit RemoteStation(quorvan::sim::SimRadioOptions options = {});
    ~RemoteStation();
    // True once the server listens, so a client's first attempt succeeds.
    bool ready();
    // The server program goes away.
    void shut_down();
};

}  // namespace testsupport
