// OpenGL 3: the main window's GL context holds every GL object and draws
// every window. One ImGui context owns the GL renderer and the shared font
// texture (a renderer per context would delete the shared texture when a
// window closes).
#define GL_GLEXT_PROTOTYPES
#include <GL/gl.h>
#include <GL/glext.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <string_view>
#include <vector>

#include "imgui_impl_opengl3.h"
#include "platform/gui/damage.hpp"
#include "renderer.hpp"
#include "window_hints.hpp"

namespace platform::gui::detail {
namespace {

struct GlWindow final : GpuWindow {
    SDL_GLContext context = nullptr;  // the first window's
    // With a software renderer: the window drawn in a framebuffer of its
    // own, its pixels read back and shown through memory shared with the X
    // server, the context never leaving the first window.
    std::optional<ShmPresenter> shared;
    GLuint framebuffer = 0, colour = 0;
    int framebuffer_width = 0, framebuffer_height = 0;
    // Presents part of the back buffer and leaves it as it is, so that a
    // frame redraws and presents only the pixels it changes; the window's
    // last frame, to find them.
    std::optional<SubBufferPresenter> presenter;
    FrameRecord last;
    bool have_last = false;
    int shown_width = 0, shown_height = 0;  // the back buffer's size as last swapped
};

class OpenGlRenderer final : public RendererBackend {
public:
    explicit OpenGlRenderer(bool vsync) : vsync_(vsync) {}

    SDL_WindowFlags window_flags() const override { return SDL_WINDOW_OPENGL; }
    bool shares_atlas() const override { return true; }

    std::optional<std::string> init(SDL_Window* first, ImFontAtlas* shared_atlas) override {
        first_ = first;
        gl_ = SDL_GL_CreateContext(first);
        if (!gl_) return std::string("OpenGL context: ") + SDL_GetError();
        SDL_GL_MakeCurrent(first, gl_);
        SDL_GL_SetSwapInterval(vsync_ ? 1 : 0);
        const auto* renderer = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
        const std::string_view name = renderer ? renderer : "";
        software_ = name.find("llvmpipe") != name.npos || name.find("softpipe") != name.npos ||
                    name.find("Software Rasterizer") != name.npos;
        ImGuiContext* previous = ImGui::GetCurrentContext();
        owner_ = ImGui::CreateContext(shared_atlas);
        ImGui::SetCurrentContext(owner_);
        ImGui::GetIO().IniFilename = nullptr;
        const bool ok = ImGui_ImplOpenGL3_Init("#version 130");
        if (ok) {
            ImGui_ImplOpenGL3_NewFrame();  // creates the shaders and the font texture
            // The texture is never made again: the driver's copy is the only one kept.
            ImGui::GetIO().Fonts->ClearTexData();
        }
        ImGui::SetCurrentContext(previous);
        if (!ok) return std::string("OpenGL renderer could not start");
        return std::nullopt;
    }

    std::optional<std::string> attach(SDL_Window* window, std::unique_ptr<GpuWindow>& gpu) override {
        auto w = std::make_unique<GlWindow>();
        // One context for every window: a context of its own per window
        // saved an X round trip a frame when windows drew continuously, but
        // each holds about 6 MB of driver state and compiled shaders (Mesa's
        // software renderer), and windows now draw only when they change.
        w->context = gl_;
        // With the wait for the vertical blank a partial present would tear.
        if (software_ && !vsync_) {
            w->shared.emplace(window);
            if (!w->shared->available()) w->shared.reset();
        }
        if (!w->shared) draw_on_window(window, *w);
        gpu = std::move(w);
        return std::nullopt;
    }
    void new_frame(GpuWindow&) override {}

