#pragma once
// The node's native window: SDL2, an OpenGL 3 context and Dear ImGui.

namespace velmora {

inline constexpr const char* WINDOW_TITLE = "Velmora Standalone";
inline constexpr int WINDOW_WIDTH = 400;
inline constexpr int WINDOW_HEIGHT = 540;

// Runs the window until it is closed. 0 on a normal end; 1 with "Error: ..."
// on standard error when the GUI cannot start.
int run_voip_gui();

}  // namespace velmora
