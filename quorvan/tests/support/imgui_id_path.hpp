#pragma once
// The id an item of the current ImGui window gets, from the child windows
// begun and the ids pushed before it: for tests that find items by id.
#include <initializer_list>
#include <variant>

#include "imgui.h"

namespace testsupport {

struct ChildWindow {
    const char* name;
};
using IdStep = std::variant<ChildWindow, const char*, int>;

// Call inside the window, in a frame of its own (the children are begun).
inline ImGuiID id_along(std::initializer_list<IdStep> path, const char* label) {
    int children = 0, pushes = 0;
    for (const IdStep& s : path) {
        if (const ChildWindow* c = std::get_if<ChildWindow>(&s)) {
            ImGui::BeginChild(c->name);
            ++children;
        } else if (const char* const* t = std::get_if<const char*>(&s)) {
            ImGui::PushID(*t);
            ++pushes;
        } else {
            ImGui::PushID(std::get<int>(s));
            ++pushes;
        }
    }
    const ImGuiID id = ImGui::GetID(label);
    while (pushes-- > 0) ImGui::PopID();
    while (children-- > 0) ImGui::EndChild();
    return id;
}

}  // namespace testsupport
