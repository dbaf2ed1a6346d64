#pragma once
// Plain records shared by the GUI host, the frame logic and its fakes.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform::gui {

enum class Renderer { OpenGl, GpuApi };

// A native window's identifier, stable from run to run: derived from its key.
using ViewportId = std::uint64_t;
inline constexpr ViewportId ROOT_VIEWPORT = 0;

// FNV-1a of the key; never ROOT_VIEWPORT.
constexpr ViewportId viewport_id_from_key(std::string_view key) {
    std::uint64_t h = 0xcbf29ce484222325ull;
    for (char c : key) {
        h ^= static_cast<unsigned char>(c);
        h *= 0x100000001b3ull;
    }
    return h == ROOT_VIEWPORT ? 1 : h;
}

struct Vec2 {
    float x = 0;
    float y = 0;
    friend bool operator==(const Vec2&, const Vec2&) = default;
};

struct Rect {
    Vec2 min;
    Vec2 max;
    float left() const { return min.x; }
    float top() const { return min.y; }
    float width() const { return max.x - min.x; }
    float height() const { return max.y - min.y; }
    friend bool operator==(const Rect&, const Rect&) = default;
};

// RGBA, 8 bits a channel, rows top down. 0 x 0 means "no icon".
struct IconData {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> rgba;
    friend bool operator==(const IconData&, const IconData&) = default;
};

// How a native window should look. Absent fields keep what the window has
// (or the host's default when it is created); a field is applied again only
// when it changes from one frame to the next, so a size given every frame
// does not undo the user's resizing.
struct ViewportBuilder {
    std::optional<std::string> title;
    std::optional<Vec2> position;  // outer top-left corner, points
    std::optional<Vec2> inner_size;
    std::optional<Vec2> min_inner_size;
    std::optional<bool> resizable;
    std::optional<bool> always_on_top;
    std::optional<bool> minimize_button;
    std::optional<bool> decorations;
    std::optional<IconData> icon;

    ViewportBuilder& with_title(std::string t) { title = std::move(t); return *this; }
    ViewportBuilder& with_position(Vec2 p) { position = p; return *this; }
    ViewportBuilder& with_inner_size(Vec2 s) { inner_size = s; return *this; }
    ViewportBuilder& with_min_inner_size(Vec2 s) { min_inner_size = s; return *this; }
    ViewportBuilder& with_resizable(bool b) { resizable = b; return *this; }
    ViewportBuilder& with_always_on_top(bool b = true) { always_on_top = b; return *this; }
    ViewportBuilder& with_minimize_button(bool b) { minimize_button = b; return *this; }
    ViewportBuilder& with_decorations(bool b) { decorations = b; return *this; }
    ViewportBuilder& with_icon(IconData i) { icon = std::move(i); return *this; }
    friend bool operator==(const ViewportBuilder&, const ViewportBuilder&) = default;
};

// What the host knows of a native window in the frame being drawn.
struct ViewportInfo {
    std::optional<Rect> outer_rect;
    std::optional<Rect> inner_rect;
    std::optional<bool> focused;
    std::optional<bool> minimized;
    std::optional<bool> pointer_inside;
    bool close_requested = false;
};

struct ViewportCommand {
    enum class Kind { Focus, Minimized, Title, OuterPosition, InnerSize, Close };
    Kind kind = Kind::Focus;
    bool flag = false;
    std::string text;
    Vec2 vec;

    static ViewportCommand focus() { return {Kind::Focus, false, {}, {}}; }
    static ViewportCommand minimized(bool on) { return {Kind::Minimized, on, {}, {}}; }
    static ViewportCommand set_title(std::string t) { return {Kind::Title, false, std::move(t), {}}; }
    static ViewportCommand outer_position(Vec2 p) { return {Kind::OuterPosition, false, {}, p}; }
    static ViewportCommand inner_size(Vec2 s) { return {Kind::InnerSize, false, {}, s}; }
    static ViewportCommand close() { return {Kind::Close, false, {}, {}}; }
    friend bool operator==(const ViewportCommand&, const ViewportCommand&) = default;
};

enum class TextureFilter { Linear, Nearest };

// 0 is "no texture".
using TextureHandle = std::uint32_t;

}  // namespace platform::gui
