#pragma once
// Capture and playback streams on SDL's audio layer. Both ask for 48000 Hz
// float mono with an explicit small buffer, so the sound server resamples
// instead of the voice playing at the wrong pitch.
#include <memory>
#include <string>
#include <vector>

#include "voice_audio.hpp"

namespace velmora {

inline constexpr int CAPTURE_BUFFER_FRAMES = 480;   // 10 ms
// Playback gets more room: a sound server that misses a refill plays silence,
// and without drift correction the lost time stays as latency in the ring.
inline constexpr int PLAYBACK_BUFFER_FRAMES = 960;  // 20 ms

// Names of the devices that can capture (or play), in the layer's order;
// an unreadable name is listed as the empty text. Empty when the layer is down.
std::vector<std::string> list_audio_devices(bool capture);

class AudioStream {
public:
    ~AudioStream();
    AudioStream(const AudioStream&) = delete;
    AudioStream& operator=(const AudioStream&) = delete;
    // False with a status text when the stream cannot start.
    bool start(std::string& error);
    int channels() const { return channels_; }
    // Samples waiting in the playback ring (0 for a capture stream).
    std::size_t queued_samples() const { return playback_ && playback_->ring ? playback_->ring.available() : 0; }

    // Null with a French status text on failure.
    static std::unique_ptr<AudioStream> open_capture(const std::string& device, CaptureState state,
                                                     std::string& error);
    static std::unique_ptr<AudioStream> open_playback(const std::string& device, PlaybackState state,
                                                      std::string& error);

private:
    AudioStream() = default;
    static void capture_callback(void* self, unsigned char* data, int len);
    static void playback_callback(void* self, unsigned char* data, int len);

    unsigned device_ = 0;
    int channels_ = 1;
    // Destroyed after the device is closed, so no callback outlives them.
    std::unique_ptr<CaptureState> capture_;
    std::unique_ptr<PlaybackState> playback_;
};

}  // namespace velmora
