/*
 * Carries mono voice between the voice code and a device of another rate, sample type or channel
 * count. Opening a stream reads the device's configuration, builds a Side around the voice state,
 * adds a converter when the rates differ, and gives the layer a callback that shares the Side.
 * That callback then does the work in chunks of at most 480 frames: capture goes from device to
 * voice code, while playback pulls voice on demand and shapes it for the device. start() needs a
 * stream that was opened successfully.
 */
#include "audio_device.hpp"

#include "platform/rate_converter.hpp"


#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace velmora {

using platform::AudioDirection;
using platform::SampleFormat;

std::vector<std::string> list_audio_devices(platform::AudioDevices& devices, AudioDirection direction) {
    std::vector<std::string> names;
    if (auto cards = devices.cards(direction))
        for (const auto& c : *cards) names.push_back(c.name.value_or(""));
    return names;
}

std::optional<platform::AudioCard> find_audio_card(platform::AudioDevices& devices, AudioDirection direction,
                                                   const std::string& name) {
    auto cards = devices.cards(direction);
    if (!cards) return std::nullopt;
    for (const auto& c : *cards)
        if (c.name.value_or("") == name) return c;
    return std::nullopt;
}

namespace {
// The integer types are scaled to -1..1: I16 -32768 gives -1.0 and 32767 just under 1.0, while U16
// has its silence at 32768. memcpy is used because `p` need not be aligned for the type. The
// default branch reads a 4-byte float, which is why device_config replaces Other with F32.
float sample_at(const unsigned char* p, SampleFormat format) {
    switch (format) {
    case SampleFormat::I16: {
        std::int16_t v;
        std::memcpy(&v, p, 2);
        return static_cast<float>(v) / 32768.0f;
    }
    case SampleFormat::U16: {
        std::uint16_t v;
        std::memcpy(&v, p, 2);
        return (static_cast<float>(v) - 32768.0f) / 32768.0f;
    }
    default: {
        float v;
        std::memcpy(&v, p, 4);
        return v;
    }
    }
}

// Scales by 32767, not 32768, because 1.0 would otherwise overflow an I16. For U16, -1.0, 0 and
// 1.0 become 1, 32768 and 65535. Integer output is clamped first; float output is passed on as it
// is, even beyond 1.0.
void store_sample(unsigned char* p, SampleFormat format, float v) {
    switch (format) {
    case SampleFormat::I16: {
        const auto s = static_cast<std::int16_t>(std::lround(std::clamp(v, -1.0f, 1.0f) * 32767.0f));
        std::memcpy(p, &s, 2);
        break;
    }
    case SampleFormat::U16: {
        const auto s = static_cast<std::uint16_t>(std::lround(std::clamp(v, -1.0f, 1.0f) * 32767.0f) + 32768);
        std::memcpy(p, &s, 2);
        break;
    }
    default: std::memcpy(p, &v, 4);
    }
}
}  // namespace

void take_channel_zero(const void* in, SampleFormat format, std::size_t frames, int channels, float* out) {
    // Bytes from one frame to the next, so the other channels are skipped: 4 for stereo I16.
    const std::size_t step = platform::sample_bytes(format) * static_cast<std::size_t>(channels);
    const auto* p = static_cast<const unsigned char*>(in);
    for (std::size_t i = 0; i < frames; ++i) out[i] = sample_at(p + i * step, format);
}

void spread_to_channels(const float* in, std::size_t frames, int channels, SampleFormat format, void* out) {
    const std::size_t bytes = platform::sample_bytes(format);
    auto* p = static_cast<unsigned char*>(out);
    for (std::size_t i = 0; i < frames; ++i)
        for (int c = 0; c < channels; ++c, p += bytes) store_sample(p, format, in[i]);
}

// `position_` is kept in whole units of 1/to_ of an input sample, so the ratio never drifts. From
// 48000 to 44100, the first input yields a sample at 0 and leaves 48000 - 44100 = 3900; the next
// yields one at 3900/44100 and leaves 7800. Once the remainder reaches 44100, an input yields
// nothing. Going up to 96000, each input yields two, at t = 0 and 0.5.
void PlaybackResampler::put(const float* samples, std::size_t count) {
    if (!ok()) return;
    for (std::size_t i = 0; i < count; ++i) {
        auto& h = history_;
        h = {h[1], h[2], h[3], samples[i]};
        // Every sample out that falls between h[1] and h[2].
        for (; position_ < to_; position_ += from_) {
            const float t = static_cast<float>(position_) / static_cast<float>(to_);
            // Catmull-Rom cubic: it passes exactly through h[1] at t = 0 and h[2] at t = 1, and
            // h[0] and h[3] only shape the slopes. Before the first inputs the history is zeros,
            // so the output begins from silence.
            const float v = h[1] + 0.5f * t *
                                       (h[2] - h[0] +
                                        t * (2.f * h[0] - 5.f * h[1] + 4.f * h[2] - h[3] +
                                             t * (3.f * (h[1] - h[2]) + h[3] - h[0])));
            // With the ring full the new sample is dropped and those already waiting are kept;
            // `position_` advances either way.
            if (size_ < ready_.size()) {
                ready_[(head_ + size_) % ready_.size()] = v;
                ++size_;
            }
        }
        // One input sample has gone by, so the position is now relative to the new h[1].
        position_ -= to_;
    }
}

