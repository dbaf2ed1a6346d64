/*
 * Turns the audio layer's cards into names for the screen and turns a stored name back into a
 * card. Both lookups split a trailing number off the text and hand the rest to pick_card, which
 * prefers an equal display name and falls back on the base name. The numbering differs: card_names
 * numbers repeated names from 1 on every copy, while list_keyer_cards leaves the first copy bare
 * and gives the second "[1]". Each lookup must therefore stay paired with the list that produced
 * its names.
 */
#include "gui/app/audio/sound_cards.hpp"

#include <algorithm>
#include <map>

#include "gui/app/app.hpp"
#include "platform/text.hpp"

namespace quorvan {

namespace {

std::string trim(std::string_view s) { return std::string(platform::trim_unicode_space(s)); }

// The name part and the number N of a trailing "[N]".
std::pair<std::string, std::optional<std::size_t>> split_suffix(const std::string& t) {
    // The last brackets are used, so "X [a] [2]" gives "X [a]" and 2. Brackets without a number,
    // as in "X [a]", leave the text whole.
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

// The walk of a lookup: the index-th card whose display name is the name
// part, else the index-th (or first) card of the same base name.
std::optional<AudioDevice> pick_card(const std::vector<AudioDevice>& cards, const std::string& name_part,
                                     std::size_t index) {
    const std::string base = base_device_name(name_part);
    // Counts only cards whose full display name matches. With index 1 the first match is passed
    // over and the second returned; cards sharing just the base name are kept aside in case no
    // match is reached.
    std::size_t equal_seen = 0;
    std::vector<const AudioDevice*> candidates;
    for (const auto& d : cards) {
        // A card without a readable name takes no part in the count, just as card_names and
        // list_keyer_cards leave it out, so the numbers keep pointing at the same cards.
        if (!d.name) continue;
        const std::string shown = trim(device_display_name(d));
        if (shown == name_part) {
            if (equal_seen++ == index) return d;
        } else if (base_device_name(shown) == base) {
            candidates.push_back(&d);
        }
    }
    if (candidates.empty()) return std::nullopt;
    // An index past the candidates falls back on the first one, so a stored "X [3]" still finds a
    // card when only one of that base name is left.
    return index < candidates.size() ? *candidates[index] : *candidates.front();
}

std::vector<AudioDevice> cards_of(platform::AudioDevices& layer, AudioDirection direction) {
    return layer.cards(direction).value_or(std::vector<AudioDevice>{});
}

}  // namespace

AudioDeviceList list_audio_devices(platform::AudioDevices& layer) {
    AudioDeviceList list;
    auto outputs = layer.cards(AudioDirection::Output);
    auto inputs = layer.cards(AudioDirection::Input);
    // One direction that can be read is enough for a usable list; ok stays false only when both
    // fail.
    if (!outputs && !inputs) return list;
    list.ok = true;
    for (auto* cards : {&outputs, &inputs})
        if (*cards) list.devices.insert(list.devices.end(), (*cards)->begin(), (*cards)->end());
    list.default_output = layer.default_card(AudioDirection::Output);
    list.default_input = layer.default_card(AudioDirection::Input);
    return list;
}

AudioDeviceList list_sdl_audio_devices() { return list_audio_devices(platform::sdl_audio_devices()); }

std::string join_device_texts(const std::vector<std::string>& texts) {
    std::string joined;
    for (std::size_t i = 0; i < texts.size(); ++i) joined += (i == 0 ? "" : " - ") + texts[i];
    return joined;
}

std::string device_display_name(const AudioDevice& d) {
    std::vector<std::string> texts;
    if (d.first_text && !d.first_text->empty()) texts.push_back(*d.first_text);
    // A second text equal to the first is left out, so texts "hw" and "hw" on card "X" give "X
    // (hw)".
    if (d.second_text && !d.second_text->empty() && !(d.first_text && *d.first_text == *d.second_text))
        texts.push_back(*d.second_text);
    const std::string name = d.name.value_or("");
    if (texts.empty()) return name;
    return name + " (" + join_device_texts(texts) + ")";
}

std::vector<std::string> make_device_names_unique(const std::vector<std::string>& names) {
    std::map<std::string, std::size_t> total, seen;
    // Totals come first because the first copy is numbered too: X, Y, X becomes "X [1]", "Y", "X
    // [2]", which a single pass could not know at the first X.
    for (const auto& n : names) ++total[n];
    std::vector<std::string> out;
    out.reserve(names.size());
    for (const auto& n : names)
        out.push_back(total[n] == 1 ? n : n + " [" + std::to_string(++seen[n]) + "]");
    return out;
}

std::vector<std::string> card_names(platform::AudioDevices& layer, AudioDirection direction) {
    std::vector<std::string> shown;
    for (const auto& d : cards_of(layer, direction))
        if (d.name) shown.push_back(device_display_name(d));
    return make_device_names_unique(shown);
}

std::optional<AudioDevice> find_audio_device(platform::AudioDevices& layer, AudioDirection direction,
                                             const std::string& stored) {
    const std::string t = trim(stored);
    if (t.empty() || stored == kDefaultCardText) return std::nullopt;
    auto [name_part, n] = split_suffix(t);
    // Turns the number counted from 1 into an index: "[2]" gives 1, while "[0]" or no number gives
    // 0, the first card.
    const std::size_t index = n && *n >= 1 ? *n - 1 : 0;
    auto cards = layer.cards(direction);
    if (!cards) return std::nullopt;
    return pick_card(*cards, name_part, index);
}

void scan_sound_cards(App& app) {
    platform::AudioDevices* layer = app.audio_devices;
    // Without a layer both lists are emptied, and the loop below leaves the device fields as they
    // are.
    app.input_card_names = layer ? card_names(*layer, AudioDirection::Input) : std::vector<std::string>{};
    app.output_card_names = layer ? card_names(*layer, AudioDirection::Output) : std::vector<std::string>{};
    const std::pair<std::string*, AudioDirection> fields[] = {
        {&app.audio_input_device, AudioDirection::Input},
        {&app.audio_output_device, AudioDirection::Output},
        {&app.audio_monitor_device, AudioDirection::Output},
        {&app.audio_mic_device, AudioDirection::Input},
    };
    for (auto [field, direction] : fields) {
        // A field that already holds text is kept, even if its card is not plugged in now.
        if (!layer || !trim(*field).empty()) continue;
        // The plain name is enough for find_audio_device: a stored "X" reaches "X (hw)" through
        // the base name.
        if (auto d = layer->default_card(direction); d && d->name) *field = *d->name;
    }
}

std::string base_device_name(const std::string& text) {
    // Cuts at the first " (" and then at the first " [", so "X (hw) [2]" and "X [2]" both give
    // "X". With neither mark, find returns npos and substr keeps the whole text.
    std::string s = text.substr(0, text.find(" ("));
    s = s.substr(0, s.find(" ["));
    return trim(s);
}

std::optional<AudioDevice> find_radio_codec_output(const AudioDeviceList& list) {
    if (!list.ok) return std::nullopt;
    for (const auto& d : list.devices) {
        if (!d.output || !d.name) continue;
        // Lowercased so that the match ignores ASCII case; the first matching output in list order
        // wins.
        const std::string n = platform::ascii_lowercase(*d.name);
        if (n.find("codec") != std::string::npos || n.find("icom") != std::string::npos ||
            n.find("7300") != std::string::npos)
            return d;
    }
    return std::nullopt;
}

std::optional<AudioDevice> find_keyer_output_device(const AudioDeviceList& list, const std::string& chosen) {
    // Compared before any trimming or splitting, as this entry stands for a search and not for a
    // card's name.
    if (chosen == kAutomaticCard) return find_radio_codec_output(list);
    if (!list.ok) return std::nullopt;
    const std::string t = trim(chosen);
    if (t.empty()) return std::nullopt;
    auto [name_part, n] = split_suffix(t);
    std::vector<AudioDevice> outputs;
    for (const auto& d : list.devices)
        if (d.output) outputs.push_back(d);
    // Used as an index without subtracting 1: list_keyer_cards shows the copies as "X" and "X
    // [1]", so "[1]" is the second card.
    return pick_card(outputs, name_part, n.value_or(0));
}

std::vector<std::string> list_keyer_cards(const AudioDeviceList& list) {
    std::vector<std::string> out{kAutomaticCard};
    if (!list.ok) return out;
    std::map<std::string, std::size_t> seen;
    for (const auto& d : list.devices) {
        if (!d.output || !d.name) continue;
        const std::string shown = device_display_name(d);
        // Holds the copies seen before this one: 0 for the first, which stays bare, then 1 for the
        // second.
        const std::size_t k = seen[shown]++;
        out.push_back(k == 0 ? shown : shown + " [" + std::to_string(k) + "]");
    }
    return out;
}

void select_keyer_output_card(KeyerState& keyer, const AudioDeviceList& list) {
    if (keyer.chosen_card == kAutomaticCard) {
        // When no codec is found, control leaves the whole if chain and reaches the system default
        // below, as it does for a chosen card that is gone.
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
    // An empty source gives a list with ok false and no default, which ends in the text for no
    // card.
    select_keyer_output_card(keyer, source ? source() : AudioDeviceList{});
}

}  // namespace quorvan
