#pragma once
// What a frame sees of the GUI host. The real host (run_native) and the fake
// of the tests both implement GuiContext, so frame logic runs without a window.
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "imgui.h"
#include "platform/clock.hpp"
#include "platform/gui/types.hpp"

namespace platform::gui {

// Receives repaint requests; must be callable from any thread.
class RepaintSink {
public:
    virtual ~RepaintSink() = default;
    virtual void request_repaint(ViewportId id, Duration delay) = 0;
};

// Names no window: the loop wakes and runs the main window's update, which
// takes what the thread sent and asks for the windows that show it.
inline constexpr ViewportId WAKE_ONLY = ~ViewportId{0};

// A copyable handle other threads (link, knob, download) keep to ask for
// repaints. Harmless once the host has gone.
class RepaintRequester {
public:
    RepaintRequester() = default;
    explicit RepaintRequester(std::weak_ptr<RepaintSink> sink) : sink_(std::move(sink)) {}
    // Without a window: a wake-up that draws only what the update asks for.
    void request() const { request_after(WAKE_ONLY, Duration::zero()); }
    void request(ViewportId id) const { request_after(id, Duration::zero()); }
    void request_after(ViewportId id, Duration delay) const {
        if (auto s = sink_.lock()) s->request_repaint(id, delay);
    }

private:
    std::weak_ptr<RepaintSink> sink_;
};

// During a window's frame, ImGui's current context is that window's own:
// its keys, wheel and pointer (ImGui::GetIO()) are that window's input.
class GuiContext {
public:
    virtual ~GuiContext() = default;

    // The viewport whose frame is running (ROOT_VIEWPORT in the main window).
    virtual ViewportId viewport_id() const = 0;
    // This frame's report of the current viewport.
    virtual ViewportInfo viewport_info() const = 0;
    // The last report of another viewport; absent when it is not open.
    virtual std::optional<ViewportInfo> viewport_info_of(ViewportId id) const = 0;

    void request_repaint() { request_repaint_after_of(viewport_id(), Duration::zero()); }
    void request_repaint_of(ViewportId id) { request_repaint_after_of(id, Duration::zero()); }
    void request_repaint_after(Duration d) { request_repaint_after_of(viewport_id(), d); }
    virtual void request_repaint_after_of(ViewportId id, Duration delay) = 0;
    virtual RepaintRequester repaint_requester() = 0;

    // Applied after the frame, in order.
    void send_viewport_cmd(ViewportCommand cmd) { send_viewport_cmd_to(viewport_id(), std::move(cmd)); }
    virtual void send_viewport_cmd_to(ViewportId id, ViewportCommand cmd) = 0;

    // Shows a native window for this frame and runs its content now, on this
    // thread, in the window's own frame. A window not shown in a frame of its
    // parent closes. The content runs only in frames the window needs (a
    // repaint request, input, a window event, its first frame). The main
    // window's update runs whenever any window needs a frame or the loop was
    // woken, but the main window draws only in the frames it needs itself.
    virtual void show_viewport_immediate(ViewportId id, const ViewportBuilder& builder,
                                         const std::function<void(GuiContext&)>& content) = 0;
    // True when floating windows cannot be native windows of their own.
    virtual bool embed_viewports() const = 0;

    virtual Clock& clock() = 0;

    // Textures (RGBA, 8 bits a channel). texture_id gives what ImGui::Image
    // takes in the current window.
    virtual TextureHandle load_texture(std::string_view name, int width, int height,
                                       std::span<const std::uint8_t> rgba, TextureFilter filter) = 0;
    virtual void update_texture(TextureHandle texture, int width, int height,
                                std::span<const std::uint8_t> rgba) = 0;
    virtual ImTextureID texture_id(TextureHandle texture) = 0;

    // Opens an address in the system browser at the end of the frame.
    virtual void open_url(std::string url) = 0;
};

// The program's side: one update per frame of the main window.
class Application {
public:
    virtual ~Application() = default;
    virtual void update(GuiContext& ctx) = 0;
};

struct CreationContext {
    GuiContext& ctx;
};

using AppCreator = std::function<std::unique_ptr<Application>(CreationContext&)>;

struct FontOptions {
    // Pixel sizes; the first is the default font. ImGui::GetIO().Fonts->Fonts[i]
    // is size i.
    std::vector<float> sizes{15.0f};
    // Bold faces, after the regular ones: Fonts[sizes.size() + i] is bold size i.
    std::vector<float> bold_sizes;
    // The code points drawn beyond Latin, Greek, Cyrillic and the common
    // punctuation; empty: the whole symbol and emoji blocks. Listing them
    // keeps the atlas small and the start fast.
    std::vector<ImWchar> glyphs;
    // The code points drawn in colour; empty: those the emoji font has of
    // `glyphs`, or of the emoji blocks when `glyphs` is empty too.
    std::vector<ImWchar> emoji;
};

struct NativeOptions {
    ViewportBuilder viewport;
    Renderer renderer = Renderer::OpenGl;
    bool vsync = false;
    FontOptions fonts;
    // Told of every frame a window draws on screen (benches count them).
    std::function<void(ViewportId)> frame_drawn;
};

// Opens the main window, runs `create` once it exists, then the event loop on
// this thread until the main window closes. Returns an error text when the
// GUI cannot start or fails, nothing after a normal end.
std::optional<std::string> run_native(const std::string& app_name, NativeOptions options,
                                      AppCreator create);

}  // namespace platform::gui
