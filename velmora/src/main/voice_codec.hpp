#pragma once
// Opus at 48 kHz mono: voice profile, narrowband, 12000 bit/s, 960-sample frames.
#include <cstdint>
#include <span>

struct OpusEncoder;
struct OpusDecoder;

namespace velmora {

inline constexpr int OPUS_BITRATE = 12000;
inline constexpr std::size_t MAX_OPUS_PACKET = 1024;

class VoiceEncoder {
public:
    // A codec that cannot be created or configured ends the process: the node
    // cannot carry voice without it.
    VoiceEncoder();
    ~VoiceEncoder();
    VoiceEncoder(const VoiceEncoder&) = delete;
    VoiceEncoder& operator=(const VoiceEncoder&) = delete;
    // Bytes written, or a negative Opus error.
    int encode(std::span<const float> frame, std::span<std::uint8_t> out);

private:
    OpusEncoder* enc_ = nullptr;
};

class VoiceDecoder {
public:
    VoiceDecoder();
    ~VoiceDecoder();
    VoiceDecoder(const VoiceDecoder&) = delete;
    VoiceDecoder& operator=(const VoiceDecoder&) = delete;
    // Samples decoded, or a negative Opus error. Empty `packet` conceals one lost frame.
    int decode(std::span<const std::uint8_t> packet, std::span<float> out);

private:
    OpusDecoder* dec_ = nullptr;
};

}  // namespace velmora
