// The GUI host: SDL2 native windows driven from the main thread, one ImGui
// context per window, our own input routing, repaints only on request.
#include <SDL.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>
#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include <algorithm>
#include <csignal>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <optional>
#include <thread>
#include <vector>

#include "imgui_internal.h"
#include "platform/console.hpp"
#include "platform/gui/context.hpp"
#include "platform/gui/dialogs.hpp"
#include "platform/gui/fonts.hpp"
#include "platform/gui/input_router.hpp"
#include "platform/gui/repaint_scheduler.hpp"
#include "renderer.hpp"
#include "sdl_input.hpp"
#include "window_hints.hpp"

namespace platform::gui {
namespace {

// What start-up built and freed (the atlas's pixels and fonts, the shader
// compiler's work) otherwise stays resident in the allocator's free lists.
void give_back_freed_memory() {
#if defined(__GLIBC__)
    malloc_trim(0);
#endif
}

// Mesa's software rasteriser starts a thread per core, and handing them a
// frame that redraws a few small rectangles, and waking them for it, costs
// more CPU than the drawing: it draws in the thread that asks. Only while
// the driver starts (it reads the variable then), so that programs opened
// from here do not inherit it; a value the user set stands.
class SoftwareRasteriserThreads {
public:
    SoftwareRasteriserThreads() : set_(!std::getenv("LP_NUM_THREADS") && setenv("LP_NUM_THREADS", "0", 0) == 0) {}
    ~SoftwareRasteriserThreads() {
        if (set_) unsetenv("LP_NUM_THREADS");
    }
    SoftwareRasteriserThreads(const SoftwareRasteriserThreads&) = delete;
    SoftwareRasteriserThreads& operator=(const SoftwareRasteriserThreads&) = delete;

private:
    bool set_;
};

using detail::GpuWindow;
using detail::RendererBackend;

constexpr Vec2 kDefaultRootSize{800, 600};
constexpr Vec2 kDefaultViewportSize{400, 300};

struct Window {
    ViewportId id = ROOT_VIEWPORT;
    SDL_Window* sdl = nullptr;
    Uint32 sdl_id = 0;
    ImGuiContext* imgui = nullptr;
    ImFontAtlas* own_atlas = nullptr;
    std::unique_ptr<GpuWindow> gpu;
    ViewportBuilder applied;  // as given in the window's last frame
    std::string title;
    bool needs_frame = true;
    bool whole_redraw = true;  // the window system may have lost its pixels
    bool close_requested = false;
    bool seen = false;
    ViewportInfo info;
    SteadyTime last_frame{};
    bool framed_once = false;
    Vec2 last_size{1, 1};
};

// SDL turns SIGTERM and SIGINT into a quit event, which the main window takes
// as its close: the program unkeys the radio, saves and ends normally. A
// hang-up (the terminal it was started from closes, a remote shell drops)
// takes the same road: its handler raises SIGTERM for SDL's handler to see.
// A hang-up already ignored (nohup) stays ignored; without SDL's handler
// nothing changes.
void hang_up_as_terminate(int) { std::raise(SIGTERM); }

class HangUpAsQuit {
public:
    HangUpAsQuit() {
        struct sigaction term {};
        if (sigaction(SIGTERM, nullptr, &term) != 0 || term.sa_handler == SIG_DFL || term.sa_handler == SIG_IGN)
            return;
        if (sigaction(SIGHUP, nullptr, &previous_) != 0 || previous_.sa_handler != SIG_DFL) return;
        struct sigaction hup {};
        hup.sa_handler = hang_up_as_terminate;
        sigemptyset(&hup.sa_mask);
        installed_ = sigaction(SIGHUP, &hup, nullptr) == 0;
    }
    ~HangUpAsQuit() {
        if (installed_) sigaction(SIGHUP, &previous_, nullptr);
    }
    HangUpAsQuit(const HangUpAsQuit&) = delete;
    HangUpAsQuit& operator=(const HangUpAsQuit&) = delete;

private:
    struct sigaction previous_ {};
    bool installed_ = false;
};

// Shared with the handles other threads keep; outlives the host if needed.
struct SchedulerSink final : RepaintSink {
    SchedulerSink(Clock& clock, std::thread::id gui_thread)
        : scheduler(clock, [gui_thread] {
              // The GUI thread recomputes its wait anyway; other threads wake it.
              if (std::this_thread::get_id() == gui_thread) return;
              SDL_Event e{};
              e.type = SDL_USEREVENT;
              SDL_PushEvent(&e);
          }) {}
    void request_repaint(ViewportId id, Duration delay) override { scheduler.request(id, delay); }
    RepaintScheduler scheduler;
};

class Host final : public GuiContext {
public:
    Host(Clock& clock, NativeOptions options)
        : clock_(clock), options_(std::move(options)),
          sink_(std::make_shared<SchedulerSink>(clock, std::this_thread::get_id())),
          gui_thread_(std::this_thread::get_id()), wake_fd_(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {}

    ~Host() override {
        teardown();
        if (wake_fd_ >= 0) ::close(wake_fd_);
    }

    std::optional<std::string> run(const std::string& app_name, AppCreator& create);

    // GuiContext
    ViewportId viewport_id() const override { return stack_.empty() ? ROOT_VIEWPORT : stack_.back()->id; }
    ViewportInfo viewport_info() const override { return stack_.empty() ? ViewportInfo{} : stack_.back()->info; }
    std::optional<ViewportInfo> viewport_info_of(ViewportId id) const override {
        auto it = windows_.find(id);
        if (it == windows_.end()) return std::nullopt;
        return it->second->info;
    }
    void request_repaint_after_of(ViewportId id, Duration delay) override { sink_->scheduler.request(id, delay); }
    RepaintRequester repaint_requester() override { return RepaintRequester(sink_); }
    void send_viewport_cmd_to(ViewportId id, ViewportCommand cmd) override { commands_.emplace_back(id, std::move(cmd)); }
    void show_viewport_immediate(ViewportId id, const ViewportBuilder& builder,
                                 const std::function<void(GuiContext&)>& content) override;
    bool embed_viewports() const override { return false; }
    Clock& clock() override { return clock_; }
    TextureHandle load_texture(std::string_view, int width, int height, std::span<const std::uint8_t> rgba,
                               TextureFilter filter) override {
        return renderer_ ? renderer_->create_texture(width, height, rgba, filter) : 0;
    }
    void update_texture(TextureHandle texture, int width, int height, std::span<const std::uint8_t> rgba) override {
        if (renderer_) renderer_->update_texture(texture, width, height, rgba);
    }
    ImTextureID texture_id(TextureHandle texture) override {
        if (!renderer_ || stack_.empty() || !stack_.back()->gpu) return nullptr;
        return renderer_->texture_id(texture, *stack_.back()->gpu);
    }
    void open_url(std::string url) override { urls_.push_back(std::move(url)); }

private:
    std::optional<std::string> create_window(ViewportId id, const ViewportBuilder& builder, bool root,
                                             std::unique_ptr<Window>& out);
    void destroy_window(Window& w);
    void apply_builder(Window& w, const ViewportBuilder& b);
    void run_frame(Window& w, const std::function<void(GuiContext&)>& content);
    ViewportInfo read_info(Window& w) const;
    void handle_event(const SDL_Event& e);
    Window* by_sdl_id(Uint32 id);
    bool anything_to_draw() const;
    void wait_for_work(std::optional<Duration> wait);
    static int SDLCALL wake_on_push(void* host, SDL_Event* event);
    void run_pass();
    void apply_commands();
    void set_cursor(ImGuiMouseCursor cursor);
    void teardown();

    Clock& clock_;
    NativeOptions options_;
    std::shared_ptr<SchedulerSink> sink_;
    FontCache fonts_;
    ImFontAtlas* shared_atlas_ = nullptr;
    std::unique_ptr<RendererBackend> renderer_;
    std::map<ViewportId, std::unique_ptr<Window>> windows_;
    std::vector<Window*> stack_;
    InputRouter router_;
    std::vector<std::pair<ViewportId, ViewportCommand>> commands_;
    std::vector<std::string> urls_;
    std::unique_ptr<Application> app_;
    bool quit_ = false;
    bool woken_ = false;  // a pass is due though no window asked to draw
    bool video_started_ = false;
    int display_fd_ = -1;  // the display's connection, to wait on; -1 off X11
    const std::thread::id gui_thread_;
    const int wake_fd_;  // written for each event another thread gives SDL
    bool watching_pushes_ = false;  // then the loop waits on the two descriptors
    std::optional<HangUpAsQuit> hang_up_;  // while SDL's signal handlers are in place
    std::map<ImGuiMouseCursor, SDL_Cursor*> cursors_;
    ImGuiMouseCursor current_cursor_ = ImGuiMouseCursor_Arrow;
    std::string clipboard_;  // the last text pasted, alive while ImGui reads it
};

Window* Host::by_sdl_id(Uint32 id) {
    for (auto& [_, w] : windows_)
        if (w->sdl_id == id) return w.get();
    return nullptr;
}

std::optional<std::string> Host::create_window(ViewportId id, const ViewportBuilder& b, bool root,
                                               std::unique_ptr<Window>& out) {
    auto w = std::make_unique<Window>();
    w->id = id;
    Uint32 flags = renderer_ ? renderer_->window_flags() : 0;
    if (!renderer_) flags = options_.renderer == Renderer::GpuApi ? SDL_WINDOW_VULKAN : SDL_WINDOW_OPENGL;
    if (b.resizable.value_or(true)) flags |= SDL_WINDOW_RESIZABLE;
    if (b.always_on_top.value_or(false)) flags |= SDL_WINDOW_ALWAYS_ON_TOP;
    if (!b.decorations.value_or(true)) flags |= SDL_WINDOW_BORDERLESS;
    const Vec2 size = b.inner_size.value_or(root ? kDefaultRootSize : kDefaultViewportSize);
    const int x = b.position ? static_cast<int>(std::lround(b.position->x)) : SDL_WINDOWPOS_UNDEFINED;
    const int y = b.position ? static_cast<int>(std::lround(b.position->y)) : SDL_WINDOWPOS_UNDEFINED;
    w->title = b.title.value_or("");
    w->sdl = SDL_CreateWindow(w->title.c_str(), x, y, std::max(1, static_cast<int>(std::lround(size.x))),
                              std::max(1, static_cast<int>(std::lround(size.y))), flags);
    if (!w->sdl) return std::string(SDL_GetError());
    w->sdl_id = SDL_GetWindowID(w->sdl);
    w->applied = b;
    if (b.min_inner_size)
        SDL_SetWindowMinimumSize(w->sdl, static_cast<int>(std::lround(b.min_inner_size->x)),
                                 static_cast<int>(std::lround(b.min_inner_size->y)));
    if (b.icon && b.icon->width > 0 && b.icon->height > 0 &&
        b.icon->rgba.size() >= static_cast<std::size_t>(b.icon->width) * b.icon->height * 4) {
        SDL_Surface* s = SDL_CreateRGBSurfaceWithFormatFrom(const_cast<std::uint8_t*>(b.icon->rgba.data()),
                                                            b.icon->width, b.icon->height, 32, b.icon->width * 4,
                                                            SDL_PIXELFORMAT_RGBA32);
        if (s) {
            SDL_SetWindowIcon(w->sdl, s);
            SDL_FreeSurface(s);
        }
    }
    if (b.minimize_button == false) detail::disable_minimize_button(w->sdl);

    if (root) {
        if (auto err = renderer_->init(w->sdl, shared_atlas_)) {
            SDL_DestroyWindow(w->sdl);
            return err;
        }
        // The one atlas is uploaded: what it was built from is not needed again.
        if (renderer_->shares_atlas()) {
            shared_atlas_->ClearInputData();
            fonts_ = FontCache{};
        }
    }
    ImGuiContext* previous = ImGui::GetCurrentContext();
    if (!renderer_->shares_atlas()) {
        w->own_atlas = IM_NEW(ImFontAtlas)();
        build_font_atlas(*w->own_atlas, options_.fonts, fonts_);
    }
    w->imgui = ImGui::CreateContext(renderer_->shares_atlas() ? shared_atlas_ : w->own_atlas);
    ImGui::SetCurrentContext(w->imgui);
    ImGuiIO& io = ImGui::GetIO();
    io.IniFilename = nullptr;
    io.LogFilename = nullptr;
    // Keyboard navigation would let Space press the focused button.
    io.ConfigFlags &= ~(ImGuiConfigFlags_NavEnableKeyboard | ImGuiConfigFlags_NavEnableGamepad);
    io.BackendFlags |= ImGuiBackendFlags_HasMouseCursors;
    io.BackendPlatformName = "platform_gui_sdl2";
    // Copy and paste in text fields go through the desktop's clipboard.
    io.SetClipboardTextFn = [](void*, const char* text) { SDL_SetClipboardText(text); };
    io.GetClipboardTextFn = [](void* user) -> const char* {
        auto* held = static_cast<std::string*>(user);
        char* text = SDL_GetClipboardText();
        *held = text ? text : "";
        SDL_free(text);
        return held->c_str();
    };
    io.ClipboardUserData = &clipboard_;
    auto err = renderer_->attach(w->sdl, w->gpu);
    ImGui::SetCurrentContext(previous);
    if (err) {
        destroy_window(*w);
        return err;
    }
    out = std::move(w);
    return std::nullopt;
}

void Host::destroy_window(Window& w) {
    router_.forget(w.sdl_id);
    if (w.imgui) {
        ImGuiContext* previous = ImGui::GetCurrentContext();
        ImGui::SetCurrentContext(w.imgui);
        if (w.gpu) renderer_->detach(*w.gpu);
        w.gpu.reset();
        ImGui::DestroyContext(w.imgui);
        ImGui::SetCurrentContext(previous == w.imgui ? nullptr : previous);
        w.imgui = nullptr;
    }
    if (w.own_atlas) IM_DELETE(w.own_atlas);
    w.own_atlas = nullptr;
    if (w.sdl) SDL_DestroyWindow(w.sdl);
    w.sdl = nullptr;
}

void Host::apply_builder(Window& w, const ViewportBuilder& b) {
    // A field counts when it differs from the last frame's, a field given
    // again after frames without it included (so a window handed its stored
    // geometry again goes there even if that equals where it opened).
    const ViewportBuilder& last = w.applied;
    auto changed = [](const auto& now, const auto& before) { return now && now != before; };
    if (changed(b.title, last.title) && *b.title != w.title) {
        w.title = *b.title;
        SDL_SetWindowTitle(w.sdl, w.title.c_str());
    }
    if (changed(b.min_inner_size, last.min_inner_size))
        SDL_SetWindowMinimumSize(w.sdl, static_cast<int>(std::lround(b.min_inner_size->x)),
                                 static_cast<int>(std::lround(b.min_inner_size->y)));
    if (changed(b.inner_size, last.inner_size))
        SDL_SetWindowSize(w.sdl, std::max(1, static_cast<int>(std::lround(b.inner_size->x))),
                          std::max(1, static_cast<int>(std::lround(b.inner_size->y))));
    if (changed(b.position, last.position)) {
        int top = 0, left = 0;
        if (SDL_GetWindowBordersSize(w.sdl, &top, &left, nullptr, nullptr) != 0) top = left = 0;
        SDL_SetWindowPosition(w.sdl, static_cast<int>(std::lround(b.position->x)) + left,
                              static_cast<int>(std::lround(b.position->y)) + top);
    }
    if (changed(b.resizable, last.resizable)) SDL_SetWindowResizable(w.sdl, *b.resizable ? SDL_TRUE : SDL_FALSE);
    if (changed(b.always_on_top, last.always_on_top))
        SDL_SetWindowAlwaysOnTop(w.sdl, *b.always_on_top ? SDL_TRUE : SDL_FALSE);
    if (changed(b.decorations, last.decorations)) SDL_SetWindowBordered(w.sdl, *b.decorations ? SDL_TRUE : SDL_FALSE);
    if (changed(b.minimize_button, last.minimize_button) && !*b.minimize_button) detail::disable_minimize_button(w.sdl);
    w.applied = b;
}

ViewportInfo Host::read_info(Window& w) const {
    ViewportInfo info;
    int x = 0, y = 0, width = 0, height = 0;
    SDL_GetWindowPosition(w.sdl, &x, &y);
    SDL_GetWindowSize(w.sdl, &width, &height);
    int top = 0, left = 0, bottom = 0, right = 0;
    if (SDL_GetWindowBordersSize(w.sdl, &top, &left, &bottom, &right) != 0) top = left = bottom = right = 0;
    const Uint32 flags = SDL_GetWindowFlags(w.sdl);
    const float fx = static_cast<float>(x), fy = static_cast<float>(y);
    info.inner_rect = Rect{{fx, fy}, {fx + width, fy + height}};
    info.outer_rect = Rect{{fx - left, fy - top}, {fx + width + right, fy + height + bottom}};
    info.focused = (flags & SDL_WINDOW_INPUT_FOCUS) != 0;
    info.minimized = (flags & SDL_WINDOW_MINIMIZED) != 0;
    info.pointer_inside = SDL_GetMouseFocus() == w.sdl;
    info.close_requested = w.close_requested;
    return info;
}

void Host::set_cursor(ImGuiMouseCursor cursor) {
    if (cursor == current_cursor_) return;
    current_cursor_ = cursor;
    if (cursor == ImGuiMouseCursor_None) {
        SDL_ShowCursor(SDL_DISABLE);
        return;
    }
    auto& c = cursors_[cursor];
    if (!c) c = SDL_CreateSystemCursor(detail::sdl_cursor(cursor));
    if (c) SDL_SetCursor(c);
    SDL_ShowCursor(SDL_ENABLE);
}

void Host::run_frame(Window& w, const std::function<void(GuiContext&)>& content) {
    ImGuiContext* parent = ImGui::GetCurrentContext();
    // One look for every window: a floating window takes the style its
    // parent has at this point of the frame.
    ImGuiStyle style = parent ? ImGui::GetStyle() : ImGuiStyle{};
    ImGui::SetCurrentContext(w.imgui);
    if (parent) ImGui::GetStyle() = style;
    ImGuiIO& io = ImGui::GetIO();

    const SteadyTime now = clock_.now();
    const double dt = w.framed_once ? std::chrono::duration<double>(elapsed_since(now, w.last_frame)).count() : 1.0 / 60;
    io.DeltaTime = static_cast<float>(std::max(dt, 1e-4));
    w.last_frame = now;
    w.framed_once = true;

    int width = 0, height = 0;
    SDL_GetWindowSize(w.sdl, &width, &height);
    const bool drawable = width > 0 && height > 0 && !(SDL_GetWindowFlags(w.sdl) & SDL_WINDOW_MINIMIZED);
    if (width > 0 && height > 0) w.last_size = {static_cast<float>(width), static_cast<float>(height)};
    // A minimised window reports size 0: its frame runs on the last size.
    io.DisplaySize = ImVec2(w.last_size.x, w.last_size.y);
    int dw = 0, dh = 0;
    if (drawable && options_.renderer == Renderer::OpenGl) SDL_GL_GetDrawableSize(w.sdl, &dw, &dh);
    io.DisplayFramebufferScale = dw > 0 ? ImVec2(static_cast<float>(dw) / width, static_cast<float>(dh) / height)
                                        : ImVec2(1, 1);

    // The main window's update also runs for the others' frames; it draws only
    // when it was asked, got input or a window event.
    const bool asked = w.needs_frame || router_.has_pending(w.sdl_id);
    const auto events = router_.take_frame_events(w.sdl_id);
    feed_imgui(io, events);
    w.info = read_info(w);
    w.needs_frame = false;
    w.close_requested = false;

    renderer_->new_frame(*w.gpu);
    ImGui::NewFrame();
    stack_.push_back(&w);
    content(*this);
    stack_.pop_back();
    if (drawable && asked) {
        ImGui::Render();
        renderer_->render(w.sdl, *w.gpu, ImGui::GetDrawData(), w.whole_redraw);
        w.whole_redraw = false;
        if (options_.frame_drawn) options_.frame_drawn(w.id);
    } else {
        ImGui::EndFrame();
    }

    if (router_.window_under_pointer() == w.sdl_id) set_cursor(ImGui::GetMouseCursor());
    // What a frame's input changed shows in the next one; a latched release
    // needs its own frame; a text cursor blinks.
    if (!events.empty() || router_.has_pending(w.sdl_id) || ImGui::GetCurrentContext()->InputEventsQueue.Size > 0)
        w.needs_frame = true;
    if (io.WantTextInput) sink_->scheduler.request(w.id, std::chrono::milliseconds(500));

    ImGui::SetCurrentContext(parent);
}

void Host::show_viewport_immediate(ViewportId id, const ViewportBuilder& builder,
                                   const std::function<void(GuiContext&)>& content) {
    if (id == ROOT_VIEWPORT) return;
    auto it = windows_.find(id);
    if (it == windows_.end()) {
        std::unique_ptr<Window> w;
        if (auto err = create_window(id, builder, false, w)) {
            console_err("Fenêtre non créée : " + *err + "\n");
            return;
        }
        it = windows_.emplace(id, std::move(w)).first;
    } else {
        apply_builder(*it->second, builder);
    }
    Window& w = *it->second;
    w.seen = true;
    // Asked for earlier in this pass (what the window shows changed): drawn
    // now rather than in a pass of its own.
    if (sink_->scheduler.take_due(id, clock_.now())) w.needs_frame = true;
    if (w.needs_frame || router_.has_pending(w.sdl_id)) run_frame(w, content);
}

void Host::handle_event(const SDL_Event& e) {
    if (e.type == SDL_QUIT) {
        // Ctrl-C, SIGTERM, a hang-up or the session ending: the main
        // window's close, so the program saves as on its close button.
        if (auto it = windows_.find(ROOT_VIEWPORT); it != windows_.end()) {
            it->second->close_requested = true;
            it->second->needs_frame = true;
        }
        return;
    }
    if (e.type == SDL_WINDOWEVENT) {
        Window* w = by_sdl_id(e.window.windowID);
        if (!w) return;
        switch (e.window.event) {
        case SDL_WINDOWEVENT_CLOSE: w->close_requested = true; w->needs_frame = true; break;
        case SDL_WINDOWEVENT_ENTER: case SDL_WINDOWEVENT_LEAVE: break;
        default: w->needs_frame = w->whole_redraw = true; break;
        }
    }
    if (auto input = detail::translate_event(e)) {
        if (by_sdl_id(input->window)) router_.push(std::move(*input));
    }
}

// SDL's own wait, on X11, sends the window a wake-up message through the X
// server for every event its pump finds (also when this thread is the one
// waiting), and another thread's event takes the same road: waiting on the
// display's connection and a descriptor of our own spares the server both,
// and a pointer event reaches its frame without them.
void Host::wait_for_work(std::optional<Duration> wait) {
    const long long ms = wait ? std::chrono::ceil<std::chrono::milliseconds>(*wait).count() : -1;
    if (ms == 0) return;
    const int timeout = ms < 0 ? -1 : static_cast<int>(std::min<long long>(ms, 1 << 30));
    if (!watching_pushes_) {
        SDL_Event e;
        if (timeout < 0 ? SDL_WaitEvent(&e) : SDL_WaitEventTimeout(&e, timeout)) handle_event(e);
        return;
    }
    // The pump reads what the connection holds and flushes what is queued
    // for the server: nothing is left unseen when the wait begins.
    SDL_PumpEvents();
    if (SDL_HasEvents(SDL_FIRSTEVENT, SDL_LASTEVENT)) return;
    pollfd fds[2] = {{display_fd_, POLLIN, 0}, {wake_fd_, POLLIN, 0}};
    // A signal cuts it short; the pump that follows turns it into a quit.
    if (::poll(fds, 2, timeout) > 0 && (fds[1].revents & POLLIN)) {
        std::uint64_t count;
        (void)!::read(wake_fd_, &count, sizeof count);
    }
}

// Runs in the thread that gives SDL the event (a repaint request, a quit
// asked from outside, a sound card's arrival), with SDL's lock held.
int SDLCALL Host::wake_on_push(void* host, SDL_Event*) {
    const auto* h = static_cast<const Host*>(host);
    if (std::this_thread::get_id() != h->gui_thread_) {
        const std::uint64_t one = 1;
        (void)!::write(h->wake_fd_, &one, sizeof one);
    }
    return 0;
}

bool Host::anything_to_draw() const {
    if (woken_) return true;
    for (const auto& [_, w] : windows_)
        if (w->needs_frame || router_.has_pending(w->sdl_id)) return true;
    return false;
}

void Host::apply_commands() {
    auto commands = std::move(commands_);
    commands_.clear();
    for (auto& [id, cmd] : commands) {
        auto it = windows_.find(id);
        if (it == windows_.end()) continue;
        Window& w = *it->second;
        switch (cmd.kind) {
        case ViewportCommand::Kind::Focus: SDL_RaiseWindow(w.sdl); break;
        case ViewportCommand::Kind::Minimized:
            if (cmd.flag) SDL_MinimizeWindow(w.sdl);
            else SDL_RestoreWindow(w.sdl);
            break;
        case ViewportCommand::Kind::Title:
            if (cmd.text != w.title) {
                w.title = cmd.text;
                SDL_SetWindowTitle(w.sdl, w.title.c_str());
            }
            break;
        case ViewportCommand::Kind::OuterPosition: {
            int top = 0, left = 0;
            if (SDL_GetWindowBordersSize(w.sdl, &top, &left, nullptr, nullptr) != 0) top = left = 0;
            SDL_SetWindowPosition(w.sdl, static_cast<int>(std::lround(cmd.vec.x)) + left,
                                  static_cast<int>(std::lround(cmd.vec.y)) + top);
            break;
        }
        case ViewportCommand::Kind::InnerSize:
            SDL_SetWindowSize(w.sdl, std::max(1, static_cast<int>(std::lround(cmd.vec.x))),
                              std::max(1, static_cast<int>(std::lround(cmd.vec.y))));
            break;
        case ViewportCommand::Kind::Close:
            if (id == ROOT_VIEWPORT) quit_ = true;
            break;
        }
    }
}

void Host::run_pass() {
    woken_ = false;
    for (auto& [id, w] : windows_) w->seen = id == ROOT_VIEWPORT;
    Window& root = *windows_.at(ROOT_VIEWPORT);
    run_frame(root, [this](GuiContext& ctx) { app_->update(ctx); });
    const bool root_closing = root.info.close_requested;
    // A window its parent did not show in this frame closes.
    for (auto it = windows_.begin(); it != windows_.end();) {
        if (!it->second->seen) {
            sink_->scheduler.forget(it->first);
            destroy_window(*it->second);
            it = windows_.erase(it);
        } else {
            ++it;
        }
    }
    apply_commands();
    for (auto& url : urls_) gui::open_url(url);
    urls_.clear();
    if (root_closing) quit_ = true;
}

std::optional<std::string> Host::run(const std::string& app_name, AppCreator& create) {
    SDL_SetHint(SDL_HINT_VIDEO_X11_NET_WM_BYPASS_COMPOSITOR, "0");
    SDL_SetHint(SDL_HINT_APP_NAME, app_name.c_str());
    SDL_SetHint(SDL_HINT_QUIT_ON_LAST_WINDOW_CLOSE, "0");
    SDL_SetHint(SDL_HINT_MOUSE_FOCUS_CLICKTHROUGH, "1");
    if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0) return std::string(SDL_GetError());
    video_started_ = true;
    hang_up_.emplace();
    // Without a display SDL falls back to drawing off screen: nobody would
    // see the windows, so that is a failure unless asked for by name.
    const char* driver = SDL_GetCurrentVideoDriver();
    const char* asked = SDL_getenv("SDL_VIDEODRIVER");
    if (driver && (!asked || !*asked) && (std::string_view(driver) == "offscreen" || std::string_view(driver) == "dummy"))
        return std::string("no display available (DISPLAY and WAYLAND_DISPLAY are not set or cannot be opened)");

