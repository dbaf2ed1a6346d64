#pragma once
// A GuiContext without windows for tests of frame logic: it records what the
// frame asks of the host and reports what the test sets.
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/gui/context.hpp"

namespace platform::gui {

class FakeGuiContext final : public GuiContext {
public:
    struct Repaint {
        ViewportId id;
        Duration delay;
        friend bool operator==(const Repaint&, const Repaint&) = default;
    };
    struct Command {
        ViewportId id;
        ViewportCommand cmd;
        friend bool operator==(const Command&, const Command&) = default;
    };
    struct Shown {
        ViewportId id;
        ViewportBuilder builder;
    };

    explicit FakeGuiContext(Clock& clock) : clock_(clock), sink_(std::make_shared<Sink>(*this)) {}

    // What the test sets.
    std::map<ViewportId, ViewportInfo> infos;
    bool embed = false;
    // Viewports whose content the fake skips (a window with no frame due).
    std::vector<ViewportId> idle_viewports;

    // What the frames asked for (repaints from other threads included).
    std::vector<Repaint> repaints() const;
    std::vector<Command> commands;
    std::vector<Shown> shown;
    std::vector<std::string> opened_urls;
    void clear_records();

    ViewportId viewport_id() const override { return stack_.empty() ? ROOT_VIEWPORT : stack_.back(); }
    ViewportInfo viewport_info() const override;
    std::optional<ViewportInfo> viewport_info_of(ViewportId id) const override;
    void request_repaint_after_of(ViewportId id, Duration delay) override;
    RepaintRequester repaint_requester() override { return RepaintRequester(sink_); }
    void send_viewport_cmd_to(ViewportId id, ViewportCommand cmd) override { commands.push_back({id, std::move(cmd)}); }
    void show_viewport_immediate(ViewportId id, const ViewportBuilder& builder,
                                 const std::function<void(GuiContext&)>& content) override;
    bool embed_viewports() const override { return embed; }
    Clock& clock() override { return clock_; }
    TextureHandle load_texture(std::string_view name, int width, int height,
                               std::span<const std::uint8_t> rgba, TextureFilter filter) override;
    void update_texture(TextureHandle texture, int width, int height,
                        std::span<const std::uint8_t> rgba) override;
    ImTextureID texture_id(TextureHandle texture) override;
    void open_url(std::string url) override { opened_urls.push_back(std::move(url)); }

    struct Texture {
        std::string name;
        int width = 0;
        int height = 0;
        std::vector<std::uint8_t> rgba;
        TextureFilter filter = TextureFilter::Linear;
        int uploads = 0;
    };
    std::vector<Texture> textures;  // handle h is textures[h - 1]

private:
    struct Sink final : RepaintSink {
        explicit Sink(FakeGuiContext& c) : owner(c) {}
        void request_repaint(ViewportId id, Duration delay) override;
        FakeGuiContext& owner;
    };
    Clock& clock_;
    mutable std::mutex mutex_;
    std::vector<Repaint> repaints_;
    std::vector<ViewportId> stack_;
    std::shared_ptr<Sink> sink_;
};

// A bare ImGui context (no window, no renderer) for drawing code in tests:
// display size set, default font built, input through the usual events.
class HeadlessImGui {
public:
    explicit HeadlessImGui(Vec2 display_size = {800, 600});
    ~HeadlessImGui();
    HeadlessImGui(const HeadlessImGui&) = delete;
    HeadlessImGui& operator=(const HeadlessImGui&) = delete;
    void new_frame(float delta_seconds = 1.0f / 60.0f);
    void end_frame();
    ImGuiContext* context() const { return ctx_; }

private:
    ImGuiContext* ctx_ = nullptr;
    ImGuiContext* previous_ = nullptr;
};

}  // namespace platform::gui
