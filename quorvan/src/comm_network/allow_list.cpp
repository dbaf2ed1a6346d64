/*
 * Turns the configured client list into address ranges and tests peer addresses against them. Each
 * address, whether configured or taken from a socket, is first brought to 16 bytes, IPv4 in its
 * mapped form, so one masked byte comparison serves both families. An entry that does not parse
 * goes to the rejected list for the caller to report and admits nobody.
 */
#include "comm_network/allow_list.hpp"

#include <arpa/inet.h>
#include <cstring>
#include <netinet/in.h>
#include <sys/socket.h>

#include "platform/text.hpp"

namespace quorvan {
namespace {

std::array<std::uint8_t, 16> mapped_v4(const in_addr& a) {
    std::array<std::uint8_t, 16> out{};
    out[10] = 0xFF;
    out[11] = 0xFF;
    std::memcpy(out.data() + 12, &a, 4);
    return out;
}

std::optional<AllowedRange> parse_range(std::string_view piece) {
    std::string_view addr = piece;
    std::optional<int> prefix;
    if (const auto slash = piece.find('/'); slash != std::string_view::npos) {
        addr = piece.substr(0, slash);
        const auto bits = platform::parse_unsigned_decimal<std::uint8_t>(piece.substr(slash + 1),
                                                                        platform::LeadingPlus::Refused);
        if (!bits) return std::nullopt;
        prefix = *bits;
    }
    // inet_pton needs a terminated string, which a view does not promise.
    const std::string text(addr);
    AllowedRange r;
    in_addr v4{};
    in6_addr v6{};
    if (inet_pton(AF_INET, text.c_str(), &v4) == 1) {
        if (prefix && (*prefix < 0 || *prefix > 32)) return std::nullopt;
        r.address = mapped_v4(v4);
        r.prefix_bits = 96 + prefix.value_or(32);
    } else if (inet_pton(AF_INET6, text.c_str(), &v6) == 1) {
        if (prefix && (*prefix < 0 || *prefix > 128)) return std::nullopt;
        std::memcpy(r.address.data(), &v6, 16);
        r.prefix_bits = prefix.value_or(128);
    } else {
        return std::nullopt;
    }
    return r;
}

// Both sides are masked, so host bits left set in an entry make no difference. For "fe80::/10" the
// first byte is compared whole and the second under 0xC0; a prefix of 0 bits matches any address.
bool in_range(const AllowedRange& r, const std::array<std::uint8_t, 16>& a) {
    int bits = r.prefix_bits;
    for (std::size_t i = 0; i < 16 && bits > 0; ++i, bits -= 8) {
        const std::uint8_t mask = bits >= 8 ? 0xFF : static_cast<std::uint8_t>(0xFF << (8 - bits));
        if ((a[i] & mask) != (r.address[i] & mask)) return false;
    }
    return true;
}

}  // namespace

AllowList parse_allow_list(std::string_view text) {
    AllowList list;
    while (!text.empty()) {
        const auto sep = text.find(';');
        const auto piece = platform::trim_unicode_space(text.substr(0, sep));
        text = sep == std::string_view::npos ? std::string_view{} : text.substr(sep + 1);
        if (piece.empty()) continue;
        if (auto r = parse_range(piece))
            list.ranges.push_back(*r);
        else
            list.rejected.emplace_back(piece);
    }
    return list;
}

std::optional<std::array<std::uint8_t, 16>> peer_address_bytes(const sockaddr* peer) {
    if (!peer) return std::nullopt;
    if (peer->sa_family == AF_INET) {
        sockaddr_in in{};
        std::memcpy(&in, peer, sizeof in);
        return mapped_v4(in.sin_addr);
    }
    if (peer->sa_family == AF_INET6) {
        sockaddr_in6 in6{};
        std::memcpy(&in6, peer, sizeof in6);
        std::array<std::uint8_t, 16> out{};
        std::memcpy(out.data(), &in6.sin6_addr, 16);
        return out;
    }
    return std::nullopt;
}

std::optional<std::array<std::uint8_t, 16>> address_bytes(std::string_view text) {
    auto r = parse_range(platform::trim_unicode_space(text));
    // A prefix is no single address, so text with a slash is refused even when it parses.
    if (!r || text.find('/') != std::string_view::npos) return std::nullopt;
    return r->address;
}

// An empty list admits nobody.
bool address_allowed(const AllowList& list, const std::array<std::uint8_t, 16>& address) {
    for (const auto& r : list.ranges)
        if (in_range(r, address)) return true;
    return false;
}

}  // namespace quorvan
