#include "platform/rate_converter.hpp"

#include <SDL.h>

#include <algorithm>

namespace platform {

RateConverter::RateConverter(std::uint32_t from_rate, std::uint32_t to_rate, std::uint16_t channels)
    : channels_(std::max<std::uint16_t>(channels, 1)), passthrough_(from_rate == to_rate) {
    if (passthrough_ || from_rate == 0 || to_rate == 0) return;
    stream_ = SDL_NewAudioStream(AUDIO_F32SYS, static_cast<Uint8>(channels_), static_cast<int>(from_rate),
                                 AUDIO_F32SYS, static_cast<Uint8>(channels_), static_cast<int>(to_rate));
}

RateConverter::~RateConverter() {
    if (stream_) SDL_FreeAudioStream(static_cast<SDL_AudioStream*>(stream_));
}

void RateConverter::convert(const float* in, std::size_t frames, std::vector<float>& out) {
    const std::size_t samples = frames * channels_;
    if (passthrough_) {
        out.assign(in, in + samples);
        return;
    }
    out.clear();
    auto* s = static_cast<SDL_AudioStream*>(stream_);
    if (!s || samples == 0) return;
    if (SDL_AudioStreamPut(s, in, static_cast<int>(samples * sizeof(float))) != 0) return;
    const int available = SDL_AudioStreamAvailable(s);
    const std::size_t frame_bytes = channels_ * sizeof(float);
    const std::size_t whole = static_cast<std::size_t>(std::max(available, 0)) / frame_bytes;
    out.resize(whole * channels_);
    if (whole == 0) return;
    const int got = SDL_AudioStreamGet(s, out.data(), static_cast<int>(whole * frame_bytes));
    out.resize(got > 0 ? static_cast<std::size_t>(got) / frame_bytes * channels_ : 0);
}

}  // namespace platform
