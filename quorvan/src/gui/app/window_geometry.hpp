#pragma once
// The floating windows and the stored geometry of the eleven with a viewport key.
#include <array>
#include <cstddef>
#include <cstdint>

namespace quorvan {

enum class FloatingWindow : std::uint8_t { Vfo, Mid, Right, Scope, Keyer, Clock, Menu, Mem, Config, Wiki, Csv, Levels };

inline constexpr std::size_t kGeometryWindowCount = 11;  // all but Levels

struct WindowGeometry {
    float width = 0;
    float height = 0;
    float x = 0;
    float y = 0;
};

struct WindowGeometryDefaults {
    FloatingWindow window;
    const char* prefix;  // settings keys are prefix + "_window_width", ...
    float width, height, x, y;
    float floor_width, floor_height;  // enforced at start-up and when saving
};

inline constexpr std::array<WindowGeometryDefaults, kGeometryWindowCount> WINDOW_GEOMETRY_DEFAULTS{{
    {FloatingWindow::Vfo, "vfo", 280, 420, 100, 100, 460, 548},
    {FloatingWindow::Mid, "mid", 280, 420, 400, 100, 280, 545},
    {FloatingWindow::Right, "right", 280, 420, 700, 100, 316, 488},
    {FloatingWindow::Scope, "scope", 600, 360, 200, 550, 604, 390},
    {FloatingWindow::Keyer, "keyer", 550, 420, 300, 300, 717, 412},
    {FloatingWindow::Clock, "clock", 220, 120, 500, 300, 267, 140},
    {FloatingWindow::Menu, "menu", 260, 450, 200, 200, 240, 554},
    {FloatingWindow::Mem, "mem", 650, 500, 300, 200, 650, 500},
    {FloatingWindow::Config, "config", 380, 480, 300, 200, 380, 480},
    {FloatingWindow::Wiki, "wiki", 540, 420, 300, 200, 540, 420},
    {FloatingWindow::Csv, "csv", 420, 360, 300, 200, 420, 360},
}};

// Stored sizes and positions outside these bounds (or not finite) are not a
// layout anyone made: they take the window's defaults at load.
inline constexpr float kMaxWindowSize = 16384.0f;
inline constexpr float kMaxWindowCoordinate = 65536.0f;

}  // namespace quorvan
