#pragma once
// Sound cards as the audio layer reports them, and the keyer's choice of card.
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "gui/keyer/keyer_state.hpp"

namespace quorvan {

struct AudioDevice {
    std::optional<std::string> name;  // none: the description cannot be read
    std::optional<std::string> first_text;
    std::optional<std::string> second_text;
    bool input = false;
    bool output = false;
};

struct AudioDeviceList {
    bool ok = false;  // false: the enumeration failed
    std::vector<AudioDevice> devices;
    std::optional<AudioDevice> default_output;
    std::optional<AudioDevice> default_input;
};

// Tests pass fixed lists; the program enumerates through SDL's audio.
using AudioDeviceSource = std::function<AudioDeviceList()>;
AudioDeviceList list_sdl_audio_devices();

std::string device_display_name(const AudioDevice& d);
std::string base_device_name(const std::string& text);

std::optional<AudioDevice> find_radio_codec_output(const AudioDeviceList& list);
std::optional<AudioDevice> find_keyer_output_device(const AudioDeviceList& list, const std::string& chosen);
std::vector<std::string> list_keyer_cards(const AudioDeviceList& list);

// card_status from chosen_card: the automatic radio codec, the picked card,
// the system default, or no card at all.
void select_keyer_output_card(KeyerState& keyer, const AudioDeviceList& list);
void select_keyer_output_card(KeyerState& keyer, const AudioDeviceSource& source);

}  // namespace quorvan
