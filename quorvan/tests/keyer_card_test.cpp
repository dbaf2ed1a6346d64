/*
 * Checks the choice of sound card for the keyer and the conversion of slot lengths. Hand-built
 * device lists go through the selection, which leaves a status text in the keyer state, and
 * through the display list, whose names must lead back to the right device. A second test takes
 * the same path through a fake audio layer and on to opening a card, so a card error can be told
 * from a file error. The last test pins the default state and what happens to lengths that are
 * negative, not finite or too long.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "gui/app/audio/sound_cards.hpp"
#include "gui/keyer/keyer_sound.hpp"
#include "gui/keyer/keyer_state.hpp"
#include "platform/fake_audio_devices.hpp"

namespace quorvan {
namespace {

// Builds an output-only device. A null text leaves that field as AudioDevice sets it up, so a case
// can pass the second text and leave out the first.
AudioDevice out(const char* name, const char* first = nullptr, const char* second = nullptr) {
    AudioDevice d;
    d.name = name;
    if (first) d.first_text = first;
    if (second) d.second_text = second;
    d.output = true;
    return d;
}

TEST(KeyerCard, StatusFollowsTheChoice) {
    AudioDeviceList cards;
    cards.ok = true;
    cards.devices = {out("Haut-parleurs", nullptr, "Realtek Audio"), out("Haut-parleurs", nullptr, "USB Audio CODEC"),
                     out("USB Audio CODEC"), out("Haut-parleurs", nullptr, "Realtek Audio")};
    cards.devices[3].input = true;  // tells the two equal cards apart
    // The default carries a bare name without either text, which is all the "Système (Défaut)"
    // status needs.
    cards.default_output = out("Haut-parleurs");
    AudioDeviceList no_codec = cards;
    // Index 2 is the one card whose name is the codec's. Index 1 still has "USB Audio CODEC" as
    // its second text, so the fallback to the default shows that the automatic choice goes by the
    // name.
    no_codec.devices.erase(no_codec.devices.begin() + 2);
    AudioDeviceList none;
    none.ok = true;

    struct Case {
        const AudioDeviceList* list;
        const char* chosen;
        const char* status;
    };
    const Case cases[] = {
        {&cards, kAutomaticCard, "Auto (Icom) : USB Audio CODEC"},
        {&no_codec, kAutomaticCard, "Système (Défaut) : Haut-parleurs"},
        {&cards, "Haut-parleurs (Realtek Audio) [1]", "Manuel : Haut-parleurs"},
        {&cards, "Haut-parleurs (Sound Blaster)", "Manuel : Haut-parleurs"},  // same base name
        {&cards, "Casque", "Système (Défaut) : Haut-parleurs"},
        {&none, kAutomaticCard, "Aucune carte son détectée !"},
        {&none, "Casque", "Aucune carte son détectée !"},
    };
    // A fresh state for each case keeps the status of one choice from passing as the result of the
    // next.
    for (const auto& c : cases) {
        KeyerState k = make_keyer_state();
        k.chosen_card = c.chosen;
        select_keyer_output_card(k, *c.list);
        EXPECT_EQ(k.card_status, c.status) << c.chosen;
    }

    // The second of two equal display names is "[1]", and is the one found.
    const auto names = list_keyer_cards(cards);
    // The automatic entry plus the four cards; the list order follows the device order, so device
    // 3 is entry 4.
    ASSERT_EQ(names.size(), 5u);
    EXPECT_EQ(names[0], kAutomaticCard);
    EXPECT_EQ(names[1], "Haut-parleurs (Realtek Audio)");
    EXPECT_EQ(names[4], "Haut-parleurs (Realtek Audio) [1]");
    auto found = find_keyer_output_device(cards, "Haut-parleurs (Realtek Audio) [1]");
    ASSERT_TRUE(found);
    EXPECT_TRUE(found->input);
    EXPECT_FALSE(find_keyer_output_device(cards, "Haut-parleurs (Realtek Audio)")->input);
    EXPECT_EQ(base_device_name("Microphone (USB Audio CODEC) [2]"), "Microphone");
}

TEST(KeyerCard, FakeLayerListsFindsAndOpensTheSecondOfTwoEqualNames) {
    platform::FakeAudioDevices layer;
    layer.outputs.resize(2);
    for (auto& c : layer.outputs) c.card.name = "X";
    // The first card fails to open while the default index points at it, so a lookup that ignored
    // "[1]" would end in "occupée".
    layer.outputs[0].open_error = "occupée";  // only the second card opens
    layer.default_output = 0;
    const AudioDeviceList list = list_audio_devices(layer);
    EXPECT_EQ(list_keyer_cards(list), (std::vector<std::string>{kAutomaticCard, "X", "X [1]"}));

    const KeyerSound sound = mp3_keyer_sound(&layer);
    const KeyerSoundStart second = sound("X [1]", "absent.mp3");
    EXPECT_TRUE(second.stream_opened);
    // The file is missing in both starts. Here the card opens first and the file error follows;
    // for "X" below the card error comes back and the file is not mentioned.
    EXPECT_STREQ(second.error_key, "status_error_audio_not_found");
    const KeyerSoundStart first = sound("X", "absent.mp3");
    EXPECT_FALSE(first.stream_opened);
    EXPECT_STREQ(first.error_key, "status_error_soundcard_init");
    EXPECT_EQ(first.error_text, "occupée");

    // No codec name: the default; no card at all: nothing.
    KeyerState k = make_keyer_state();
    select_keyer_output_card(k, list);
    EXPECT_EQ(k.card_status, "Système (Défaut) : X");
    platform::FakeAudioDevices empty;
    select_keyer_output_card(k, list_audio_devices(empty));
    EXPECT_EQ(k.card_status, "Aucune carte son détectée !");
    // With no card, or when listing fails, the automatic entry remains, so the list is not empty.
    EXPECT_EQ(list_keyer_cards(list_audio_devices(empty)), std::vector<std::string>{kAutomaticCard});
    empty.enumeration_fails = true;
    EXPECT_EQ(list_keyer_cards(list_audio_devices(empty)), std::vector<std::string>{kAutomaticCard});
}

TEST(KeyerSlots, DefaultsAndDurationsTheCycleCanUse) {
    const KeyerState k = make_keyer_state();
    EXPECT_EQ(k.chosen_card, "Sélection automatique");
    EXPECT_EQ(k.phase, BeaconPhase::Starting);
    EXPECT_FALSE(k.running);

    const struct {
        float seconds;
        platform::Duration span;
    } cases[] = {
        {1.5f, std::chrono::milliseconds(1500)},
        {0.0f, platform::Duration::zero()},
        {0.1f, std::chrono::nanoseconds(100000001)},  // the float's nearest nanosecond
        {-1.0f, std::chrono::seconds(7)},
        {NAN, std::chrono::seconds(7)},
        {-INFINITY, std::chrono::seconds(7)},
        {INFINITY, std::chrono::seconds(7)},
        {86400.0f, std::chrono::hours(24)},
        {1e30f, std::chrono::hours(24)},
        {90000.0f, std::chrono::hours(24)},
    };
    // The second argument is the fallback: -1, NaN and both infinities give 7 s, while 0 is a
    // usable length and stays 0. Finite values above a day are cut to it, so 90000 s becomes 24 h.
    for (const auto& c : cases) EXPECT_EQ(keyer_seconds_to_duration(c.seconds, 7.0f), c.span) << c.seconds;
}

}  // namespace
}  // namespace quorvan
