// The keyer's slots and card choice as the settings table holds them.
#include <gtest/gtest.h>

#include <string>

#include "app_working_dir.hpp"
#include "database/settings_store.hpp"
#include "gui/app/settings/save_settings.hpp"
#include "gui/app/settings_keys.hpp"

namespace quorvan {
namespace {

class KeyerSettings : public testsupport::AppWorkingDir {};

TEST_F(KeyerSettings, EmptyTableGivesTwentyDefaultSlots) {
    const App app = load_quietly();
    // Labels count from one and indexes from zero, so slot 0 is "Slot Mémoire #1".
    for (std::size_t i = 0; i < kKeyerSlotCount; ++i) {
        const KeyerSlot& s = app.keyer.slots[i];
        EXPECT_EQ(s.label, "Slot Mémoire #" + std::to_string(i + 1));
        EXPECT_EQ(s.tx_duration, 5.0f);
        EXPECT_EQ(s.rx_interval, 10.0f);
        EXPECT_TRUE(s.mandatory_data_mode);
        EXPECT_EQ(s.mp3_path, "");
    }
    EXPECT_EQ(app.keyer.chosen_card, "Sélection automatique");
    EXPECT_FALSE(app.keyer.running);
    EXPECT_EQ(app.keyer.selected_slot, 0u);
}

TEST_F(KeyerSettings, StoredTextsAreReadByTheirRulesAndWrittenBack) {
    // Each slot tries a different rule: texts that are no number, numbers out of range, and
    // several spellings of the switch. What a slot does not mention keeps its default.
    store({{"keyer_label_3", "CQ DX"},          {"keyer_datamode_3", "true"},   {"keyer_datamode_4", "1"},
           {"keyer_datamode_5", "0"},           {"keyer_duration_3", "abc"},    {"keyer_duration_4", "7.5"},
           {"keyer_interval_4", "120"},         {"keyer_mp3path_4", "samples/cq.mp3"},
           {"keyer_duration_6", "nan"},         {"keyer_interval_6", "-1"},     {"keyer_duration_7", "1e30"},
           {"keyer_chosen_device", "Carte débranchée [3]"}});
    App app = load_quietly();
    const auto& s = app.keyer.slots;
    EXPECT_EQ(s[3].label, "CQ DX");
    // The default is true, so "true" reading as false shows that the word is neither accepted nor
    // replaced by the default. "1" gives true.
    EXPECT_FALSE(s[3].mandatory_data_mode);
    EXPECT_TRUE(s[4].mandatory_data_mode);
    EXPECT_FALSE(s[5].mandatory_data_mode);
    EXPECT_EQ(s[3].tx_duration, 5.0f);
    EXPECT_EQ(s[4].tx_duration, 7.5f);
    EXPECT_EQ(s[4].rx_interval, 120.0f);
    EXPECT_EQ(s[4].mp3_path, "samples/cq.mp3");
    // Values the cycle cannot use take the default, or a day at most.
    EXPECT_EQ(s[6].tx_duration, 5.0f);
    EXPECT_EQ(s[6].rx_interval, 10.0f);
    // 1e30 is finite and therefore cut to a day, 86400 s. "nan" and "-1" above have no nearest
    // usable value and give the defaults of 5 and 10.
    EXPECT_EQ(s[7].tx_duration, 86400.0f);
    // The name is kept although no such card has been looked up, so a card that is unplugged for
    // now remains the user's choice.
    EXPECT_EQ(app.keyer.chosen_card, "Carte débranchée [3]");

    save_settings(app);
    const SettingsMap stored = load_settings();
    EXPECT_EQ(stored.at("keyer_duration_4"), "7.5");
    // Saving writes the values in use, not the texts that were read: "abc" comes back as "5" and
    // "true" as "0". Slot 0, which had no rows, is written out with its defaults.
    EXPECT_EQ(stored.at("keyer_duration_3"), "5");
    EXPECT_EQ(stored.at("keyer_datamode_3"), "0");
    EXPECT_EQ(stored.at("keyer_interval_0"), "10");
    EXPECT_EQ(stored.at("keyer_chosen_device"), "Carte débranchée [3]");
}

TEST_F(KeyerSettings, RowsComeSlotBySlotThenTheCard) {
    const auto rows = settings_rows(load_quietly());
    // Other settings come before the keyer's, so the block is found by its first key instead of a
    // fixed position.
    std::size_t at = 0;
    while (at < rows.size() && rows[at].first != "keyer_label_0") ++at;
    // Five rows for each slot and one for the card have to fit behind the start, 101 rows with
    // twenty slots. The test stops here if the key was not found, before anything is indexed.
    ASSERT_LE(at + 5 * kKeyerSlotCount + 1, rows.size());
    for (std::size_t i = 0; i < kKeyerSlotCount; ++i) {
        const std::string n = std::to_string(i);
        for (const char* key : {"keyer_label_", "keyer_duration_", "keyer_interval_", "keyer_datamode_",
                                "keyer_mp3path_"})
            EXPECT_EQ(rows[at++].first, key + n);
    }
    // The loop has moved `at` past the last slot's path, so the card's row must follow directly.
    EXPECT_EQ(rows[at].first, "keyer_chosen_device");
    EXPECT_EQ(rows[at].second, "Sélection automatique");
}

}  // namespace
}  // namespace quorvan
