/*
 * Tests the voice streams and the playback resampler on fake sound cards, with no real device. A 1
 * kHz sine of amplitude 0.5 goes in on one side, the test runs the card's periods by hand, and
 * what comes out is judged by its peak, its rising zero crossings and its smoothness. Capture
 * tests feed the card and read voice frames from the channel; playback tests encode frames into a
 * FrameQueue and read the samples written to the card. A last test counts frames over a minute of
 * audio to catch slow drift.
 */
#include "main/audio_device.hpp"
#include "main/voice_codec.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "platform/fake_audio_devices.hpp"

using namespace velmora;
using platform::AudioConfig;
using platform::AudioDirection;
using platform::SampleFormat;

namespace {
// A fake card known by `name` that works in `config`; the tests look it up again by that name.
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

    // 441 frames are 10 ms at 44100 Hz; with two interleaved channels a period holds 882 samples,
    // and it is that sample count which run_period takes.
    std::vector<std::int16_t> period(441 * 2);
    long t = 0;
    for (int p = 0; p < 60; ++p) {  // 0.6 s: within the channel's 40 frames
        for (std::size_t i = 0; i < 441; ++i, ++t) {
            // 16384 is half of the 16-bit full scale of 32768, which the level check below expects
            // to read as 50. `t` runs on across periods, so the sine has no jump between them.
            const auto v = static_cast<std::int16_t>(std::lround(16384 * std::sin(2 * M_PI * 1000.0 * t / 44100)));
            period[2 * i] = v;
            period[2 * i + 1] = static_cast<std::int16_t>(-v);
        }
        ASSERT_TRUE(state->run_period(period.data(), period.size()));
    }
    VoiceFrame f;
    std::vector<float> voice;
    while (rx.try_recv(f) == platform::BoundedRecv::Value) voice.insert(voice.end(), f.begin(), f.end());
    // 60 periods of 10 ms are 0.6 s, or 28800 samples at 48000 Hz. The margin of 960 is one voice
    // frame, as an unfinished frame is not sent.
    EXPECT_NEAR(static_cast<double>(voice.size()), 28800.0, 960.0) << "48000 Hz out of 44100 Hz in";
    EXPECT_NEAR(level->load(), 50u, 2u);
    int rises = 0;
    // A sine crosses zero upwards once per cycle. The first 4800 samples, 100 ms, are left out to
    // skip the start; the 0.5 s that remain should hold about 500 crossings, which gives 1000 per
    // second.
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
        // Five frames of 20 ms make 100 ms of voice, twice the 50 ms that the five periods below
        // play, so the queue cannot run dry. The sine's phase continues from one frame to the
        // next.
        for (std::uint64_t n = 0; n < 5; ++n) {
            VoiceFrame frame;
            for (std::size_t i = 0; i < FRAME_SAMPLES; ++i)
                frame[i] = 0.5f * static_cast<float>(std::sin(2 * M_PI * 1000.0 * static_cast<double>(n * FRAME_SAMPLES + i) / SAMPLE_RATE));
            const int bytes = encoder.encode(frame, opus);
            // A negative byte count would turn into a huge length as an unsigned size, so it is
            // cut to 0.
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
        // Each period overwrites the same buffer, so only the fifth is left to examine: the output
        // from 40 to 50 ms, past the start of the stream.
        for (int p = 0; p < 5; ++p) ASSERT_TRUE(state->run_period(bytes.data(), c.frames * c.config.channels));
        // The last period, well inside the five frames: every channel carries
        // the same voice, the tone at its pitch and level at the device's rate.
        std::vector<float> left;
        for (std::size_t i = 0; i < c.frames * c.config.channels; ++i) {
            float v;
            if (c.config.format == SampleFormat::U16) {
                std::uint16_t u;
                std::memcpy(&u, &bytes[2 * i], 2);
                // Unsigned samples have their silence at 32768: 49152 becomes 0.5 and 16384
                // becomes -0.5.
                v = (static_cast<float>(u) - 32768.f) / 32768.f;
            } else {
                std::memcpy(&v, &bytes[4 * i], 4);
            }
            // Samples are interleaved, so with two channels the even indexes are the first
            // channel, and each odd one is compared with the value just stored.
            if (i % c.config.channels == 0) left.push_back(v);
            else ASSERT_NEAR(v, left.back(), 1e-4f) << c.config.sample_rate << " Hz, sample " << i;
        }
        float peak = 0.f;
        int rises = 0;
        for (std::size_t i = 1; i < left.size(); ++i) {
            peak = std::max(peak, std::fabs(left[i]));
            rises += left[i - 1] < 0.f && left[i] >= 0.f;
        }
        // The margin is wide because Opus is lossy and the tone does not come back exactly.
        EXPECT_NEAR(peak, 0.5f, 0.1f) << c.config.sample_rate << " Hz";
        // Ten cycles fit in 10 ms; one crossing more or less depends on where the period cuts the
        // sine.
        EXPECT_NEAR(rises, 10, 1) << c.config.sample_rate << " Hz: 10 ms of 1 kHz";
    }
}

