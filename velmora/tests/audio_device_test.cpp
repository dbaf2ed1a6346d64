#include "main/audio_device.hpp"
#include "main/voice_codec.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "platform/fake_audio_devices.hpp"

using namespace velmora;
using platform::AudioConfig;
using platform::AudioDirection;
using platform::SampleFormat;

namespace {
platform::FakeCard card(const char* name, AudioConfig config) {
    platform::FakeCard c;
    c.card.name = name;
    c.config = config;
    return c;
}
}  // namespace

// A stereo microphone at 44100 Hz whose two channels are in opposite phase:
// a downmix would cancel them; channel 0 must reach the voice at its pitch.
TEST(VoiceStreams, CaptureOpensTheDeviceInItsOwnFormatAndTakesChannelZero) {
    platform::FakeAudioDevices fake;
    fake.inputs.push_back(card("Mic", {44100, 2, SampleFormat::I16}));
    auto [tx, rx] = platform::make_bounded_channel<VoiceFrame>(VOICE_FRAME_CAPACITY);
    auto level = std::make_shared<Level>(0);
    std::string error;
    const auto found = find_audio_card(fake, AudioDirection::Input, "Mic");
    ASSERT_TRUE(found);
    auto stream = AudioStream::open_capture(fake, *found, CaptureState{std::move(tx), level}, error);
    ASSERT_TRUE(stream) << error;
    ASSERT_TRUE(stream->start(error)) << error;
    const auto state = fake.streams().at(0);
    EXPECT_EQ(state->config, (AudioConfig{44100, 2, SampleFormat::I16}));
    EXPECT_EQ(state->buffer(), VOICE_CAPTURE_BUFFER) << "a period shorter than a voice frame";

    std::vector<std::int16_t> period(441 * 2);
    long t = 0;
    for (int p = 0; p < 60; ++p) {  // 0.6 s: within the channel's 40 frames
        for (std::size_t i = 0; i < 441; ++i, ++t) {
            const auto v = static_cast<std::int16_t>(std::lround(16384 * std::sin(2 * M_PI * 1000.0 * t / 44100)));
            period[2 * i] = v;
            period[2 * i + 1] = static_cast<std::int16_t>(-v);
        }
        ASSERT_TRUE(state->run_period(period.data(), period.size()));
    }
    VoiceFrame f;
    std::vector<float> voice;
    while (rx.try_recv(f) == platform::BoundedRecv::Value) voice.insert(voice.end(), f.begin(), f.end());
    EXPECT_NEAR(static_cast<double>(voice.size()), 28800.0, 960.0) << "48000 Hz out of 44100 Hz in";
    EXPECT_NEAR(level->load(), 50u, 2u);
    int rises = 0;
    for (std::size_t i = 4800; i < voice.size(); ++i) rises += voice[i - 1] < 0.f && voice[i] >= 0.f;
    const double seconds = static_cast<double>(voice.size() - 4800) / SAMPLE_RATE;
    EXPECT_NEAR(rises / seconds, 1000.0, 10.0) << "at its pitch";
}

TEST(VoiceStreams, PlaybackWritesEachSampleToEveryChannelInTheDevicesFormatAndRate) {
    struct Case {
        AudioConfig config;
        std::size_t frames;  // per period
    } cases[] = {{{48000, 2, SampleFormat::U16}, 480}, {{44100, 1, SampleFormat::F32}, 441}};
    for (const auto& c : cases) {
        platform::FakeAudioDevices fake;
        fake.outputs.push_back(card("Spk", c.config));
        auto queue = std::make_shared<FrameQueue>();
        VoiceEncoder encoder;
        std::vector<std::uint8_t> opus(MAX_OPUS_PACKET);
        for (std::uint64_t n = 0; n < 5; ++n) {
            VoiceFrame frame;
            for (std::size_t i = 0; i < FRAME_SAMPLES; ++i)
                frame[i] = 0.5f * static_cast<float>(std::sin(2 * M_PI * 1000.0 * static_cast<double>(n * FRAME_SAMPLES + i) / SAMPLE_RATE));
            const int bytes = encoder.encode(frame, opus);
            queue->push(n, std::span<const std::uint8_t>(opus.data(), static_cast<std::size_t>(std::max(bytes, 0))));
        }
        std::string error;
        auto stream = AudioStream::open_playback(fake, *find_audio_card(fake, AudioDirection::Output, "Spk"),
                                                 PlaybackState{Playout{queue}, std::make_shared<Level>(0)}, error);
        ASSERT_TRUE(stream) << error;
        ASSERT_TRUE(stream->start(error));
        const auto state = fake.streams().at(0);
        EXPECT_EQ(state->config, c.config);
        EXPECT_EQ(state->buffer(), VOICE_PLAYBACK_BUFFER);
        std::vector<unsigned char> bytes(c.frames * c.config.channels * platform::sample_bytes(c.config.format));
        for (int p = 0; p < 5; ++p) ASSERT_TRUE(state->run_period(bytes.data(), c.frames * c.config.channels));
        // The last period, well inside the five frames: every channel carries
        // the same voice, the tone at its pitch and level at the device's rate.
        std::vector<float> left;
        for (std::size_t i = 0; i < c.frames * c.config.channels; ++i) {
            float v;
            if (c.config.format == SampleFormat::U16) {
                std::uint16_t u;
                std::memcpy(&u, &bytes[2 * i], 2);
                v = (static_cast<float>(u) - 32768.f) / 32768.f;
            } else {
                std::memcpy(&v, &bytes[4 * i], 4);
            }
            if (i % c.config.channels == 0) left.push_back(v);
            else ASSERT_NEAR(v, left.back(), 1e-4f) << c.config.sample_rate << " Hz, sample " << i;
        }
        float peak = 0.f;
        int rises = 0;
        for (std::size_t i = 1; i < left.size(); ++i) {
            peak = std::max(peak, std::fabs(left[i]));
            rises += left[i - 1] < 0.f && left[i] >= 0.f;
        }
        EXPECT_NEAR(peak, 0.5f, 0.1f) << c.config.sample_rate << " Hz";
        EXPECT_NEAR(rises, 10, 1) << c.config.sample_rate << " Hz: 10 ms of 1 kHz";
    }
}
