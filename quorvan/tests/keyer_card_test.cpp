#include <gtest/gtest.h>

#include <cmath>

#include "gui/app/audio/sound_cards.hpp"
#include "gui/keyer/keyer_state.hpp"

namespace quorvan {
namespace {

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
    cards.default_output = out("Haut-parleurs");
    AudioDeviceList no_codec = cards;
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
    for (const auto& c : cases) {
        KeyerState k = make_keyer_state();
        k.chosen_card = c.chosen;
        select_keyer_output_card(k, *c.list);
        EXPECT_EQ(k.card_status, c.status) << c.chosen;
    }

    // The second of two equal display names is "[1]", and is the one found.
    const auto names = list_keyer_cards(cards);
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

TEST(KeyerSlots, DefaultsAndSaturatingDurations) {
    const KeyerState k = make_keyer_state();
    EXPECT_EQ(k.slots[0].label, "Slot Mémoire #1");
    EXPECT_EQ(k.slots[19].label, "Slot Mémoire #20");
    EXPECT_EQ(k.slots[7].tx_duration, 5.0f);
    EXPECT_EQ(k.slots[7].rx_interval, 10.0f);
    EXPECT_TRUE(k.slots[7].mandatory_data_mode);
    EXPECT_EQ(k.chosen_card, "Sélection automatique");
    EXPECT_EQ(k.phase, BeaconPhase::Starting);

    EXPECT_EQ(keyer_seconds_to_duration(1.5f), std::chrono::milliseconds(1500));
    EXPECT_EQ(keyer_seconds_to_duration(-3.0f), platform::Duration::zero());
    EXPECT_EQ(keyer_seconds_to_duration(NAN), platform::Duration::zero());
    EXPECT_EQ(keyer_seconds_to_duration(1e30f), platform::Duration::max());
    EXPECT_EQ(keyer_seconds_to_duration(INFINITY), platform::Duration::max());
    for (float bad : {-1.0f, NAN, INFINITY, 1e6f}) EXPECT_FALSE(keyer_duration_usable(bad)) << bad;
    for (float good : {0.0f, 1.0f, 120.0f, 3600.0f}) EXPECT_TRUE(keyer_duration_usable(good)) << good;
}

}  // namespace
}  // namespace quorvan