// From the voice's rate to a card's, in periods as the cards take them:
// what goes in comes out at once (nothing held back beyond the two samples
// the interpolation looks ahead), at the tone's level and pitch.
TEST(PlaybackResampler, ConvertsAToneWithoutHoldingItBack) {
    struct Case {
        int from, to;
        std::size_t period;
    } cases[] = {{48000, 44100, 480}, {48000, 32000, 480}, {48000, 96000, 960}};
    for (const auto& c : cases) {
        PlaybackResampler r(c.from, c.to);
        ASSERT_TRUE(r.ok());
        std::vector<float> in(c.period), out;
        std::vector<float> got(4096);
        std::size_t fed = 0;
        // The step from silence to tone marks a moment that can be found again in the output,
        // which is how the delay is measured.
        const std::size_t onset = static_cast<std::size_t>(c.from) / 10;  // 100 ms of silence first
        for (int p = 0; p < 100; ++p) {
            for (auto& v : in) {
                // `fed - onset` is unsigned, so it is worked out only once `fed` has reached the
                // onset.
                v = fed >= onset ? 0.5f * static_cast<float>(std::sin(2 * M_PI * 1000.0 * static_cast<double>(fed - onset) / c.from)) : 0.f;
                ++fed;
            }
            r.put(in.data(), in.size());
            // Output taken so far plus output ready must follow the input at every period, not
            // just at the end. From 48000 to 44100 Hz, the first 480 samples should give 441,
            // within 3.
            const double expected = static_cast<double>(fed) * c.to / c.from;
            EXPECT_NEAR(static_cast<double>(out.size() + r.available()), expected, 3.0) << c.from << " -> " << c.to;
            // `got` holds 4096 samples, more than the largest output of one period, 960 samples
            // doubled to 1920, so one get per put is enough to keep up.
            out.insert(out.end(), got.begin(), got.begin() + static_cast<std::ptrdiff_t>(r.get(got.data(), got.size())));
        }
        const auto first = std::find_if(out.begin(), out.end(), [](float v) { return std::fabs(v) > 0.01f; });
        ASSERT_NE(first, out.end());
        // At 44100 Hz the tone should start near output sample 4410, which is 100 ms. Three
        // samples at the slower of the two rates allow 0.068 ms there.
        const double onset_ms = 100.0, heard_ms = 1000.0 * static_cast<double>(first - out.begin()) / c.to;
        EXPECT_NEAR(heard_ms, onset_ms, 3 * 1000.0 / std::min(c.from, c.to)) << c.from << " -> " << c.to << ": within three samples";
        float peak = 0.f;
        int rises = 0;
        // The second half of the output lies well after the onset, so neither the silence nor the
        // step affects the peak and the pitch.
        const std::size_t from = out.size() / 2;
        for (std::size_t i = from; i < out.size(); ++i) {
            peak = std::max(peak, std::fabs(out[i]));
            rises += out[i - 1] < 0.f && out[i] >= 0.f;
        }
        const double seconds = static_cast<double>(out.size() - from) / c.to;
        EXPECT_NEAR(peak, 0.5f, 0.005f) << c.from << " -> " << c.to;
        EXPECT_NEAR(rises / seconds, 1000.0, 10.0) << c.from << " -> " << c.to;
    }
}

