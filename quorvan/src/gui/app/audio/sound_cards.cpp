#include "gui/app/audio/sound_cards.hpp"

#include <SDL.h>

#include <algorithm>
#include <map>

#include "platform/text.hpp"

namespace quorvan {

namespace {

std::string trim(std::string_view s) { return std::string(platform::trim_unicode_space(s)); }

// The name part and the number N of a trailing "[N]".
std::pair<std::string, std::optional<std::size_t>> split_suffix(const std::string& t) {
    const auto open = t.rfind('[');
    const auto close = t.rfind(']');
    if (open != std::string::npos && close != std::string::npos && close > open) {
        if (auto n = platform::parse_unsigned_decimal<std::size_t>(trim(t.substr(open + 1, close - open - 1)),
                                                                platform::LeadingPlus::Allowed))
            return {trim(t.substr(0, open)), n};
    }
    return {t, std::nullopt};
}

std::string card_text(const AudioDevice& d) {
    std::string s = *d.name;
    if (d.first_text && !d.first_text->empty()) s += " (" + *d.first_text + ")";
    return s;
}

void add_sdl_devices(AudioDeviceList& list, bool capture) {
    const int n = SDL_GetNumAudioDevices(capture ? 1 : 0);
    for (int i = 0; i < n; ++i) {
        AudioDevice d;
        if (const char* name = SDL_GetAudioDeviceName(i, capture ? 1 : 0)) d.name = name;
        d.input = capture;
        d.output = !capture;
        list.devices.push_back(std::move(d));
    }
    char* name = nullptr;
    SDL_AudioSpec desc{};
    if (SDL_GetDefaultAudioInfo(&name, &desc, capture ? 1 : 0) == 0 && name) {
        AudioDevice d;
        d.name = name;
        d.input = capture;
        d.output = !capture;
        (capture ? list.default_input : list.default_output) = std::move(d);
    }
    SDL_free(name);
}

}  // namespace

AudioDeviceList list_sdl_audio_devices() {
    AudioDeviceList list;
    if (SDL_WasInit(SDL_INIT_AUDIO) == 0 && SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return list;
    list.ok = true;
    add_sdl_devices(list, false);
    add_sdl_devices(list, true);
    return list;
}

std::string device_display_name(const AudioDevice& d) {
    std::vector<std::string> texts;
    if (d.first_text && !d.first_text->empty()) texts.push_back(*d.first_text);
    if (d.second_text && !d.second_text->empty() && !(d.first_text && *d.first_text == *d.second_text))
        texts.push_back(*d.second_text);
    const std::string name = d.name.value_or("");
    if (texts.empty()) return name;
    std::string joined = texts[0];
    for (std::size_t i = 1; i < texts.size(); ++i) joined += " - " + texts[i];
    return name + " (" + joined + ")";
}

std::string base_device_name(const std::string& text) {
    std::string s = text.substr(0, text.find(" ("));
    s = s.substr(0, s.find(" ["));
    return trim(s);
}

std::optional<AudioDevice> find_radio_codec_output(const AudioDeviceList& list) {
    if (!list.ok) return std::nullopt;
    for (const auto& d : list.devices) {
        if (!d.output || !d.name) continue;
        const std::string n = platform::ascii_lowercase(*d.name);
        if (n.find("codec") != std::string::npos || n.find("icom") != std::string::npos ||
            n.find("7300") != std::string::npos)
            return d;
    }
    return std::nullopt;
}

std::optional<AudioDevice> find_keyer_output_device(const AudioDeviceList& list, const std::string& chosen) {
    if (chosen == kAutomaticCard) return find_radio_codec_output(list);
    if (!list.ok) return std::nullopt;
    const std::string t = trim(chosen);
    if (t.empty()) return std::nullopt;
    auto [name_part, n] = split_suffix(t);
    const std::size_t index = n.value_or(0);
    const std::string base = base_device_name(name_part);
    std::size_t equal_seen = 0;
    std::vector<const AudioDevice*> candidates;
    for (const auto& d : list.devices) {
        if (!d.output || !d.name) continue;
        const std::string shown = trim(device_display_name(d));
        if (shown == name_part) {
            if (equal_seen++ == index) return d;
        } else if (base_device_name(shown) == base) {
            candidates.push_back(&d);
        }
    }
    if (candidates.empty()) return std::nullopt;
    return index < candidates.size() ? *candidates[index] : *candidates.front();
}

std::vector<std::string> list_keyer_cards(const AudioDeviceList& list) {
    std::vector<std::string> out{kAutomaticCard};
    if (!list.ok) return out;
    std::map<std::string, std::size_t> seen;
    for (const auto& d : list.devices) {
        if (!d.output || !d.name) continue;
        const std::string shown = device_display_name(d);
        const std::size_t k = seen[shown]++;
        out.push_back(k == 0 ? shown : shown + " [" + std::to_string(k) + "]");
    }
    return out;
}

void select_keyer_output_card(KeyerState& keyer, const AudioDeviceList& list) {
    if (keyer.chosen_card == kAutomaticCard) {
        if (auto d = find_radio_codec_output(list); d && d->name) {
            keyer.card_status = "Auto (Icom) : " + card_text(*d);
            return;
        }
    } else if (auto d = find_keyer_output_device(list, keyer.chosen_card); d && d->name) {
        keyer.card_status = "Manuel : " + card_text(*d);
        return;
    }
    if (list.default_output && list.default_output->name)
        keyer.card_status = "Système (Défaut) : " + card_text(*list.default_output);
    else
        keyer.card_status = "Aucune carte son détectée !";
}

void select_keyer_output_card(KeyerState& keyer, const AudioDeviceSource& source) {
    select_keyer_output_card(keyer, source ? source() : AudioDeviceList{});
}

}  // namespace quorvan
