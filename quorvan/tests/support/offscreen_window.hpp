#pragma once
// A window of the running program drawn off screen at its real size with the
// program's fonts: where an item is here, it is on the screen. The test
// clicks here too, so the contents follow what the user did there.
#include <cstdio>
#include <functional>
#include <initializer_list>
#include <iterator>
#include <optional>
#include <string>
#include <utility>

#include "child_process.hpp"
#include "gui/app/language.hpp"
#include "imgui.h"
#include "imgui_id_path.hpp"
#include "imgui_internal.h"
#include "main/drawn_glyphs.hpp"
#include "main/startup.hpp"
#include "platform/gui/fonts.hpp"

namespace testsupport {

using Point = std::pair<int, int>;

// The size of an X window, from "xdotool getwindowgeometry"; -1 when unknown.
inline ImVec2 window_size(const std::string& on, const std::string& window) {
    int w = -1, h = -1;
    for (const auto& l : nonempty_lines(run_command(on + "xdotool getwindowgeometry " + window)))
        std::sscanf(l.c_str(), " Geometry: %dx%d", &w, &h);
    return {static_cast<float>(w), static_cast<float>(h)};
}

class OffscreenWindow {
public:
    OffscreenWindow(ImVec2 size, const quorvan::LanguageConfig& language, std::function<void()> contents)
        : size_(size), contents_(std::move(contents)) {
        platform::gui::FontOptions options;
        options.sizes.assign(std::begin(quorvan::kFontSizes), std::end(quorvan::kFontSizes));
        options.glyphs = quorvan::drawn_glyphs(language);
        platform::gui::FontCache fonts;
        platform::gui::build_font_atlas(atlas_, options, fonts);
        previous_ = ImGui::GetCurrentContext();
        ctx_ = ImGui::CreateContext(&atlas_);
        ImGuiIO& io = ImGui::GetIO();
        io.IniFilename = nullptr;
        io.DisplaySize = size;
        unsigned char* pixels = nullptr;
        int w = 0, h = 0;
        atlas_.GetTexDataAsRGBA32(&pixels, &w, &h);
    }
    ~OffscreenWindow() {
        ImGui::DestroyContext(ctx_);
        ImGui::SetCurrentContext(previous_);
    }
    OffscreenWindow(const OffscreenWindow&) = delete;
    OffscreenWindow& operator=(const OffscreenWindow&) = delete;

    void frame() {
        ImGui::GetIO().DeltaTime = 1.0f / 60.0f;
        ImGui::NewFrame();
        begin();
        contents_();
        ImGui::End();
        ImGui::Render();
    }

    ImGuiID item_id(std::initializer_list<IdStep> path, const char* label) {
        ImGui::NewFrame();
        begin();
        const ImGuiID id = id_along(path, label);
        ImGui::End();
        ImGui::EndFrame();
        return id;
    }

    // The middle of the item, found by the pointer on a grid.
    std::optional<Point> locate(std::initializer_list<IdStep> path, const char* label) {
        frame();
        frame();
        const ImGuiID id = item_id(path, label);
        for (float y = 3; y < size_.y; y += 4)
            for (float x = 3; x < size_.x; x += 6)
                if (hovers({x, y}) == id) {
                    float right = x;
                    while (right + 1 < size_.x && hovers({right + 1, y}) == id) ++right;
                    return Point{static_cast<int>((x + right) / 2), static_cast<int>(y + 3)};
                }
        return std::nullopt;
    }

    // Entry `k` of the list a click at `combo` opened (clicked here first),
    // found down the list's column: each entry is a run of one hovered id.
    std::optional<Point> list_entry(Point combo, std::size_t k) {
        click(combo);
        const float x = static_cast<float>(combo.first);
        ImGuiID last = 0;
        float start = 0;
        std::size_t seen = 0;
        for (float y = 1; y < size_.y; ++y) {
            ImGuiID id = hovers({x, y});
            if (!GImGui->HoveredWindow || !(GImGui->HoveredWindow->Flags & ImGuiWindowFlags_Popup)) id = 0;
            if (id == last) continue;
            if (last != 0 && seen++ == k) return Point{combo.first, static_cast<int>((start + y) / 2)};
            start = y;
            last = id;
        }
        return std::nullopt;
    }

    void click(Point at) {
        ImGuiIO& io = ImGui::GetIO();
        io.AddMousePosEvent(static_cast<float>(at.first), static_cast<float>(at.second));
        frame();
        io.AddMouseButtonEvent(ImGuiMouseButton_Left, true);
        frame();
        io.AddMouseButtonEvent(ImGuiMouseButton_Left, false);
        frame();
        frame();
    }

private:
    ImGuiID hovers(ImVec2 p) {
        ImGui::GetIO().AddMousePosEvent(p.x, p.y);
        frame();
        return GImGui->HoveredId;
    }
    void begin() {
        ImGui::SetNextWindowPos({0, 0});
        ImGui::SetNextWindowSize(size_);
        ImGui::Begin("offscreen", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove);
    }
    ImVec2 size_;
    std::function<void()> contents_;
    ImFontAtlas atlas_;
    ImGuiContext* ctx_ = nullptr;
    ImGuiContext* previous_ = nullptr;
};

}  // namespace testsupport
