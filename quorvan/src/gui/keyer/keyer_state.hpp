#pragma once
// The keyer's 20 memory slots and its part of the App.
#include <array>
#include <chrono>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>

#include "gui/keyer/file_dialog.hpp"
#include "platform/clock.hpp"

namespace quorvan {

inline constexpr std::size_t kKeyerSlotCount = 20;
inline constexpr const char* kAutomaticCard = "Sélection automatique";

struct KeyerSlot {
    std::string label;
    std::string mp3_path;
    float tx_duration = 5.0f;   // seconds
    float rx_interval = 10.0f;  // seconds
    bool mandatory_data_mode = true;
};

// "Slot Mémoire #" and the slot number 1 to 20, 5 s / 10 s, data mode on, no file.
KeyerSlot default_keyer_slot(std::size_t index);

enum class BeaconPhase : std::uint8_t { Starting = 0, Transmitting = 1, Receiving = 2 };

// The sound of one transmit phase: the output stream and its player. Dropping
// it stops the sound and closes the stream; the audio layer fills `handle`.
struct KeyerPlayback {
    std::shared_ptr<void> handle;
};

struct KeyerState {
    bool running = false;
    BeaconPhase phase = BeaconPhase::Starting;
    platform::SteadyTime phase_started{};
    platform::Duration phase_length{};
    std::optional<KeyerPlayback> playback;
    std::array<KeyerSlot, kKeyerSlotCount> slots;
    std::size_t selected_slot = 0;  // always below kKeyerSlotCount
    std::string chosen_card = kAutomaticCard;
    std::string card_status = "Recherche...";
    std::optional<std::string> message;
    bool show_window = false;
    // The file dialog of an import while it is open, and the slot it was opened for.
    FileDialogPoll import_dialog;
    std::size_t import_slot = 0;
};

KeyerState make_keyer_state();

// Durations longer than a day are taken as a day.
inline constexpr float kKeyerMaxSeconds = 86400.0f;
// A duration the sequencer can use: a value that is not finite or is negative
// gives `fallback` (the field's default), one above a day gives a day.
float usable_keyer_seconds(float seconds, float fallback);

// Usable seconds (see above) to the nearest nanosecond.
platform::Duration keyer_seconds_to_duration(float seconds, float fallback);

}  // namespace quorvan
