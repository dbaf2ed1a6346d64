#pragma once
// The floating windows and what the App stores of each; every other fact of
// a window is its row in floating_window_table.hpp.
#include <cstddef>
#include <cstdint>

namespace quorvan {

// The eleven windows with geometry come first, in the order of their
// settings keys; the levels window has none.
enum class FloatingWindow : std::uint8_t { Vfo, Mid, Right, Scope, Keyer, Clock, Menu, Mem, Config, Wiki, Csv, Gains };
inline constexpr std::size_t kFloatingWindowCount = 12;
inline constexpr std::size_t kGeometryWindowCount = 11;  // all but Gains

struct WindowSize {
    float width = 0;
    float height = 0;
    friend bool operator==(const WindowSize&, const WindowSize&) = default;
};

struct WindowGeometry {
    float width = 0;
    float height = 0;
    float x = 0;
    float y = 0;
};

// Stored sizes and positions outside these bounds (or not finite) are not a
// layout anyone made: they take the window's defaults at load.
inline constexpr float kMaxWindowSize = 16384.0f;
inline constexpr float kMaxWindowCoordinate = 65536.0f;

}  // namespace quorvan
