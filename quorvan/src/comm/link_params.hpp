#pragma once
#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "comm/allowed_clients.hpp"
#include "comm/radio_types.hpp"
#include "platform/channel.hpp"

namespace quorvan {

using StopFlag = std::shared_ptr<std::atomic<bool>>;
class Connection;

// Held by every thread of one connection (engine, bridge, virtual ports) until
// it has released its port or socket; `connect` waits for the last copy to go
// before it starts the next link, so two engines never share one port.
struct LinkLifetime {};
using LinkToken = std::shared_ptr<LinkLifetime>;

// What `connect` moves into a link thread; the thread owns it from then on.
struct LinkParams {
    platform::Receiver<RadioCommand> command_receiver;
    platform::Sender<RadioEvent> event_sender;
    platform::Sender<RadioCommand> proxy_command_sender;  // cloned for each virtual port
    std::string endpoint;                    // serial port name, or server address (client mode)
    std::optional<std::string> proxy_ports;  // trimmed virtual port list, absent when empty
    StopFlag stop_flag;
    RepaintHandle repaint;
    std::uint16_t tcp_port = 50005;
    std::uint32_t baud_rate = 115200;
    std::uint8_t civ_address = 0x94;
    LinkToken lifetime;
    // Owns the threads the link starts (virtual ports); null when the caller
    // runs the link on a thread of its own, which then owns them itself.
    Connection* connection = nullptr;
    std::string allowed_clients{kDefaultAllowedClients};  // server mode: peers the bridge serves
};

inline bool stop_requested(const StopFlag& f) { return f && f->load(std::memory_order_acquire); }

}  // namespace quorvan
