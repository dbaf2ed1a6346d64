#pragma once
// One window's contents drawn in a bare ImGui context and driven with the
// mouse: each frame hands back the text it drew; items are found by their id
// and clicked.
#include <functional>
#include <initializer_list>
#include <optional>
#include <string>

#include "imgui.h"
#include "imgui_internal.h"
#include "platform/gui/fake_context.hpp"

namespace testsupport {

class HeadlessWindow {
public:
    HeadlessWindow(ImVec2 size, std::function<void()> contents)
        : size_(size), contents_(std::move(contents)), gui_({size.x, size.y}) {}

    // One frame; returns the text it drew.
    std::string frame() {
        gui_.new_frame();
        begin();
        // Within the window: its End stops the log.
        ImGui::LogToBuffer();
        contents_();
        std::string log = GImGui->LogBuffer.c_str();
        ImGui::LogFinish();
        ImGui::End();
        gui_.end_frame();
        return log;
    }

    // The id of an item from the labels pushed before it and its own.
    ImGuiID item_id(std::initializer_list<const char*> pushes, const char* label) {
        gui_.new_frame();
        begin();
        for (const char* p : pushes) ImGui::PushID(p);
        const ImGuiID id = ImGui::GetID(label);
        for (std::size_t i = 0; i < pushes.size(); ++i) ImGui::PopID();
        ImGui::End();
        ImGui::EndFrame();
        return id;
    }

    // A point over the item, found on a grid finer than the smallest item.
    std::optional<ImVec2> locate(ImGuiID id, float step_x = 8, float step_y = 8) {
        for (float y = 2; y < size_.y; y += step_y)
            for (float x = 2; x < size_.x; x += step_x)
                if (hovers(id, {x, y})) return ImVec2{x, y};
        return std::nullopt;
    }

    // The item's width along the row through `inside`, to the point.
    float width_at(ImGuiID id, ImVec2 inside) {
        float left = inside.x, right = inside.x;
        while (left > 0 && hovers(id, {left - 1, inside.y})) --left;
        while (right < size_.x && hovers(id, {right + 1, inside.y})) ++right;
        return right - left + 1;
    }

    bool hovers(ImGuiID id, ImVec2 p) {
        ImGui::GetIO().AddMousePosEvent(p.x, p.y);
        frame();
        return GImGui->HoveredId == id;
    }

    void click(ImVec2 p) {
        ImGuiIO& io = ImGui::GetIO();
        io.AddMousePosEvent(p.x, p.y);
        frame();
        io.AddMouseButtonEvent(ImGuiMouseButton_Left, true);
        frame();
        io.AddMouseButtonEvent(ImGuiMouseButton_Left, false);
        frame();
    }

private:
    void begin() {
        ImGui::SetNextWindowPos({0, 0});
        ImGui::SetNextWindowSize(size_);
        ImGui::Begin("window", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove);
    }

    ImVec2 size_;
    std::function<void()> contents_;
    platform::gui::HeadlessImGui gui_;
};

}  // namespace testsupport
