#include "platform/gui/text.hpp"

namespace platform::gui {

std::string display_text(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size();) {
        if (i + 3 <= s.size()) {
            auto b0 = static_cast<unsigned char>(s[i]);
            auto b1 = static_cast<unsigned char>(s[i + 1]);
            auto b2 = static_cast<unsigned char>(s[i + 2]);
            // U+FE0E, U+FE0F: EF B8 8E / EF B8 8F; U+200D: E2 80 8D
            if ((b0 == 0xEF && b1 == 0xB8 && (b2 == 0x8E || b2 == 0x8F)) ||
                (b0 == 0xE2 && b1 == 0x80 && b2 == 0x8D)) {
                i += 3;
                continue;
            }
        }
        out.push_back(s[i]);
        ++i;
    }
    return out;
}

}  // namespace platform::gui
