/*
 * Wraps an Opus encoder and decoder, each owned by its object from constructor to destructor.
 * Setup errors end the process, while encode and decode hand a negative Opus error back to the
 * caller. Opus keeps state between calls, so one object serves one stream, in order.
 */
#include "voice_codec.hpp"

#include <opus/opus.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "voice_audio.hpp"

namespace velmora {

namespace {
[[noreturn]] void codec_failure(const char* what, int err) {
    std::fprintf(stderr, "Erreur Opus (%s): %s\n", what, opus_strerror(err));
    // _Exit runs no destructors or exit handlers and need not flush streams, so the message is
    // pushed out first.
    std::fflush(stderr);
    std::_Exit(1);
}
}  // namespace

VoiceEncoder::VoiceEncoder() {
    int err = OPUS_OK;
    enc_ = opus_encoder_create(SAMPLE_RATE, 1, OPUS_APPLICATION_VOIP, &err);
    if (err != OPUS_OK || !enc_) codec_failure("encodeur", err);
    if ((err = opus_encoder_ctl(enc_, OPUS_SET_BANDWIDTH(OPUS_BANDWIDTH_NARROWBAND))) != OPUS_OK)
        codec_failure("bande", err);
    if ((err = opus_encoder_ctl(enc_, OPUS_SET_BITRATE(OPUS_BITRATE))) != OPUS_OK) codec_failure("débit", err);
}

VoiceEncoder::~VoiceEncoder() { opus_encoder_destroy(enc_); }

int VoiceEncoder::encode(std::span<const float> frame, std::span<std::uint8_t> out) {
    if (frame.size() != FRAME_SAMPLES) return OPUS_BAD_ARG;
    return opus_encode_float(enc_, frame.data(), static_cast<int>(FRAME_SAMPLES), out.data(),
                             static_cast<opus_int32>(out.size()));
}

VoiceDecoder::VoiceDecoder() {
    int err = OPUS_OK;
    dec_ = opus_decoder_create(SAMPLE_RATE, 1, &err);
    if (err != OPUS_OK || !dec_) codec_failure("décodeur", err);
}

VoiceDecoder::~VoiceDecoder() { opus_decoder_destroy(dec_); }

int VoiceDecoder::decode(std::span<const std::uint8_t> packet, std::span<float> out) {
    // Keeps Opus within the output and to one frame: room for 1024 samples still gives 960. For an
    // empty packet this is also the length of audio to conceal.
    const int limit = static_cast<int>(std::min<std::size_t>(out.size(), FRAME_SAMPLES));
    if (packet.empty()) return opus_decode_float(dec_, nullptr, 0, out.data(), limit, 0);
    return opus_decode_float(dec_, packet.data(), static_cast<opus_int32>(packet.size()), out.data(), limit, 0);
}

}  // namespace velmora
