#pragma once
// The sound of a transmit phase: an MP3 file played once on the keyer's card,
// decoded on the stream's own thread as it plays.
#include <functional>
#include <optional>
#include <string>

#include "gui/keyer/keyer_state.hpp"
#include "platform/audio_devices.hpp"

namespace quorvan {

// What starting the sound gave: the playback, or the translation key of the
// step that failed and the error text. `stream_opened` tells whether the
// output stream opened before a later step failed.
struct KeyerSoundStart {
    std::optional<KeyerPlayback> playback;
    bool stream_opened = false;
    const char* error_key = nullptr;
    std::string error_text;
};

// Plays `path` on the card `chosen_card` names (the default output when it
// names none). Tests of the cycle pass their own.
using KeyerSound = std::function<KeyerSoundStart(const std::string& chosen_card, const std::string& path)>;

// The program's player over `layer`; no layer fails as a card that cannot open.
KeyerSound mp3_keyer_sound(platform::AudioDevices* layer);

}  // namespace quorvan
