#pragma once
// The node's single window: role heading and choice, devices, network fields,
// status, START/STOP with the link indicator, and the two level bars.
#include <cstdint>
#include <string>
#include <vector>

#include "voip_app.hpp"

struct ImFont;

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

struct WindowFonts {
    ImFont* heading = nullptr;
    ImFont* button = nullptr;  // 18 points
};

// One frame; returns true when the user changed a value (the file was saved).
bool update_voip_window(VoipApp& app, const WindowFonts& fonts);

}  // namespace velmora
