#pragma once
// The node's parsers of outside bytes as functions over bytes, for the fuzz
// targets and the corpus replay test. Each aborts when an invariant breaks.
#include <cstdint>
#include <span>
#include <string_view>

namespace velmora::fuzz {

using Bytes = std::span<const std::uint8_t>;

// "voip_config.json": a whole configuration or none.
void voip_config(Bytes input);
// One datagram from the peer.
void voice_packet(Bytes input);

struct Entry {
    std::string_view name;
    void (*run)(Bytes);
};
inline constexpr Entry kEntries[] = {
    {"voip_config", voip_config},
    {"voice_packet", voice_packet},
};

}  // namespace velmora::fuzz