// Writes fewer than `count` when the ring runs short and leaves the rest of `out` untouched;
// play() therefore fills the ring first.
std::size_t PlaybackResampler::get(float* out, std::size_t count) {
    const std::size_t n = std::min(count, size_);
    for (std::size_t i = 0; i < n; ++i) out[i] = ready_[(head_ + i) % ready_.size()];
    head_ = (head_ + n) % ready_.size();
    size_ -= n;
    return n;
}

// What the layer's thread works on; the voice side stays 48000 Hz mono.
struct AudioStream::Side {
    static constexpr std::size_t CHUNK = 480;  // 10 ms of voice at a time
    platform::AudioConfig config;
    std::unique_ptr<CaptureState> capture;
    std::unique_ptr<PlaybackState> playback;
    // None when the device runs at 48000 Hz.
    std::unique_ptr<platform::RateConverter> to_voice;
    std::vector<float> converted;
    std::unique_ptr<PlaybackResampler> from_voice;
    // Scratch for one chunk. Without a converter `device_side` holds the voice itself;
    // `voice_side` is used just by playback that converts.
    std::array<float, CHUNK> device_side{};
    std::array<float, CHUNK> voice_side{};

    std::size_t frame_bytes() const { return platform::sample_bytes(config.format) * config.channels; }

    // `count` is in samples over all channels, so 2000 stereo samples are 1000 frames, handled as
    // 480, 480 and 40.
    void captured(const void* data, std::size_t count) {
        const std::size_t frames = count / config.channels;
        const auto* p = static_cast<const unsigned char*>(data);
        for (std::size_t done = 0; done < frames;) {
            const std::size_t n = std::min(CHUNK, frames - done);
            take_channel_zero(p + done * frame_bytes(), config.format, n, config.channels, device_side.data());
            done += n;
            if (!to_voice) {
                on_voice_capture(*capture, std::span<const float>(device_side.data(), n), 1);
                continue;
            }
            // The converter may give back more or fewer samples than it took, or none at all, in
            // which case there is nothing to pass on yet.
            to_voice->convert(device_side.data(), n, converted);
            if (!converted.empty()) on_voice_capture(*capture, std::span<const float>(converted), 1);
        }
    }

    void play(void* data, std::size_t count) {
        const std::size_t frames = count / config.channels;
        auto* p = static_cast<unsigned char*>(data);
        for (std::size_t done = 0; done < frames;) {
            const std::size_t n = std::min(CHUNK, frames - done);
            if (!from_voice) {
                on_voice_playback(*playback, std::span<float>(device_side.data(), n), 1);
            } else {
                // Only as much voice as this period needs: what the converter
                // holds beyond it is heard that much later.
                for (std::size_t ready; (ready = from_voice->available()) < n;) {
                    // Voice needed for the missing samples, plus one for the rounding down. For
                    // 480 frames at 44100 Hz that is 523, cut to 480, which gives 441; the next
                    // pass asks for 39 * 48000 / 44100 + 1 = 43. The floor of 16 avoids tiny
                    // requests, and the ceiling is the size of `voice_side`.
                    const std::size_t want = std::clamp<std::size_t>(
                        (n - ready) * SAMPLE_RATE / config.sample_rate + 1, 16, CHUNK);
                    on_voice_playback(*playback, std::span<float>(voice_side.data(), want), 1);
                    from_voice->put(voice_side.data(), want);
                }
                from_voice->get(device_side.data(), n);
            }
            spread_to_channels(device_side.data(), n, config.channels, config.format, p + done * frame_bytes());
            done += n;
        }
    }
};

AudioStream::~AudioStream() {
    // The layer bounds the close; its callbacks keep `side_` alive as long as they may run.
    stream_.reset();
}

// Counts what waits in the playback state; samples already converted and held in `from_voice` are
// not included.
std::size_t AudioStream::queued_samples() const {
    return side_ && side_->playback ? playback_queued_samples(*side_->playback) : 0;
}

