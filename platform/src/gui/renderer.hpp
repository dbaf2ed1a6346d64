#pragma once
// The drawing side of the host: one implementation per Renderer.
#include <SDL.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "imgui.h"
#include "platform/gui/context.hpp"
#include "platform/gui/fonts.hpp"

namespace platform::gui::detail {

// What a renderer keeps per native window.
struct GpuWindow {
    virtual ~GpuWindow() = default;
};

class RendererBackend {
public:
    virtual ~RendererBackend() = default;
    virtual SDL_WindowFlags window_flags() const = 0;
    // Called once, with the first window, before any frame.
    virtual std::optional<std::string> init(SDL_Window* first, ImFontAtlas* shared_atlas) = 0;
    // True when every ImGui context shares the one font atlas.
    virtual bool shares_atlas() const = 0;
    // With the window's ImGui context current.
    virtual std::optional<std::string> attach(SDL_Window* window, std::unique_ptr<GpuWindow>& gpu) = 0;
    virtual void new_frame(GpuWindow& gpu) = 0;
    // `whole`: the window's pixels on screen may be gone (shown, exposed,
    // resized); otherwise a renderer may redraw only what changed.
    virtual void render(SDL_Window* window, GpuWindow& gpu, ImDrawData* draw_data, bool whole) = 0;
    // With the window's ImGui context current.
    virtual void detach(GpuWindow& gpu) = 0;
    virtual void shutdown() = 0;

    virtual TextureHandle create_texture(int width, int height, std::span<const std::uint8_t> rgba,
                                         TextureFilter filter) = 0;
    virtual void update_texture(TextureHandle texture, int width, int height,
                                std::span<const std::uint8_t> rgba) = 0;
    // The id ImGui::Image takes in the window whose context is current.
    virtual ImTextureID texture_id(TextureHandle texture, GpuWindow& gpu) = 0;
};

std::unique_ptr<RendererBackend> make_opengl_renderer(bool vsync);
std::unique_ptr<RendererBackend> make_vulkan_renderer();

}  // namespace platform::gui::detail
