#pragma once
// Capture and playback streams on the platform's audio devices. Each device
// is opened in its own format (rate, channels, sample type): the capture's
// channel 0 is taken and brought to 48000 Hz float, and playback's 48000 Hz
// voice is brought to the device's rate and written to all its channels.
// Dropping a stream never waits on the device: a close the device holds up is
// left to the layer (a suspended sink can hold it for good).
#include <array>
#include <chrono>
#include <cstdint>
#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "platform/audio_devices.hpp"
#include "voice_audio.hpp"

namespace velmora {

// Names of the devices that can capture (or play), in the layer's order; an
// unreadable name is listed as the empty text. Empty when the layer is down.
std::vector<std::string> list_audio_devices(platform::AudioDevices& devices, platform::AudioDirection direction);

// The first card of `direction` whose name is exactly `name` (an unreadable
// name counts as the empty text).
std::optional<platform::AudioCard> find_audio_card(platform::AudioDevices& devices,
                                                   platform::AudioDirection direction, const std::string& name);

// Channel 0 of `frames` interleaved frames of `channels` samples, as float.
void take_channel_zero(const void* in, platform::SampleFormat format, std::size_t frames, int channels, float* out);
// Each of `frames` mono samples to every channel of one output frame, in `format`.
void spread_to_channels(const float* in, std::size_t frames, int channels, platform::SampleFormat format, void* out);

// Mono float from one rate to another, each sample out as soon as the two
// after it are in: a converter with a longer filter holds voice back that
// much before it lets anything out. Four-point cubic interpolation on the
// exact ratio of the rates, for the decoded voice on its way to a card. The
// capture goes through the platform's converter instead: the codec carried a
// tone through this one up to 3 dB too loud now and then.
class PlaybackResampler {
public:
    PlaybackResampler(int from_rate, int to_rate) : from_(from_rate), to_(to_rate) {}
    bool ok() const { return from_ > 0 && to_ > 0; }
    void put(const float* samples, std::size_t count);
    // Samples ready to be taken.
    std::size_t available() const { return size_; }
    // Up to `count` samples; returns how many were written.
    std::size_t get(float* out, std::size_t count);

private:
    std::int64_t from_, to_;
    std::int64_t position_ = 0;  // of the next sample out past history_[1], in 1/to_ of an input sample
    std::array<float, 4> history_{};
    std::array<float, 4096> ready_{};  // taken each period, never near full
    std::size_t head_ = 0, size_ = 0;
};

// The voice streams' buffers, shorter than the layer's own. Each playback
// period is heard about one and a half times (a frame waits in the queue for
// the next period, then the period waits in the sound server), and a capture
// period longer than a 20 ms frame spreads the frames' sending over more than
// a frame, which the peer's playback waits out with a frame more; a frame
// also waits up to a capture period before it leaves, and the server keeps
// what a late capture thread has not read. With 10 ms of playback a busy
// machine left the server without samples each time the stream's thread
// came late; 20 ms rides that out.
inline constexpr auto VOICE_CAPTURE_BUFFER = std::chrono::milliseconds(5);
inline constexpr auto VOICE_PLAYBACK_BUFFER = std::chrono::milliseconds(20);

class AudioStream {
public:
    ~AudioStream();
    AudioStream(const AudioStream&) = delete;
    AudioStream& operator=(const AudioStream&) = delete;
    // False with a status text when the stream cannot start.
    bool start(std::string& error);
    const platform::AudioConfig& config() const { return config_; }
    // Samples waiting for playback (0 for a capture stream).
    std::size_t queued_samples() const;

    // Null with a French status text on failure.
    static std::unique_ptr<AudioStream> open_capture(platform::AudioDevices& devices, const platform::AudioCard& card,
                                                     CaptureState state, std::string& error);
    static std::unique_ptr<AudioStream> open_playback(platform::AudioDevices& devices,
                                                      const platform::AudioCard& card, PlaybackState state,
                                                      std::string& error);

private:
    struct Side;
    AudioStream() = default;
    platform::AudioConfig config_;
    // Shared with the layer's callbacks, which may outlive this object when
    // the close is left running.
    std::shared_ptr<Side> side_;
    std::unique_ptr<platform::AudioStream> stream_;
};

}  // namespace velmora
