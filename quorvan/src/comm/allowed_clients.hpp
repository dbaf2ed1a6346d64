#pragma once
// The peers a server lends the radio to when the user named none.
#include <string_view>

namespace quorvan {

// Loopback, private, link-local and carrier-grade NAT ranges: a station on the
// home network or behind a VPN works out of the box, the open internet does not.
inline constexpr std::string_view kDefaultAllowedClients =
    "127.0.0.0/8;10.0.0.0/8;172.16.0.0/12;192.168.0.0/16;169.254.0.0/16;100.64.0.0/10;::1;fc00::/7;fe80::/10";

}  // namespace quorvan