namespace {
// Of a 1 kHz tone, after its first 100 ms: the peak, the rising zero
// crossings per second, and the largest bend from one sample to the next
// (the second difference: a steady tone of 0.5 bends at most 0.009 at 48000
// Hz and 0.011 at 44100 Hz; a cut, a repeat or a sample taken twice bends it
// as much as the tone moves in a sample, some 0.07).
struct ToneShape {
    float peak = 0.f, largest_bend = 0.f;
    double hz = 0;
};
// `v` must be longer than a tenth of a second, since the count of samples after that point is the
// divisor. The skipped part also ensures that v[i - 1] exists; the last sample has no successor
// and so no bend. For example, 24000 samples at 48000 Hz leave 19200, and 400 rises in them give
// 400 * 48000 / 19200 = 1000 Hz.
ToneShape shape_of(const std::vector<float>& v, int rate) {
    ToneShape s;
    const std::size_t from = static_cast<std::size_t>(rate / 10);
    int rises = 0;
    for (std::size_t i = from; i < v.size(); ++i) {
        s.peak = std::max(s.peak, std::fabs(v[i]));
        if (i + 1 < v.size()) s.largest_bend = std::max(s.largest_bend, std::fabs(v[i + 1] - 2 * v[i] + v[i - 1]));
        rises += v[i - 1] < 0.f && v[i] >= 0.f;
    }
    s.hz = rises * static_cast<double>(rate) / static_cast<double>(v.size() - from);
    return s;
}

// A capture started on a fake microphone of `config`, and the voice frames it sends.
struct FakeCapture {
    explicit FakeCapture(AudioConfig config) {
        fake.inputs.push_back(card("Mic", config));
        auto [tx, rx] = platform::make_bounded_channel<VoiceFrame>(VOICE_FRAME_CAPACITY);
        frames.emplace(std::move(rx));
        std::string error;
        stream = AudioStream::open_capture(fake, *find_audio_card(fake, AudioDirection::Input, "Mic"),
                                           CaptureState{std::move(tx), std::make_shared<Level>(0)}, error);
        // A constructor cannot use the fatal ASSERT macros, so a failure is recorded here and
        // `state` stays null; each test asserts `state` before going on.
        if (stream && stream->start(error)) state = fake.streams().at(0);
        else ADD_FAILURE() << error;
    }
    // Declared before the stream so that it is destroyed after it: the stream was opened on these
    // devices.
    platform::FakeAudioDevices fake;
    std::optional<platform::BoundedReceiver<VoiceFrame>> frames;
    std::unique_ptr<AudioStream> stream;
    std::shared_ptr<platform::FakeStreamState> state;
};
}  // namespace

// The cards' periods come in any size, stereo or mono: a tone keeps its
// level, pitch and continuity both ways through the conversion.
TEST(VoiceStreams, AToneKeepsItsLevelPitchAndContinuityInPeriodsOfAnySize) {
    // A fixed seed repeats the same period sizes on each run with a given standard library. They
    // go from a single frame to 1500, about 34 ms at 44100 Hz.
    std::mt19937 random(5);
    std::uniform_int_distribution<std::size_t> period(1, 1500);
    for (std::uint16_t channels : {1, 2}) {
        const std::string name = std::to_string(channels) + " channel(s) at 44100 Hz";
        {
            FakeCapture mic({44100, channels, SampleFormat::F32});
            ASSERT_TRUE(mic.state);
            std::vector<float> voice;
            long t = 0;
            while (t < 44100 / 2) {
                std::vector<float> p(period(random) * static_cast<std::size_t>(channels));
                // `i` steps over whole frames while `t` counts them across periods, so the tone
                // stays continuous however the periods are cut.
                for (std::size_t i = 0; i < p.size(); i += static_cast<std::size_t>(channels), ++t) {
                    p[i] = 0.5f * static_cast<float>(std::sin(2 * M_PI * 1000.0 * static_cast<double>(t) / 44100));
                    // The second channel is the inverse of the first: mixing the two would give
                    // silence and fail the peak check.
                    if (channels == 2) p[i + 1] = -p[i];
                }
                ASSERT_TRUE(mic.state->run_period(p.data(), p.size()));
                // Emptied after every period, so the half second of voice never fills the bounded
                // channel.
                VoiceFrame f;
                while (mic.frames->try_recv(f) == platform::BoundedRecv::Value) voice.insert(voice.end(), f.begin(), f.end());
            }
            const ToneShape s = shape_of(voice, SAMPLE_RATE);
            EXPECT_NEAR(s.peak, 0.5f, 0.01f) << "capture, " << name;
            EXPECT_NEAR(s.hz, 1000.0, 5.0) << "capture, " << name;
            // The limit lies between the 0.009 of a steady tone and the 0.07 or so of a cut or
            // repeated sample.
            EXPECT_LT(s.largest_bend, 0.02f) << "capture, " << name;
        }
        {
            platform::FakeAudioDevices fake;
            fake.outputs.push_back(card("Spk", {44100, channels, SampleFormat::F32}));
            auto queue = std::make_shared<FrameQueue>();
            VoiceEncoder encoder;
            std::vector<std::uint8_t> opus(MAX_OPUS_PACKET);
            std::uint64_t sent = 0;
            // The peer's frames come as the voice is played, two ahead.
            const auto send_up_to = [&](double seconds) {
                // Sends frames until they cover `seconds` plus 40 ms. At 0 that is frames 0 and 1;
                // at 0.034 the limit is 0.074, which adds frames 2 and 3. `sent` lives outside the
                // lambda, so numbering and phase carry on from call to call.
                for (; static_cast<double>(sent) * 0.020 < seconds + 0.040; ++sent) {
                    VoiceFrame frame;
                    for (std::size_t i = 0; i < FRAME_SAMPLES; ++i)
                        frame[i] = 0.5f * static_cast<float>(std::sin(2 * M_PI * 1000.0 * static_cast<double>(sent * FRAME_SAMPLES + i) / SAMPLE_RATE));
                    const int bytes = encoder.encode(frame, opus);
                    queue->push(sent, std::span<const std::uint8_t>(opus.data(), static_cast<std::size_t>(std::max(bytes, 0))));
                }
            };
            send_up_to(0);
            std::string error;
            auto stream = AudioStream::open_playback(fake, *find_audio_card(fake, AudioDirection::Output, "Spk"),
                                                     PlaybackState{Playout{queue}, std::make_shared<Level>(0)}, error);
            ASSERT_TRUE(stream && stream->start(error)) << error;
            const auto state = fake.streams().at(0);
            std::vector<float> left;
            while (left.size() < 44100 / 2) {
                const std::size_t frames = period(random);
                // `left` has one entry per device frame, so this is the time at which the coming
                // period ends. The voice for it has to be queued before the period runs, or
                // playback would find the queue short.
                send_up_to(static_cast<double>(left.size() + frames) / 44100);
                std::vector<float> p(frames * static_cast<std::size_t>(channels));
                ASSERT_TRUE(state->run_period(p.data(), p.size()));
                for (std::size_t i = 0; i < p.size(); i += static_cast<std::size_t>(channels)) {
                    left.push_back(p[i]);
                    if (channels == 2) {
                        ASSERT_EQ(p[i + 1], p[i]) << name;
                    }
                }
            }
            const ToneShape s = shape_of(left, 44100);
            // Wider than the 0.01 allowed for capture, because this voice has been through the
            // lossy codec while captured frames are read before any encoding.
            EXPECT_NEAR(s.peak, 0.5f, 0.05f) << "playback, " << name;
            EXPECT_NEAR(s.hz, 1000.0, 5.0) << "playback, " << name;
            EXPECT_LT(s.largest_bend, 0.02f) << "playback, " << name;
        }
    }
}