    void render(SDL_Window* window, GpuWindow& gpu, ImDrawData* dd, bool whole) override {
        auto& g = static_cast<GlWindow&>(gpu);
        if (g.shared) {
            if (render_shared(window, g, dd, whole)) return;
            // The server could not take the shared memory: the window's own buffers from now on.
            release_framebuffer(g);
            g.shared.reset();
            g.have_last = false;
            draw_on_window(window, g);
            whole = true;
        }
        SDL_GL_MakeCurrent(window, g.context);
        int w = 0, h = 0;
        SDL_GL_GetDrawableSize(window, &w, &h);
        if (!g.presenter || !g.presenter->available()) {
            draw_whole(dd, w, h);
            SDL_GL_SwapWindow(window);
            return;
        }
        if (w != g.shown_width || h != g.shown_height) {
            // The driver brings the back buffer to a new size at a swap only.
            draw_whole(dd, w, h);
            SDL_GL_SwapWindow(window);
            g.shown_width = w;
            g.shown_height = h;
            whole = true;
        }
        const std::vector<PixelRect> rects = rects_to_draw(g, *dd, w, h, whole);
        // The back buffer is never swapped: it holds the last picture whole,
        // a frame draws over only what changed, and nothing when nothing did.
        draw_rects(dd, w, h, rects, false);
        bool shown = true;
        for (const PixelRect& r : rects) shown = g.presenter->present(r.x0, h - r.y1, r.x1 - r.x0, r.y1 - r.y0) && shown;
        if (!shown) {
            // Swapped whole instead; the next frame redraws whole into the resized buffer.
            draw_whole(dd, w, h);
            SDL_GL_SwapWindow(window);
            g.have_last = false;
        }
    }

    void detach(GpuWindow& gpu) override {
        auto& w = static_cast<GlWindow&>(gpu);
        make_main_current();
        release_framebuffer(w);
        w.shared.reset();
        w.have_last = false;
        w.context = nullptr;
    }

    void shutdown() override {
        if (owner_) {
            ImGuiContext* previous = ImGui::GetCurrentContext();
            ImGui::SetCurrentContext(owner_);
            make_main_current();
            for (auto& [_, t] : textures_) glDeleteTextures(1, &t.name);
            textures_.clear();
            ImGui_ImplOpenGL3_Shutdown();
            ImGuiContext* owner = owner_;
            ImGui::DestroyContext(owner);
            owner_ = nullptr;
            ImGui::SetCurrentContext(previous == owner ? nullptr : previous);
        }
        if (gl_) SDL_GL_DeleteContext(gl_);
        gl_ = nullptr;
    }

    TextureHandle create_texture(int width, int height, std::span<const std::uint8_t> rgba,
                                 TextureFilter filter) override {
        make_main_current();
        GLuint name = 0;
        glGenTextures(1, &name);
        const GLint f = filter == TextureFilter::Linear ? GL_LINEAR : GL_NEAREST;
        glBindTexture(GL_TEXTURE_2D, name);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, f);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, f);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
        const TextureHandle handle = ++next_;
        textures_[handle] = {name, 0, 0, ++versions_};
        upload(textures_[handle], width, height, rgba);
        flush();
        return handle;
    }

    void update_texture(TextureHandle texture, int width, int height, std::span<const std::uint8_t> rgba) override {
        auto it = textures_.find(texture);
        make_main_current();
        if (it != textures_.end()) {
            upload(it->second, width, height, rgba);
            it->second.version = ++versions_;
        }
        flush();
    }

    ImTextureID texture_id(TextureHandle texture, GpuWindow&) override {
        auto it = textures_.find(texture);
        if (it == textures_.end()) return nullptr;
        return reinterpret_cast<ImTextureID>(static_cast<std::uintptr_t>(it->second.name));
    }

private:
    struct Texture {
        GLuint name = 0;
        int width = 0;
        int height = 0;
        // Never the same twice, even for a texture made again under a freed name.
        std::uint64_t version = 0;
        bool opaque = false;  // no texel less than fully opaque
    };

    // A switch of the context to another window costs the software
    // renderer that window's buffers: made only when needed.
    void make_main_current() const {
        if (SDL_GL_GetCurrentContext() != gl_ || SDL_GL_GetCurrentWindow() != first_) SDL_GL_MakeCurrent(first_, gl_);
    }

    // Drawn in the window's back buffer and presented from there.
    void draw_on_window(SDL_Window* window, GlWindow& w) const {
        // GLX keeps the swap interval per drawable: each window needs its own.
        SDL_GL_MakeCurrent(window, w.context);
        SDL_GL_SetSwapInterval(vsync_ ? 1 : 0);
        if (!vsync_ && partial_allowed()) w.presenter.emplace(window);
    }

    void release_framebuffer(GlWindow& w) const {
        if (w.framebuffer) glDeleteFramebuffers(1, &w.framebuffer);
        if (w.colour) glDeleteRenderbuffers(1, &w.colour);
        w.framebuffer = w.colour = 0;
        w.framebuffer_width = w.framebuffer_height = 0;
    }