namespace {
// The device's own configuration, in a sample type a stream of the layer takes.
std::optional<platform::AudioConfig> device_config(platform::AudioDevices& devices, const platform::AudioCard& card,
                                                   AudioDirection direction, std::string& error) {
    auto config = devices.default_config(card, direction);
    if (!config.value) {
        error = "Erreur: configuration audio illisible (" + config.error + ")";
        return std::nullopt;
    }
    platform::AudioConfig c = *config.value;
    if (c.format == SampleFormat::Other) c.format = SampleFormat::F32;  // the layer converts
    // captured() and play() divide by the channel count, so it must not be zero.
    if (c.channels == 0) c.channels = 1;
    if (c.sample_rate == 0) c.sample_rate = SAMPLE_RATE;
    return c;
}
}  // namespace

// Takes over `state` even when opening fails. The returned object is filled in last, so a caller
// gets either null with `error` set or a stream that start() can use.
std::unique_ptr<AudioStream> AudioStream::open_capture(platform::AudioDevices& devices,
                                                       const platform::AudioCard& card, CaptureState state,
                                                       std::string& error) {
    auto config = device_config(devices, card, AudioDirection::Input, error);
    if (!config) return nullptr;
    std::unique_ptr<AudioStream> s(new AudioStream());
    s->config_ = *config;
    auto side = std::make_shared<Side>();
    side->config = *config;
    side->capture = std::make_unique<CaptureState>(std::move(state));
    if (config->sample_rate != SAMPLE_RATE)
        side->to_voice = std::make_unique<platform::RateConverter>(config->sample_rate, SAMPLE_RATE, 1);
    // Checked before the stream is opened, so an unusable rate never reaches the callback.
    if (side->to_voice && !side->to_voice->ok()) {
        error = "Erreur: conversion audio impossible";
        return nullptr;
    }
    // Room for a chunk's voice at any card rate, so the capture thread never allocates.
    side->converted.reserve(Side::CHUNK * SAMPLE_RATE / 8000 + 16);
    platform::StreamCallbacks callbacks;
    // The lambda holds its own reference to the Side, so moving `side` into the stream below does
    // not affect it.
    callbacks.data = [side](void* samples, std::size_t count) { side->captured(samples, count); };
    callbacks.error = [](std::string_view) {};  // ignored: the node streams on until STOP
    callbacks.buffer = VOICE_CAPTURE_BUFFER;
    auto opened = devices.open_stream(card, AudioDirection::Input, *config, std::move(callbacks));
    if (!opened.value) {
        error = "Erreur: entrée audio impossible à ouvrir (" + opened.error + ")";
        return nullptr;
    }
    s->side_ = std::move(side);
    s->stream_ = std::move(*opened.value);
    return s;
}

// Mirrors open_capture with the conversion reversed, from 48000 Hz to the card's rate. There is no
// buffer to reserve, as the resampler's ring has a fixed size.
std::unique_ptr<AudioStream> AudioStream::open_playback(platform::AudioDevices& devices,
                                                        const platform::AudioCard& card, PlaybackState state,
                                                        std::string& error) {
    auto config = device_config(devices, card, AudioDirection::Output, error);
    if (!config) return nullptr;
    std::unique_ptr<AudioStream> s(new AudioStream());
    s->config_ = *config;
    auto side = std::make_shared<Side>();
    side->config = *config;
    side->playback = std::make_unique<PlaybackState>(std::move(state));
    if (config->sample_rate != SAMPLE_RATE)
        side->from_voice = std::make_unique<PlaybackResampler>(SAMPLE_RATE, static_cast<int>(config->sample_rate));
    if (side->from_voice && !side->from_voice->ok()) {
        error = "Erreur: conversion audio impossible";
        return nullptr;
    }
    platform::StreamCallbacks callbacks;
    callbacks.data = [side](void* samples, std::size_t count) { side->play(samples, count); };
    callbacks.error = [](std::string_view) {};
    callbacks.buffer = VOICE_PLAYBACK_BUFFER;
    auto opened = devices.open_stream(card, AudioDirection::Output, *config, std::move(callbacks));
    if (!opened.value) {
        error = "Erreur: sortie audio impossible à ouvrir (" + opened.error + ")";
        return nullptr;
    }
    s->side_ = std::move(side);
    s->stream_ = std::move(*opened.value);
    return s;
}

// Must follow a successful open, since `stream_` is used without a check. The layer returns a text
// on failure and nothing on success.
bool AudioStream::start(std::string& error) {
    if (auto e = stream_->start()) {
        error = "Erreur: flux audio arrêté (" + *e + ")";
        return false;
    }
    return true;
}

}  // namespace velmora
