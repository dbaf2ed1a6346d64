#pragma once
// The link thread of the client connection mode: the CI-V engine over the raw
// TCP stream of a remote TCP-serial bridge.
#include <optional>
#include <string_view>

#include <sys/socket.h>

#include "comm/link_params.hpp"
#include "platform/clock.hpp"

namespace quorvan {

inline constexpr std::string_view kClientWatchdogLine =
    "⚠️ [Client] Pas de réponse de la radio distante. Veille série active.\n";
inline constexpr std::string_view kServerLostStatus = "Liaison serveur perdue.";

struct SocketAddress {
    sockaddr_storage storage{};
    socklen_t length = 0;
};

// "a.b.c.d:port" or "[v6]:port", numeric only (no host names, no blanks).
std::optional<SocketAddress> parse_socket_address(std::string_view text);

// Connects to `endpoint`:`tcp_port` and runs the engine until Shutdown,
// stop_flag or the loss of the stream; never reconnects by itself. Owns
// `params`; its lifetime token goes last, once the socket is closed.
void run_tcp_client_link(LinkParams params, platform::Clock& clock = platform::system_clock());

}  // namespace quorvan