    // False when the shared memory could not be had or shown.
    bool render_shared(SDL_Window* window, GlWindow& g, ImDrawData* dd, bool whole) {
        make_main_current();
        int w = 0, h = 0;
        SDL_GL_GetDrawableSize(window, &w, &h);
        std::uint8_t* shown = g.shared->pixels(w, h);
        if (!shown) return false;
        if (w != g.framebuffer_width || h != g.framebuffer_height) {
            release_framebuffer(g);
            glGenFramebuffers(1, &g.framebuffer);
            glGenRenderbuffers(1, &g.colour);
            glBindRenderbuffer(GL_RENDERBUFFER, g.colour);
            glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, w, h);
            glBindFramebuffer(GL_FRAMEBUFFER, g.framebuffer);
            glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, g.colour);
            const bool complete = glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
            glBindFramebuffer(GL_FRAMEBUFFER, 0);
            if (!complete) return false;
            g.framebuffer_width = w;
            g.framebuffer_height = h;
            whole = true;
        }
        const std::vector<PixelRect> rects = rects_to_draw(g, *dd, w, h, whole);
        if (rects.empty()) return true;
        glBindFramebuffer(GL_FRAMEBUFFER, g.framebuffer);
        // Only the rectangles are read back: the rest of the framebuffer may go.
        draw_rects(dd, w, h, rects, true);
        // GL's rows go up from the bottom, the window's down from the top.
        glPixelStorei(GL_PACK_ALIGNMENT, 4);
        const int stride = g.shared->stride();
        for (const PixelRect& r : rects) {
            const int rw = r.x1 - r.x0, rh = r.y1 - r.y0;
            readback_.resize(static_cast<std::size_t>(rw) * rh * 4);
            glReadPixels(r.x0, h - r.y1, rw, rh, GL_BGRA, GL_UNSIGNED_BYTE, readback_.data());
            for (int row = 0; row < rh; ++row)
                std::memcpy(shown + static_cast<std::size_t>(r.y0 + row) * stride + static_cast<std::size_t>(r.x0) * 4,
                            readback_.data() + static_cast<std::size_t>(rh - 1 - row) * rw * 4,
                            static_cast<std::size_t>(rw) * 4);
        }
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        // Refused (the window going away): the next frame draws it whole.
        if (!g.shared->present(rects)) g.have_last = false;
        return true;
    }

    // What this frame must draw of the window, against its last frame: the
    // whole of it when asked or when there is nothing to compare with.
    std::vector<PixelRect> rects_to_draw(GlWindow& g, const ImDrawData& dd, int w, int h, bool whole) const {
        FrameRecord now = record_frame(dd, w, h, [this](ImTextureID id) { return version_of(id); });
        std::vector<PixelRect> rects;
        if (whole || !g.have_last || !partial_allowed()) rects.push_back(PixelRect{0, 0, w, h});
        else rects = changed_rects(g.last, now);
        g.last = std::move(now);
        g.have_last = true;
        return rects;
    }

    std::uint64_t version_of(ImTextureID id) const {
        const auto name = static_cast<GLuint>(reinterpret_cast<std::uintptr_t>(id));
        for (const auto& [_, t] : textures_)
            if (t.name == name) return t.version;
        return 0;
    }

    // STATION_FULL_REDRAW=1 draws and presents every frame whole, on the
    // same road otherwise: what a partial frame must look like, to compare.
    static bool partial_allowed() {
        const char* v = SDL_getenv("STATION_FULL_REDRAW");
        return !(v && *v && *v != '0');
    }

    // Draws each of `rects` in one pass of the GL backend (one upload of the
    // vertices, one setting of the state). Where a rectangle meets the
    // pixels an opaque image covers, those are drawn from the image on: the
    // window's background and all else under it would be painted over, and
    // the software rasteriser spends on each pixel of each layer.
    void draw_rects(ImDrawData* dd, int w, int h, const std::vector<PixelRect>& rects, bool clear_all) {
        const bool partial = partial_allowed();
        const auto opaque = [this](ImTextureID id) { return opaque_texture(id); };
        const std::optional<OpaqueCover> cover = partial ? largest_opaque_cover(*dd, w, h, opaque) : std::nullopt;
        // Pieces that do not overlap, so that each pixel is drawn once.
        pieces_.clear();
        std::vector<PixelRect> left;
        for (std::size_t i = 0; i < rects.size(); ++i) {
            left.assign(1, rects[i]);
            for (std::size_t j = 0; j < i; ++j) {
                std::vector<PixelRect> next;
                for (const PixelRect& l : left)
                    for (const PixelRect& p : rect_minus(l, rects[j])) next.push_back(p);
                left = std::move(next);
            }
            for (const PixelRect& r : left) {
                if (!cover) {
                    pieces_.push_back({r, std::nullopt});
                    continue;
                }
                const PixelRect& c = cover->cover;
                const PixelRect in{std::max(r.x0, c.x0), std::max(r.y0, c.y0), std::min(r.x1, c.x1), std::min(r.y1, c.y1)};
                for (const PixelRect& p : rect_minus(r, c)) pieces_.push_back({p, std::nullopt});
                if (!in.empty()) pieces_.push_back({in, cover});
            }
        }
        draw(dd, w, h, pieces_, partial, clear_all);
    }

    // The whole buffer, as ImGui's own renderer would draw it.
    void draw_whole(ImDrawData* dd, int w, int h) {
        pieces_.assign(1, Piece{PixelRect{0, 0, w, h}, std::nullopt});
        draw(dd, w, h, pieces_, false, true);
    }

    // Clears and draws `dd` within each piece only (framebuffer pixels,
    // top-left origin), from the piece's opaque image on when it has one; an
    // opaque image goes without blending when `plain_images` (its texels
    // replace what is there, as blending them would). `clear_all` clears
    // the pixels outside the pieces too, for a buffer whose other pixels are
    // not shown again.
    struct Piece {
        PixelRect r;
        std::optional<OpaqueCover> from;
    };
    void draw(ImDrawData* dd, int w, int h, const std::vector<Piece>& pieces, bool plain_images, bool clear_all) {
        if (pieces.empty()) return;
        glViewport(0, 0, w, h);
        glClearColor(0.06f, 0.06f, 0.08f, 1.0f);
        // A clear of the whole buffer is the rasteriser's fast one; a
        // scissored clear costs it as much as drawing the pixels.
        if (clear_all) {
            glClear(GL_COLOR_BUFFER_BIT);
        } else {
            glEnable(GL_SCISSOR_TEST);
            for (const Piece& p : pieces) {
                glScissor(p.r.x0, h - p.r.y1, p.r.x1 - p.r.x0, p.r.y1 - p.r.y0);
                glClear(GL_COLOR_BUFFER_BIT);
            }
            glDisable(GL_SCISSOR_TEST);
        }
        const ImVec2 pos = dd->DisplayPos, scale = dd->FramebufferScale;
        const auto opaque = [this](ImTextureID id) { return opaque_texture(id); };
        // Each command once per piece, its clip rect narrowed to the piece,
        // with only the triangles that may touch it: the software
        // rasteriser spends as much on a triangle the scissor throws away as
        // on a small one it draws. The draw lists are this frame's own and
        // are put back as they were.
        while (kept_.size() < static_cast<std::size_t>(dd->CmdListsCount)) {
            kept_.push_back(std::make_unique<ImVector<ImDrawIdx>>());
            kept_cmds_.push_back(std::make_unique<ImVector<ImDrawCmd>>());
        }
        for (int n = 0; n < dd->CmdListsCount; ++n) {
            ImDrawList& list = *dd->CmdLists[n];
            ImVector<ImDrawIdx>& kept = *kept_[static_cast<std::size_t>(n)];
            ImVector<ImDrawCmd>& cmds = *kept_cmds_[static_cast<std::size_t>(n)];
            kept.resize(0);
            cmds.resize(0);
            for (const Piece& p : pieces) {
                const PixelRect& r = p.r;
                const ImVec4 cut{pos.x + r.x0 / scale.x, pos.y + r.y0 / scale.y, pos.x + r.x1 / scale.x,
                                 pos.y + r.y1 / scale.y};
                for (int i = 0; i < list.CmdBuffer.Size; ++i) {
                    ImDrawCmd cmd = list.CmdBuffer[i];
                    if (cmd.UserCallback) {
                        if (&p == &pieces.front()) cmds.push_back(cmd);
                        continue;
                    }
                    if (p.from && (n < p.from->list || (n == p.from->list && i < p.from->cmd))) continue;
                    ImVec4& c = cmd.ClipRect;
                    c = {std::max(c.x, cut.x), std::max(c.y, cut.y), std::min(c.z, cut.z), std::min(c.w, cut.w)};
                    if (!(c.z > c.x && c.w > c.y)) continue;
                    const auto offset = static_cast<unsigned>(kept.Size);
                    append_triangles_touching(list, list.CmdBuffer[i], c, kept);
                    cmd.IdxOffset = offset;
                    cmd.ElemCount = static_cast<unsigned>(kept.Size) - offset;
                    if (cmd.ElemCount == 0) continue;
                    const bool plain = plain_images && opaque_quad(list, list.CmdBuffer[i], opaque);
                    if (plain) cmds.push_back(callback_cmd(cmd, disable_blending));
                    cmds.push_back(cmd);
                    if (plain) cmds.push_back(callback_cmd(cmd, ImDrawCallback_ResetRenderState));
                }
            }
            list.IdxBuffer.swap(kept);
            list.CmdBuffer.swap(cmds);
        }
        ImGuiContext* previous = ImGui::GetCurrentContext();
        ImGui::SetCurrentContext(owner_);
        ImGui_ImplOpenGL3_RenderDrawData(dd);
        ImGui::SetCurrentContext(previous);
        for (int n = 0; n < dd->CmdListsCount; ++n) {
            ImDrawList& list = *dd->CmdLists[n];
            list.IdxBuffer.swap(*kept_[static_cast<std::size_t>(n)]);
            list.CmdBuffer.swap(*kept_cmds_[static_cast<std::size_t>(n)]);
        }
    }

    static void disable_blending(const ImDrawList*, const ImDrawCmd*) { glDisable(GL_BLEND); }
    static ImDrawCmd callback_cmd(const ImDrawCmd& like, ImDrawCallback fn) {
        ImDrawCmd c = like;
        c.UserCallback = fn;
        c.ElemCount = 0;
        return c;
    }

    bool opaque_texture(ImTextureID id) const {
        const auto name = static_cast<GLuint>(reinterpret_cast<std::uintptr_t>(id));
        for (const auto& [_, t] : textures_)
            if (t.name == name) return t.opaque;
        return false;
    }

    static void upload(Texture& t, int width, int height, std::span<const std::uint8_t> rgba) {
        if (width <= 0 || height <= 0 || rgba.size() < static_cast<std::size_t>(width) * height * 4) return;
        glBindTexture(GL_TEXTURE_2D, t.name);
        glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        t.opaque = all_opaque(rgba.first(static_cast<std::size_t>(width) * height * 4));
        // Same size (the waterfall's every row): replace the pixels in place.
        if (width == t.width && height == t.height) {
            glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
            return;
        }
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
        t.width = width;
        t.height = height;
    }
    static bool all_opaque(std::span<const std::uint8_t> rgba) {
        std::uint8_t all = 0xFF;
        for (std::size_t i = 3; i < rgba.size(); i += 4) all &= rgba[i];
        return all == 0xFF;
    }
    // The windows' contexts see the new pixels once this one has flushed.
    static void flush() { glFlush(); }

    bool vsync_;
    bool software_ = false;
    // Held apart: ImVector's copy, which a growing vector would make, is not for empty ones.
    std::vector<std::unique_ptr<ImVector<ImDrawIdx>>> kept_;
    std::vector<std::unique_ptr<ImVector<ImDrawCmd>>> kept_cmds_;
    std::vector<Piece> pieces_;
    std::vector<std::uint8_t> readback_;
    SDL_Window* first_ = nullptr;  // the main window, open until shutdown
    SDL_GLContext gl_ = nullptr;
    ImGuiContext* owner_ = nullptr;
    std::map<TextureHandle, Texture> textures_;
    TextureHandle next_ = 0;
    std::uint64_t versions_ = 0;
};

}  // namespace

std::unique_ptr<RendererBackend> make_opengl_renderer(bool vsync) {
    return std::make_unique<OpenGlRenderer>(vsync);
}

}  // namespace platform::gui::detail