    if (options_.renderer == Renderer::GpuApi) {
        renderer_ = detail::make_vulkan_renderer();
    } else {
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_FLAGS, 0);
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 2);
        SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
        renderer_ = detail::make_opengl_renderer(options_.vsync);
        shared_atlas_ = IM_NEW(ImFontAtlas)();
        build_font_atlas(*shared_atlas_, options_.fonts, fonts_);
    }
    if (!renderer_) return std::string("no renderer for this platform");
    ViewportBuilder root_builder = options_.viewport;
    if (!root_builder.title) root_builder.title = app_name;
    std::unique_ptr<Window> root;
    std::optional<std::string> root_error;
    {
        SoftwareRasteriserThreads threads;
        root_error = create_window(ROOT_VIEWPORT, root_builder, true, root);
    }
    if (root_error) {
        renderer_.reset();
        return root_error;
    }
    display_fd_ = detail::display_connection_fd(root->sdl);
    if (display_fd_ >= 0 && wake_fd_ >= 0) {
        SDL_AddEventWatch(&Host::wake_on_push, this);
        watching_pushes_ = true;
    }
    detail::stop_raw_pointer_events(root->sdl);
    windows_.emplace(ROOT_VIEWPORT, std::move(root));

    {
        ImGuiContext* previous = ImGui::GetCurrentContext();
        ImGui::SetCurrentContext(windows_.at(ROOT_VIEWPORT)->imgui);
        CreationContext cc{*this};
        app_ = create(cc);
        ImGui::SetCurrentContext(previous);
    }
    if (!app_) return std::string("the application could not be created");

