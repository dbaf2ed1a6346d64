#pragma once
// Sound cards as the audio layer reports them: their names on screen, the
// routing lists, the lookup of a stored name, and the keyer's choice of card.
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "gui/keyer/keyer_state.hpp"
#include "platform/audio_devices.hpp"

namespace quorvan {

struct App;

using AudioDevice = platform::AudioCard;
using platform::AudioDirection;

// What a device field holds for the system's default device ("" means the same).
inline constexpr const char* kDefaultCardText = "Par défaut";

struct AudioDeviceList {
    bool ok = false;  // false: the enumeration failed
    std::vector<AudioDevice> devices;
    std::optional<AudioDevice> default_output;
    std::optional<AudioDevice> default_input;
};

// Tests pass fixed lists; the program enumerates through SDL's audio.
using AudioDeviceSource = std::function<AudioDeviceList()>;
AudioDeviceList list_audio_devices(platform::AudioDevices& layer);
AudioDeviceList list_sdl_audio_devices();

// "Name (first - second)", or the plain name without texts.
std::string device_display_name(const AudioDevice& d);
std::string join_device_texts(const std::vector<std::string>& texts);
// Every copy of a repeated name numbered from 1: "X [1]", "X [2]".
std::vector<std::string> make_device_names_unique(const std::vector<std::string>& names);
std::string base_device_name(const std::string& text);

// The display names of a direction's readable cards, made unique; empty when
// the enumeration fails.
std::vector<std::string> card_names(platform::AudioDevices& layer, AudioDirection direction);

// The card a stored display name or plain name stands for: an equal display
// name (the "[N]"-th of equal ones), else a card of the same base name; none
// for "", blanks and "Par défaut", which the caller turns into the default.
std::optional<AudioDevice> find_audio_device(platform::AudioDevices& layer, AudioDirection direction,
                                             const std::string& stored);

// Rebuilds input_card_names and output_card_names through app.audio_devices
// and writes the default card's plain name into each empty device field.
void scan_sound_cards(App& app);

std::optional<AudioDevice> find_radio_codec_output(const AudioDeviceList& list);
std::optional<AudioDevice> find_keyer_output_device(const AudioDeviceList& list, const std::string& chosen);
std::vector<std::string> list_keyer_cards(const AudioDeviceList& list);

// card_status from chosen_card: the automatic radio codec, the picked card,
// the system default, or no card at all.
void select_keyer_output_card(KeyerState& keyer, const AudioDeviceList& list);
void select_keyer_output_card(KeyerState& keyer, const AudioDeviceSource& source);

}  // namespace quorvan
