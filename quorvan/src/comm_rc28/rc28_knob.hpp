#pragma once
// The RC-28 tuning knob thread and its report codec.
#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "comm/radio_types.hpp"
#include "comm_rc28/hid_device.hpp"
#include "comm_rc28/rc28_types.hpp"
#include "platform/channel.hpp"
#include "platform/clock.hpp"

namespace quorvan {

inline constexpr std::uint16_t kRc28VendorId = 0x0C26;
inline constexpr std::uint16_t kRc28ProductId = 0x001E;
inline constexpr std::size_t kRc28InputReportSize = 64;
inline constexpr std::size_t kRc28LedReportSize = 33;
inline constexpr int kRc28ReadTimeoutMs = 20;
// Between two searches of an absent knob, each of which lists the HID devices once.
inline constexpr std::chrono::seconds kRc28SearchPause{2};

using Rc28Buttons = std::array<bool, 3>;

// What one input report says: a turn (absent when it moved nothing or its
// direction is unknown) and the three buttons, true while pressed.
struct Rc28Report {
    std::optional<std::int16_t> tune;
    Rc28Buttons buttons{};
};

// Null for reports the knob does not send for its state: shorter than 6 bytes
// or another report id.
std::optional<Rc28Report> parse_rc28_report(std::span<const std::uint8_t> report);

// An LED lights when its bit is cleared.
std::uint8_t rc28_led_byte(const Rc28LedState& state);
std::array<std::uint8_t, kRc28LedReportSize> rc28_led_report(const Rc28LedState& state);

Rc28Event rc28_connected_event(bool connected);
Rc28Event rc28_tune_event(std::int16_t steps);
Rc28Event rc28_buttons_event(const Rc28Buttons& buttons);

// Serves the knob for the whole run: tries to open it every kRc28SearchPause
// while it is absent, sends its turns and buttons on `knob_sender` (each followed by a
// repaint request) and writes every LED state from `led_receiver`. Ends when
// `led_receiver` is found closed, the knob open or not.
void run_rc28_knob(platform::Sender<Rc28Event> knob_sender, platform::Receiver<Rc28LedState> led_receiver,
                   RepaintHandle repaint, HidLibrary& hid = hidapi_library(),
                   platform::Clock& clock = platform::system_clock());

}  // namespace quorvan