    bool started = false;
    while (!quit_) {
        if (!anything_to_draw()) {
            // The first wait ends start-up: every window it opened has drawn.
            if (!started) give_back_freed_memory();
            started = true;
            wait_for_work(sink_->scheduler.wait_time(clock_.now()));
        }
        SDL_Event e;
        while (SDL_PollEvent(&e)) handle_event(e);
        for (ViewportId id : sink_->scheduler.take_due(clock_.now())) {
            if (id == WAKE_ONLY) {
                woken_ = true;
                continue;
            }
            auto it = windows_.find(id);
            if (it != windows_.end()) it->second->needs_frame = true;
        }
        if (anything_to_draw()) run_pass();
    }
    return std::nullopt;
}

void Host::teardown() {
    if (watching_pushes_) SDL_DelEventWatch(&Host::wake_on_push, this);
    watching_pushes_ = false;
    app_.reset();
    if (renderer_) {
        // Floating windows first: the renderer's shared objects live in the main one.
        for (auto it = windows_.begin(); it != windows_.end();) {
            if (it->first != ROOT_VIEWPORT) {
                destroy_window(*it->second);
                it = windows_.erase(it);
            } else {
                ++it;
            }
        }
        if (auto it = windows_.find(ROOT_VIEWPORT); it != windows_.end()) {
            ImGuiContext* previous = ImGui::GetCurrentContext();
            ImGui::SetCurrentContext(it->second->imgui);
            if (it->second->gpu) renderer_->detach(*it->second->gpu);
            it->second->gpu.reset();
            ImGui::SetCurrentContext(previous);
        }
        renderer_->shutdown();
        for (auto& [_, w] : windows_) destroy_window(*w);
        windows_.clear();
        renderer_.reset();
    }
    if (shared_atlas_) IM_DELETE(shared_atlas_);
    shared_atlas_ = nullptr;
    for (auto& [_, c] : cursors_)
        if (c) SDL_FreeCursor(c);
    cursors_.clear();
    hang_up_.reset();
    // Only what the host started: SDL_Quit would also end the audio that a
    // stream's close still running on its own thread holds, and wait for
    // SDL's PulseAudio thread for ever.
    if (video_started_) SDL_QuitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS);
    video_started_ = false;
}

}  // namespace

std::optional<std::string> run_native(const std::string& app_name, NativeOptions options, AppCreator create) {
    Host host(system_clock(), std::move(options));
    return host.run(app_name, create);
}

}  // namespace platform::gui
