/*
 * Times the voice codec on synthetic tones, with no audio device or network involved. One
 * benchmark takes frames through encoder, packet and decoder, the other through the encoder alone.
 * Input frames are built before the timed loops, so the cost of the sines stays out of the
 * results.
 */
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "main/voice_audio.hpp"
#include "main/voice_codec.hpp"
#include "main/voice_packet.hpp"

using namespace velmora;

namespace {
// Time runs on from frame to frame, so consecutive `n` join without a phase jump. The three
// amplitudes add up to 0.55 at most, which stays clear of full scale.
VoiceFrame speech_like_frame(int n) {
    VoiceFrame f;
    for (std::size_t i = 0; i < f.size(); ++i) {
        const double t = (static_cast<double>(n) * FRAME_SAMPLES + static_cast<double>(i)) / SAMPLE_RATE;
        f[i] = static_cast<float>(0.3 * std::sin(2 * M_PI * 220 * t) + 0.2 * std::sin(2 * M_PI * 1000 * t) +
                                  0.05 * std::sin(2 * M_PI * 2700 * t));
    }
    return f;
}
}  // namespace

// One 20 ms frame through the whole voice path: encode, datagram out and in, decode.
static void BM_EncodeDecodeFrame(benchmark::State& state) {
    VoiceEncoder encoder;
    VoiceDecoder decoder;
    std::vector<VoiceFrame> frames;
    // 50 frames of 20 ms make one second, in which each tone completes whole cycles, so wrapping
    // from frame 49 to frame 0 is seamless too.
    for (int i = 0; i < 50; ++i) frames.push_back(speech_like_frame(i));
    std::vector<std::uint8_t> opus(MAX_OPUS_PACKET), datagram;
    std::vector<float> pcm(FRAME_SAMPLES);
    std::size_t i = 0, bytes = 0;
    for (auto _ : state) {
        const int n = encoder.encode(frames[i++ % frames.size()], opus);
        // Just the first `n` bytes of `opus` belong to this frame. `i` has already moved on, so
        // the first packet carries 1.
        encode_packet_into(AudioPacket{i, std::vector<std::uint8_t>(opus.begin(), opus.begin() + n)}, datagram);
        auto packet = decode_packet(datagram);
        const int got = decoder.decode(std::get<AudioPacket>(*packet).opus_data, pcm);
        benchmark::DoNotOptimize(got);
        bytes += static_cast<std::size_t>(n);
    }
    state.counters["opus_bytes"] = benchmark::Counter(static_cast<double>(bytes) / static_cast<double>(state.iterations()));
}
BENCHMARK(BM_EncodeDecodeFrame);

static void BM_EncodeFrame(benchmark::State& state) {
    VoiceEncoder encoder;
    const VoiceFrame f = speech_like_frame(0);
    std::vector<std::uint8_t> opus(MAX_OPUS_PACKET);
    for (auto _ : state) benchmark::DoNotOptimize(encoder.encode(f, opus));
}
BENCHMARK(BM_EncodeFrame);
