#pragma once
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "comm/engine_state.hpp"
#include "comm/radio_types.hpp"
#include "platform/channel.hpp"

namespace quorvan {

// Printed by the engines when the first frame after standby arrives.
inline constexpr std::string_view kSerialActiveLine = "🟢 Radio détectée ACTIVE. Sortie de veille.\n";
inline constexpr std::string_view kClientActiveLine =
    "🟢 [Client] Radio distante détectée ACTIVE. Sortie de veille.\n";

// One accepted frame: stamps the engine as active (a frame seen with
// `radio_active` off ends standby) and yields at most one event.
std::optional<RadioEvent> parse_reply(std::span<const std::uint8_t> frame, EngineState& state,
                                      platform::SteadyTime now);

RadioEvent clone_radio_event(const RadioEvent& ev);

// The meter readings last handed to the GUI, one per kind. A reading equal
// to the last of its kind shows nothing new: it is handed over without waking
// the GUI (the meters are polled twice as often as a needle moves, the
// squelch status never changes while receiving). A status event forgets them,
// so that the first reading after it wakes the GUI.
struct MeterReadingsShown {
    std::array<std::int16_t, 256> last;
    MeterReadingsShown() { last.fill(-1); }
    // Whether the GUI is to be woken for `ev`.
    bool wakes(const RadioEvent& ev);
};

// GUI first (with a repaint when it took the event and it may show something
// new), then every virtual port.
void emit_radio_event(RadioEvent ev, const platform::Sender<RadioEvent>& event_sender,
                      const RepaintHandle& repaint,
                      const std::vector<platform::Sender<RadioEvent>>& proxy_senders, MeterReadingsShown& shown);

}  // namespace quorvan
