/*
 * Checks how sound cards are named, found again from a stored name and filled into the settings,
 * all on a fake device layer. The display name is built from a card's texts, equal names are
 * numbered, and a lookup tries the stored text against those names before falling back on the base
 * name. A scan uses the same names for the lists shown and the system defaults for blank fields.
 * Positions count unreadable cards too, although these never appear in the name lists.
 */
#include <gtest/gtest.h>

#include "gui/app/app.hpp"
#include "gui/app/audio/sound_cards.hpp"
#include "platform/fake_audio_devices.hpp"

namespace quorvan {
namespace {

using platform::FakeAudioDevices;
using platform::FakeCard;

// The second text comes before the first in the arguments, because most cards here have only that
// one. A null leaves the field as FakeCard sets it, while "" stores an empty text, and both cases
// are tested.
FakeCard card(const char* name, const char* second = nullptr, const char* first = nullptr) {
    FakeCard c;
    c.card.name = name;
    if (first) c.card.first_text = first;
    if (second) c.card.second_text = second;
    return c;
}

// No name is set, so the card is left out of the lists but still takes up a position.
FakeCard unreadable() { return FakeCard{}; }

TEST(SoundCardNames, DisplayJoinAndBase) {
    struct Case {
        FakeCard card;
        const char* shown;
    };
    // The first text goes before the second, equal texts are shown once, and empty ones are
    // dropped together with the parentheses.
    const Case cases[] = {
        {card("Haut-parleurs", "USB Audio CODEC"), "Haut-parleurs (USB Audio CODEC)"},
        {card("Ligne", "Realtek", "Arrière"), "Ligne (Arrière - Realtek)"},
        {card("Ligne", "Realtek", "Realtek"), "Ligne (Realtek)"},
        {card("Ligne", "", ""), "Ligne"},
        {card("Micro"), "Micro"},
    };
    for (const auto& c : cases) EXPECT_EQ(device_display_name(c.card.card), c.shown);
    EXPECT_EQ(join_device_texts({}), "");
    EXPECT_EQ(join_device_texts({"a", "b", "c"}), "a - b - c");
    // The number and the bracketed texts are both cut off, then the outer spaces.
    EXPECT_EQ(base_device_name("Microphone (USB Audio CODEC) [2]"), "Microphone");
    EXPECT_EQ(base_device_name("  Line [3]  "), "Line");
    // Once a name repeats, its first holder is numbered as well; Y, being alone, stays bare.
    EXPECT_EQ(make_device_names_unique({"X", "Y", "X", "X"}),
              (std::vector<std::string>{"X [1]", "Y", "X [2]", "X [3]"}));
}

TEST(SoundCardLookup, SuffixesCandidatesAndDefaults) {
    FakeAudioDevices layer;
    // Positions run from 0 with the unreadable card at 1: the second X is at 4, though it is the
    // fourth name in the list, and the two plain Line cards are at 3 and 7.
    layer.inputs = {card("X"), unreadable(), card("Line [abc]"), card("Line"), card("X"),
                    card("Microphone", "USB Audio CODEC"), card("Microphone", "Realtek Audio"), card("Line")};
    layer.outputs = {card("Haut-parleurs", "Realtek Audio")};
    EXPECT_EQ(card_names(layer, AudioDirection::Input),
              (std::vector<std::string>{"X [1]", "Line [abc]", "Line [1]", "X [2]", "Microphone (USB Audio CODEC)",
                                        "Microphone (Realtek Audio)", "Line [2]"}));

    struct Case {
        AudioDirection direction;
        const char* stored;
        int position;  // -1: none
    };
    // A number picks among equal names, so "X [2]" gives 4 and "Line [+2]" gives 7, while 0 acts
    // like no number. If the full name fails, the base name decides: "Microphone (Sound Blaster)
    // [2]" takes the second Microphone, at 6. Blank texts and "Par défaut" find no card, which
    // leaves the choice to the caller.
    const Case cases[] = {
        {AudioDirection::Input, "X [2]", 4},
        {AudioDirection::Input, "X [1]", 0},
        {AudioDirection::Input, "X", 0},
        {AudioDirection::Input, "  X [ 2 ]  trailing", 4},
        {AudioDirection::Input, "X [0]", 0},
        {AudioDirection::Input, "X [9]", -1},  // no base-name candidate for "X": an equal name is never one
        {AudioDirection::Input, "Line [abc]", 2},
        {AudioDirection::Input, "Line [+2]", 7},
        // Not a number: compared whole, then the first card of base "Line".
        {AudioDirection::Input, "Line [-2]", 2},
        {AudioDirection::Input, "Line [+]", 2},
        {AudioDirection::Input, "Line [99999999999999999999999]", 2},
        {AudioDirection::Input, "Microphone", 5},
        {AudioDirection::Input, "Microphone (Sound Blaster) [2]", 6},
        {AudioDirection::Output, "Haut-parleurs (USB Audio CODEC)", 0},
        {AudioDirection::Output, "Casque (USB Audio CODEC)", -1},
        {AudioDirection::Output, "Par défaut", -1},
        {AudioDirection::Output, "", -1},
        {AudioDirection::Output, "   ", -1},
    };
    for (const auto& c : cases) {
        const auto found = find_audio_device(layer, c.direction, c.stored);
        // No result is mapped to -1, so one comparison covers found and not found.
        EXPECT_EQ(found ? found->position : -1, c.position) << c.stored;
    }

    // Set only after the table, since the flag stays on: a failed enumeration reads like a machine
    // without cards.
    layer.enumeration_fails = true;
    EXPECT_FALSE(find_audio_device(layer, AudioDirection::Output, "Haut-parleurs"));
    EXPECT_TRUE(card_names(layer, AudioDirection::Input).empty());
}

TEST(SoundCardScan, ListsAndFillsOnlyEmptyFields) {
    FakeAudioDevices layer;
    layer.inputs = {card("Microphone", "USB Audio CODEC"), unreadable()};
    layer.outputs = {card("Haut-parleurs", "USB Audio CODEC"), card("Haut-parleurs", "USB Audio CODEC")};
    layer.default_input = 0;
    // The default output is the second of two identical cards, which tests that the filled field
    // carries neither texts nor number.
    layer.default_output = 1;
    App app;
    app.audio_devices = &layer;
    // Spaces count as empty and get filled, while "Par défaut" is a choice and stays. "Casque"
    // stays too, although no such card is present.
    app.audio_input_device = "   ";
    app.audio_output_device = "Par défaut";
    app.audio_monitor_device = "";
    app.audio_mic_device = "Casque";
    scan_sound_cards(app);
    EXPECT_EQ(app.input_card_names, std::vector<std::string>{"Microphone (USB Audio CODEC)"});
    EXPECT_EQ(app.output_card_names, (std::vector<std::string>{"Haut-parleurs (USB Audio CODEC) [1]",
                                                               "Haut-parleurs (USB Audio CODEC) [2]"}));
    // Only the base name is stored, not the full name shown in the list; the lookup's fallback can
    // still find the card from it.
    EXPECT_EQ(app.audio_input_device, "Microphone");
    EXPECT_EQ(app.audio_output_device, "Par défaut");
    EXPECT_EQ(app.audio_monitor_device, "Haut-parleurs");
    EXPECT_EQ(app.audio_mic_device, "Casque");

    // No card of a direction, no default, a failed enumeration.
    FakeAudioDevices empty;
    App bare;
    bare.audio_devices = &empty;
    // The old entry shows that a scan replaces the list, even when it finds nothing.
    bare.input_card_names = {"old"};
    scan_sound_cards(bare);
    EXPECT_TRUE(bare.input_card_names.empty());
    EXPECT_TRUE(bare.output_card_names.empty());
    EXPECT_EQ(bare.audio_input_device, "");
    // The same app is scanned again, so its filled input list must be emptied on failure rather
    // than kept from the earlier scan.
    layer.enumeration_fails = true;
    scan_sound_cards(app);
    EXPECT_TRUE(app.input_card_names.empty());
}

}  // namespace
}  // namespace quorvan
