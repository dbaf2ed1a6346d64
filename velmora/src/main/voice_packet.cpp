/*
 * Turns a voice packet into datagram bytes and back. Audio has its index in bytes 0 to 3, sequence
 * in 4 to 11, payload length in 12 to 19, then the Opus data; a keep-alive is written as its index
 * alone. Both directions spell out this layout separately, so a change must touch both.
 */
#include "voice_packet.hpp"

namespace velmora {

namespace {
void put_le(std::vector<std::uint8_t>& out, std::uint64_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}
std::uint64_t get_le(std::span<const std::uint8_t> in, std::size_t at, int bytes) {
    std::uint64_t v = 0;
    // Widened before the shift, which reaches 56 bits and would overrun an int. The caller has
    // already checked the range.
    for (int i = 0; i < bytes; ++i) v |= std::uint64_t{in[at + i]} << (8 * i);
    return v;
}
}  // namespace

void encode_packet_into(const VoicePacket& packet, std::vector<std::uint8_t>& out) {
    out.clear();
    if (const auto* a = std::get_if<AudioPacket>(&packet)) {
        out.reserve(AUDIO_HEADER_BYTES + a->opus_data.size());
        put_le(out, 0, 4);
        put_le(out, a->sequence, 8);
        put_le(out, a->opus_data.size(), 8);
        out.insert(out.end(), a->opus_data.begin(), a->opus_data.end());
    } else {
        put_le(out, 1, 4);
    }
}

std::vector<std::uint8_t> encode_packet(const VoicePacket& packet) {
    std::vector<std::uint8_t> out;
    encode_packet_into(packet, out);
    return out;
}

std::optional<VoicePacket> decode_packet(std::span<const std::uint8_t> d) {
    if (d.size() < 4) return std::nullopt;
    const auto index = get_le(d, 0, 4);
    if (index == 1) return KeepAlivePacket{};
    if (index != 0 || d.size() < AUDIO_HEADER_BYTES) return std::nullopt;
    AudioPacket a;
    a.sequence = get_le(d, 4, 8);
    const std::uint64_t n = get_le(d, 12, 8);
    // The size check above keeps this subtraction from wrapping. A 25-byte datagram allows a
    // length up to 5; spare bytes after the payload are ignored.
    if (n > d.size() - AUDIO_HEADER_BYTES) return std::nullopt;
    a.opus_data.assign(d.begin() + AUDIO_HEADER_BYTES, d.begin() + AUDIO_HEADER_BYTES + static_cast<std::ptrdiff_t>(n));
    return a;
}

}  // namespace velmora
