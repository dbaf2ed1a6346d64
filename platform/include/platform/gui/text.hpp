#pragma once
#include <string>
#include <string_view>

namespace platform::gui {

// The text as drawn: variation selectors (U+FE0E, U+FE0F) and the zero-width
// joiner (U+200D) dropped, every other byte kept. Stored texts keep them.
std::string display_text(std::string_view utf8);

}  // namespace platform::gui
