#include "renderer.hpp"

namespace platform::gui::detail {

std::unique_ptr<RendererBackend> make_vulkan_renderer(FontOptions, EmojiCache&) { return nullptr; }

}  // namespace platform::gui::detail
