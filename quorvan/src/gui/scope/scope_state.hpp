#pragma once
// Spectrum and waterfall state of the App, and the colours of the waterfall.
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "comm/radio_types.hpp"
#include "gui/scope/plot_picture.hpp"
#include "platform/clock.hpp"
#include "platform/gui/types.hpp"

namespace quorvan {

enum class WaterfallPalette : std::uint8_t {
    Rainbow = 0, Viridis = 1, Ice = 2, Magma = 3, Inferno = 4, Plasma = 5, Grayscale = 6,
};

// Translation key of the palette's name; indices above 6 name Grayscale.
const char* waterfall_palette_key(std::uint8_t index);

// Limits of the stored waterfall size: a row of zero bytes cannot be cut from
// the history file, an image without rows cannot take a line, and a huge size
// must not exhaust memory.
inline constexpr std::uint64_t kWaterfallMaxWidth = 4096;
inline constexpr std::uint64_t kWaterfallMaxHeight = 1024;

inline constexpr std::uint32_t kOpaqueBlack = 0xFF000000u;

// Opaque colours are packed red in the low byte, then green, blue, alpha.
inline constexpr std::uint32_t pack_rgba(std::uint8_t r, std::uint8_t g, std::uint8_t b) {
    return static_cast<std::uint32_t>(r) | (static_cast<std::uint32_t>(g) << 8) |
           (static_cast<std::uint32_t>(b) << 16) | 0xFF000000u;
}

struct ScopeState {
    std::optional<platform::gui::TextureHandle> texture;
    std::vector<std::uint8_t> spectrum;   // smoothed latest line
    std::vector<std::uint32_t> pixels;    // width x height, row 0 the newest
    std::uint64_t width = kScopeSweepSize;
    std::uint64_t height = 100;
    std::vector<std::vector<std::uint8_t>> waterfall_history;  // raw lines, newest first
    std::optional<float> hover;
    std::uint32_t span = 50000;
    float offset = 25.0f;
    float gain = 1.0f;
    bool show_window = false;
    bool enabled = false;
    bool dirty = true;
    std::uint8_t palette = 0;
    // Lines taken so far: the waterfall moves with each, even a repeated one.
    std::uint64_t lines_taken = 0;
    // The spectrum plot as last drawn into its image, to draw it again only
    // when what it shows changed.
    std::optional<platform::gui::TextureHandle> plot_texture;
    SpectrumPicture plot_picture;
    std::vector<std::uint8_t> plot_spectrum;
    int plot_width = 0, plot_height = 0;
    float plot_marker = -1.0f;
};

// A state of the given size with a black image and a zero spectrum; the size
// is brought into [1, max] first.
ScopeState make_scope_state(std::uint64_t width, std::uint64_t height);
std::uint64_t clamp_waterfall_width(std::uint64_t w);
std::uint64_t clamp_waterfall_height(std::uint64_t h);

// Intake of a scope line: the spectrum smoothed toward it, the raw line as
// the newest history row and image row. A line of another length restarts
// the image and the history at that width; an empty line changes nothing.
void push_scope_line(ScopeState& scope, const std::vector<std::uint8_t>& line);
// Intake of the span the radio reports; it yields to a user action of the
// last 500 ms. True when `span` changed.
bool apply_reported_span(ScopeState& scope, std::uint32_t span, platform::SteadyTime last_user_action,
                         platform::SteadyTime now);

std::uint32_t map_waterfall_colour(const ScopeState& scope, std::uint8_t b);
void rebuild_waterfall_image(ScopeState& scope);

// Cuts the file into rows of `width` bytes (a trailing partial row is dropped)
// and keeps at most `height` of them, newest first. Missing file: no rows.
// Returns whether the file could be read.
bool read_waterfall_history(ScopeState& scope, const std::string& path);
// The whole history, through a temporary file renamed over `path`, so a
// failed write keeps the previous file. Returns success.
bool write_waterfall_history(const ScopeState& scope, const std::string& path);

}  // namespace quorvan
