/*
 * Builds the function that starts an MP3 on an output card and hands back a handle whose release
 * stops it. The file's rate and channel count shape the stream, so the decoder is opened before
 * the card, and the stream's callback then pulls samples from it. The decoder and the silencing
 * flag sit in one shared object, held by both the callback and the playback.
 */
#include "gui/keyer/keyer_sound.hpp"

#include <algorithm>
#include <atomic>
#include <memory>
#include <variant>

#include "gui/app/audio/sound_cards.hpp"
#include "gui/keyer/mp3_file.hpp"

namespace quorvan {

namespace {

// Shared with the stream's thread, which may outlive the playback while a
// close is left running: the flag silences it at once.
struct Feed {
    std::unique_ptr<Mp3Decoder> decoder;
    std::atomic<bool> silenced{false};
};

struct Playing {
    std::shared_ptr<Feed> feed;
    std::unique_ptr<platform::AudioStream> stream;
    ~Playing() {
        // The flag goes up before the stream is dropped, so a callback that starts during a slow
        // close writes zeros.
        feed->silenced = true;
        stream.reset();
    }
};

}  // namespace

KeyerSound mp3_keyer_sound(platform::AudioDevices* layer) {
    return [layer](const std::string& chosen_card, const std::string& path) {
        KeyerSoundStart result;
        if (!layer) {
            result.error_key = "status_error_soundcard_init";
            result.error_text = "aucune couche audio";
            return result;
        }
        platform::AudioCard card;
        card.output = true;
        if (auto found = find_keyer_output_device(list_audio_devices(*layer), chosen_card)) card = *found;

        // The file is read first for its format; its failure is told only once
        // the stream has opened, as the card's failure comes first.
        auto feed = std::make_shared<Feed>();
        auto opened = Mp3Decoder::open(path);
        platform::AudioConfig config;
        config.format = platform::SampleFormat::F32;
        if (auto* d = std::get_if<std::unique_ptr<Mp3Decoder>>(&opened)) {
            feed->decoder = std::move(*d);
            config.sample_rate = static_cast<std::uint32_t>(feed->decoder->rate());
            config.channels = static_cast<std::uint16_t>(feed->decoder->channels());
        }
        platform::StreamCallbacks callbacks;
        // Holding its own reference keeps the decoder alive for as long as the stream keeps this
        // callback.
        callbacks.data = [feed](void* samples, std::size_t count) {
            float* out = static_cast<float*>(samples);
            std::size_t got = 0;
            if (!feed->silenced && feed->decoder) got = feed->decoder->read(out, count);
            // What the decoder did not fill becomes silence: with 512 samples asked for and 200
            // read, the last 312 are zero, and after the end of the file all are.
            std::fill(out + got, out + count, 0.0f);
        };
        auto stream = layer->open_stream(card, platform::AudioDirection::Output, config, std::move(callbacks));
        if (!stream.value) {
            result.error_key = "status_error_soundcard_init";
            result.error_text = stream.error;
            return result;
        }
        result.stream_opened = true;
        if (auto* e = std::get_if<Mp3Error>(&opened)) {
            result.error_key =
                e->what == Mp3Failure::OpenFile ? "status_error_audio_not_found" : "status_error_mp3_decode";
            result.error_text = e->text;
            return result;
        }
        auto playing = std::make_shared<Playing>();
        playing->feed = feed;
        playing->stream = std::move(*stream.value);
        // On failure the return drops `playing`, whose destructor silences and closes the stream.
        if (auto error = playing->stream->start()) {
            result.error_key = "status_error_soundcard_init";
            result.error_text = *error;
            return result;
        }
        // The untyped handle keeps Playing's deleter, so its last release still runs the
        // destructor above.
        result.playback = KeyerPlayback{std::move(playing)};
        return result;
    };
}

}  // namespace quorvan
