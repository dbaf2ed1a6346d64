/*
 * Stands in for a real GUI host by recording what the code under it asks for: repaints, shown
 * viewports and texture uploads are kept to be read back. Repaint requests, direct or through the
 * Sink, end in one list guarded by mutex_; the other records are touched without that lock. A
 * viewport's content runs inside the call that shows it, with its id on stack_ meanwhile.
 * HeadlessImGui supplies an ImGui context with no window or renderer, where end_frame must close
 * each new_frame.
 */
#include "platform/gui/fake_context.hpp"

#include <algorithm>

namespace platform::gui {

std::vector<FakeGuiContext::Repaint> FakeGuiContext::repaints() const {
    std::lock_guard lock(mutex_);
    return repaints_;
}

// Textures and infos are kept, so handles given out earlier still work.
void FakeGuiContext::clear_records() {
    {
        std::lock_guard lock(mutex_);
        repaints_.clear();
    }
    commands.clear();
    shown.clear();
    opened_urls.clear();
}

ViewportInfo FakeGuiContext::viewport_info() const {
    auto it = infos.find(viewport_id());
    return it == infos.end() ? ViewportInfo{} : it->second;
}

std::optional<ViewportInfo> FakeGuiContext::viewport_info_of(ViewportId id) const {
    auto it = infos.find(id);
    if (it == infos.end()) return std::nullopt;
    return it->second;
}

void FakeGuiContext::request_repaint_after_of(ViewportId id, Duration delay) {
    std::lock_guard lock(mutex_);
    repaints_.push_back({id, delay});
}

void FakeGuiContext::Sink::request_repaint(ViewportId id, Duration delay) {
    owner.request_repaint_after_of(id, delay);
}

// The call is recorded first, whatever follows; content runs only when embed is off and the id is
// not listed in idle_viewports.
void FakeGuiContext::show_viewport_immediate(ViewportId id, const ViewportBuilder& builder,
                                             const std::function<void(GuiContext&)>& content) {
    shown.push_back({id, builder});
    if (embed) return;
    if (std::find(idle_viewports.begin(), idle_viewports.end(), id) != idle_viewports.end()) return;
    stack_.push_back(id);
    content(*this);
    stack_.pop_back();
}

TextureHandle FakeGuiContext::load_texture(std::string_view name, int width, int height,
                                           std::span<const std::uint8_t> rgba, TextureFilter filter) {
    textures.push_back({std::string(name), width, height, {rgba.begin(), rgba.end()}, filter, 1});
    // A handle is the index plus one: the first texture gets 1 and sits at index 0, which leaves 0
    // to mean no texture.
    return static_cast<TextureHandle>(textures.size());
}

void FakeGuiContext::update_texture(TextureHandle texture, int width, int height,
                                    std::span<const std::uint8_t> rgba) {
    if (texture == 0 || texture > textures.size()) return;
    auto& t = textures[texture - 1];
    t.width = width;
    t.height = height;
    t.rgba.assign(rgba.begin(), rgba.end());
    ++t.uploads;
}

ImTextureID FakeGuiContext::texture_id(TextureHandle texture) {
    return reinterpret_cast<ImTextureID>(static_cast<std::uintptr_t>(texture));
}

HeadlessImGui::HeadlessImGui(Vec2 display_size) {
    previous_ = ImGui::GetCurrentContext();
    ctx_ = ImGui::CreateContext();
    ImGui::SetCurrentContext(ctx_);
    ImGuiIO& io = ImGui::GetIO();
    io.IniFilename = nullptr;
    io.LogFilename = nullptr;
    io.DisplaySize = ImVec2(display_size.x, display_size.y);
    unsigned char* pixels = nullptr;
    int w = 0, h = 0;
    // Asking for the pixels builds the font atlas, which NewFrame needs done beforehand.
    io.Fonts->GetTexDataAsRGBA32(&pixels, &w, &h);
    io.Fonts->SetTexID(reinterpret_cast<ImTextureID>(static_cast<std::uintptr_t>(1)));
}

HeadlessImGui::~HeadlessImGui() {
    ImGui::DestroyContext(ctx_);
    ImGui::SetCurrentContext(previous_ == ctx_ ? nullptr : previous_);
}

void HeadlessImGui::new_frame(float delta_seconds) {
    ImGui::SetCurrentContext(ctx_);
    ImGui::GetIO().DeltaTime = delta_seconds;
    ImGui::NewFrame();
}

void HeadlessImGui::end_frame() {
    ImGui::SetCurrentContext(ctx_);
    ImGui::Render();
}

}  // namespace platform::gui
