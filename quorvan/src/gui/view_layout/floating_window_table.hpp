#pragma once
// One row per floating window: everything the shells, the settings, the
// start-up and the layout reset know of it. A new window is a new row (in
// the order of FloatingWindow) and its contents function.
#include <array>

#include "gui/app/window_geometry.hpp"

namespace platform::gui {
class GuiContext;
}

namespace quorvan {

struct App;
struct ShellInput;
struct ShellServices;

// The shell run around the contents: the operating views (paced), the main
// menu, the four dialogs, the keyer and the levels window.
enum class ShellKind { View, Menu, Dialog, Keyer, Gains };

// Fixed text, then the translation of `key` when there is one, then " v" and
// the version text when `versioned`.
struct WindowTitle {
    const char* text = "";
    const char* key = nullptr;
    bool versioned = false;
};

using WindowShell = void (*)(platform::gui::GuiContext& ctx, App& app, bool root_close,
                             const ShellServices& services);
using WindowContents = void (*)(App& app, platform::gui::GuiContext& ctx);
class ViewKey;
// Folds every App value the contents draw into the key (view_keys.hpp).
using WindowViewKey = void (*)(const App& app, ViewKey& key);

struct FloatingWindowEntry {
    FloatingWindow window;
    // The window's fixed identifier with the toolkit, also the text kept in
    // focused_viewport and in the minimised sets (the levels window's shell
    // keeps it in neither).
    const char* viewport_key;
    // Its geometry settings keys are the prefix + "_window_width", "_window_height",
    // "_window_x" and "_window_y"; none for the levels window.
    const char* settings_prefix;
    WindowTitle title;
    bool& (*show_flag)(App& app);
    ShellKind kind;
    // Sizes of the inner area, in points; 0 x 0 where the window has none.
    WindowSize minimum;        // handed to the toolkit with the window
    WindowSize capture_floor;  // least size the shell stores while the window is open
    WindowSize close_floor;    // least size stored as the main window closes
    WindowGeometry defaults;   // when the settings hold no usable value
    WindowSize startup_floor;  // a smaller stored size takes this pair at start and when saved
    WindowSize reset_size;     // what the panic button stores
    WindowSize fixed_size;     // asked every frame (the levels window only)
    // Console lines of the minimise bookkeeping, and the name in "Resize <name> -> ...".
    const char* minimise_line;
    const char* restore_line;
    const char* resize_name;
    WindowShell shell;
    WindowContents draw;
    WindowViewKey view_key;
    // Whether this frame leaves the 16 ms cap; none: always capped.
    bool (*uncapped)(const App& app, const ShellInput& input);
    // The shell's own keyboard and wheel handling, after the contents.
    void (*after_contents)(platform::gui::GuiContext& ctx, App& app, const ShellInput& input);
};

extern const std::array<FloatingWindowEntry, kFloatingWindowCount> kFloatingWindows;

inline const FloatingWindowEntry& floating_window_spec(FloatingWindow w) {
    return kFloatingWindows[static_cast<std::size_t>(w)];
}

constexpr bool has_geometry(FloatingWindow w) { return static_cast<std::size_t>(w) < kGeometryWindowCount; }

}  // namespace quorvan
