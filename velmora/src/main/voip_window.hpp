#pragma once
// The node's single window: role heading and choice, devices, network fields,
// status, START/STOP with the link indicator, and the two level bars.
#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/gui/context.hpp"
#include "voip_app.hpp"

namespace velmora {

struct Rgb {
    std::uint8_t r, g, b;
    bool operator==(const Rgb&) const = default;
};

Rgb panel_colour(VoipRole role);
const char* role_heading(VoipRole role);
Rgb indicator_colour(bool streaming, bool peer_heard);
const char* link_button_text(bool streaming);
// Fill of a level bar: level / 100, capped at 1.
float level_fraction(std::uint32_t level);

struct GridRow {
    std::string label;
    enum Kind { TextField, FixedText } kind;
    std::string* value;  // TextField: the stored text it edits
    std::string fixed;   // FixedText
};
// Rows of the network grid for the active role.
std::vector<GridRow> network_rows(VoipConfig& config);

inline constexpr const char* DYNAMIC_PEER_TEXT = "DYNAMIQUE (Auto)";

// While streaming, the bars and the dot follow the audio and the link without input.
inline constexpr auto FRAME_INTERVAL = std::chrono::milliseconds(30);

// The text sizes the window draws with, for the host's font atlas.
platform::gui::FontOptions voip_font_options();

// One frame; returns true when the user changed a value (the file was saved).
// While streaming, asks `ctx` for the next frame FRAME_INTERVAL later.
bool update_voip_window(VoipApp& app, platform::gui::GuiContext& ctx);

}  // namespace velmora
