#pragma once
// Sound cards and their streams behind one small seam: SDL2's audio in the
// programs, FakeAudioDevices (fake_audio_devices.hpp) in tests.
//
// SDL names a card by its description and gives no descriptive texts; it opens
// a card by that name, so of several cards with one name it opens the first.
// The SDL layer brings its audio subsystem up only while a listing runs or a
// stream is open: its hot-plug thread costs CPU for as long as it is up.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

enum class AudioDirection : std::uint8_t { Input, Output };

// Other: a native format no stream of ours handles (24- or 32-bit integer...).
enum class SampleFormat : std::uint8_t { F32, I16, U16, Other };

struct AudioCard {
    std::optional<std::string> name;  // none: the description cannot be read
    std::optional<std::string> first_text;
    std::optional<std::string> second_text;
    bool input = false;
    bool output = false;
    // Place in the listing of its direction; -1 for the system default device.
    int position = -1;
};

// A device's own configuration. Where the driver reports none (SDL's dummy and
// disk drivers), 48000 Hz, 2 channels, 32-bit float.
struct AudioConfig {
    std::uint32_t sample_rate = 48000;
    std::uint16_t channels = 2;
    SampleFormat format = SampleFormat::F32;
    friend bool operator==(const AudioConfig&, const AudioConfig&) = default;
};

// Bytes per sample of a handled format; 0 for Other.
constexpr std::size_t sample_bytes(SampleFormat format) {
    return format == SampleFormat::F32 ? 4 : format == SampleFormat::Other ? 0 : 2;
}

// Run on the stream's own thread. `data` gets one period of interleaved
// samples in the stream's format: filled for a capture, to fill for a
// playback (`count` samples, not frames). `error` gets the layer's text, for
// example when the card is removed while the stream runs.
// `buffer`: the period a stream wants; zero takes the layer's own (about 20 ms
// for capture, 40 ms for playback).
struct StreamCallbacks {
    std::function<void(void* samples, std::size_t count)> data;
    std::function<void(std::string_view error)> error;
    std::chrono::microseconds buffer{0};
};

// An open stream, paused until started. Dropping it closes it, which waits
// for a data callback that is running: a callback must never wait for ever.
class AudioStream {
public:
    virtual ~AudioStream() = default;
    // Error text; none once running.
    virtual std::optional<std::string> start() = 0;
    // Waits for a running data callback to return.
    virtual void pause() = 0;
};

// A value or the layer's error text.
template <class T>
struct AudioOutcome {
    std::optional<T> value;
    std::string error;
};

class AudioDevices {
public:
    virtual ~AudioDevices() = default;
    // The readable and unreadable cards of one direction in enumeration order;
    // none when the enumeration fails.
    virtual std::optional<std::vector<AudioCard>> cards(AudioDirection direction) = 0;
    // The system's default device of a direction; none when there is none.
    virtual std::optional<AudioCard> default_card(AudioDirection direction) = 0;
    virtual AudioOutcome<AudioConfig> default_config(const AudioCard& card, AudioDirection direction) = 0;
    // A paused stream in `config` with the buffer its callbacks ask for.
    virtual AudioOutcome<std::unique_ptr<AudioStream>> open_stream(const AudioCard& card, AudioDirection direction,
                                                                   const AudioConfig& config,
                                                                   StreamCallbacks callbacks) = 0;
};

// The program's layer, SDL2's audio; lives until the process ends.
AudioDevices& sdl_audio_devices();

// Called last on a thread of the program's own that used the layer: SDL keeps
// what it stored for such a thread (its error text...) until told.
void end_audio_thread();

// Closes of the SDL layer's streams still held by their device (a suspended
// sink) and left running on their own threads. While there are any, shutting
// SDL down waits with them: a program that must end then ends its process.
std::size_t pending_audio_closes();

// The system's real-time class for the calling thread, when it is a stream
// thread of this layer (elsewhere none, and nothing printed): round-robin
// real-time scheduling where the process may have it, a line either way.
// Dropping the handle gives the thread its old scheduling back.
struct ProAudioClass {
    std::shared_ptr<void> handle;
};
std::optional<ProAudioClass> join_pro_audio_class();

}  // namespace platform
