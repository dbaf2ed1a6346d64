#pragma once
// One voice datagram: little-endian, a 32-bit variant index first, no framing
// of its own.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <variant>
#include <vector>

namespace velmora {

struct AudioPacket {
    std::uint64_t sequence = 0;
    std::vector<std::uint8_t> opus_data;
    bool operator==(const AudioPacket&) const = default;
};
struct KeepAlivePacket {
    bool operator==(const KeepAlivePacket&) const = default;
};

// Index 0 Audio, index 1 KeepAlive.
using VoicePacket = std::variant<AudioPacket, KeepAlivePacket>;

inline constexpr std::size_t AUDIO_HEADER_BYTES = 20;
inline constexpr std::size_t MAX_DATAGRAM_BYTES = 2048;

std::vector<std::uint8_t> encode_packet(const VoicePacket& packet);
// Writes the layout into `out` (cleared first) so a sender can reuse its buffer.
void encode_packet_into(const VoicePacket& packet, std::vector<std::uint8_t>& out);
// No packet for anything too short, of unknown index, or whose length field
// claims more than the datagram holds (checked before any allocation).
std::optional<VoicePacket> decode_packet(std::span<const std::uint8_t> datagram);

}  // namespace velmora
