#pragma once
#include <string>
#include <string_view>
#include <vector>

namespace platform::gui {

// The text as drawn: variation selectors (U+FE0E, U+FE0F), the zero-width
// joiner (U+200D) and soft hyphens (U+00AD, drawn only where a line breaks)
// dropped, every other byte kept. Stored texts keep them.
std::string display_text(std::string_view utf8);

// The code points of the text as drawn, in order; a byte that starts no
// valid sequence stands for U+FFFD, as the toolkit draws it.
std::vector<char32_t> drawn_code_points(std::string_view utf8);

}  // namespace platform::gui