// A card at another rate gives voice at the voice's own pace: short by a
// fraction of a sample per period, the peer's playback would run dry every
// half minute or so.
TEST(VoiceStreams, ACaptureAtAnyRateGivesVoiceAtItsTruePace) {
    // Only the number of frames is checked here, so the input is a constant 0.1 instead of a tone.
    std::mt19937 random(11);
    for (std::uint32_t rate : {22050u, 44100u, 96000u})
        for (std::size_t fixed : {0u, 1024u}) {
            const std::string name = std::to_string(rate) + " Hz, periods of " + (fixed ? std::to_string(fixed) : "any size");
            std::uniform_int_distribution<std::size_t> period(1, 1500);
            FakeCapture mic({rate, 1, SampleFormat::F32});
            ASSERT_TRUE(mic.state);
            std::size_t card_frames = 0, voice_frames = 0;
            // A minute lets small losses add up. A period of 1024 at 44100 Hz is 1114.56 samples
            // at 48000 Hz; dropping the 0.56 each time would lose about 1440 samples over some
            // 2584 periods, or one and a half voice frames.
            while (card_frames < 60 * static_cast<std::size_t>(rate)) {
                // A `fixed` of 0 means that each period draws its own size from 1 to 1500.
                std::vector<float> p(fixed ? fixed : period(random), 0.1f);
                ASSERT_TRUE(mic.state->run_period(p.data(), p.size()));
                card_frames += p.size();
                VoiceFrame f;
                while (mic.frames->try_recv(f) == platform::BoundedRecv::Value) ++voice_frames;
            }
            // Based on the frames really fed, as the last period may run past the minute. Exactly
            // 60 s would give 60 * 48000 / 960 = 3000 voice frames; the margin of 1.5 leaves room
            // for the unfinished last one.
            const double expected = static_cast<double>(card_frames) / rate * SAMPLE_RATE / FRAME_SAMPLES;
            EXPECT_NEAR(static_cast<double>(voice_frames), expected, 1.5) << name;
        }
}
