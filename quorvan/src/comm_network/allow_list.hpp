#pragma once
// Which peers may use the radio through the TCP-serial bridge.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "comm/allowed_clients.hpp"

struct sockaddr;

namespace quorvan {

// One address or prefix. IPv4 entries are kept in their IPv4-mapped IPv6 form so
// that a peer accepted on a dual-stack socket matches the same entry.
struct AllowedRange {
    std::array<std::uint8_t, 16> address{};
    int prefix_bits = 128;
    bool operator==(const AllowedRange&) const = default;
};

struct AllowList {
    std::vector<AllowedRange> ranges;
    std::vector<std::string> rejected;  // pieces that are neither an address nor a prefix
};

// ";"-separated addresses ("192.168.1.20", "::1") or prefixes ("10.0.0.0/8",
// "fe80::/10"); blanks around pieces are ignored, empty pieces skipped.
AllowList parse_allow_list(std::string_view text);

// The peer's address as 16 bytes (IPv4 mapped); nullopt for other families.
std::optional<std::array<std::uint8_t, 16>> peer_address_bytes(const sockaddr* peer);
// Same, from a numeric address text.
std::optional<std::array<std::uint8_t, 16>> address_bytes(std::string_view text);

bool address_allowed(const AllowList& list, const std::array<std::uint8_t, 16>& address);

}  // namespace quorvan
