/*
 * Prepares UTF-8 text for drawing by dropping the variation selectors U+FE0E and U+FE0F, the
 * zero-width joiner and the soft hyphen. The code point list is built from that same filtered
 * text, in order and with repeats kept.
 */
#include "platform/gui/text.hpp"

#include "platform/text.hpp"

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
        // U+00AD: C2 AD
        if (i + 2 <= s.size() && static_cast<unsigned char>(s[i]) == 0xC2 &&
            static_cast<unsigned char>(s[i + 1]) == 0xAD) {
            i += 2;
            continue;
        }
        out.push_back(s[i]);
        ++i;
    }
    return out;
}

std::vector<char32_t> drawn_code_points(std::string_view utf8) {
    // Invalid bytes are replaced before decoding because the loop below trusts each lead byte for
    // the length and reads the continuation bytes unchecked.
    const std::string shown = replace_invalid_utf8(display_text(utf8));
    std::vector<char32_t> out;
    for (std::size_t i = 0; i < shown.size();) {
        const auto b = static_cast<unsigned char>(shown[i]);
        const std::size_t len = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
        // The mask keeps the lead byte's payload: for E2 82 AC, len 3 gives 0x0F, so cp goes 0x2,
        // 0x82, 0x20AC.
        char32_t cp = len == 1 ? b : b & (0x7Fu >> len);
        for (std::size_t k = 1; k < len; ++k) cp = (cp << 6) | (static_cast<unsigned char>(shown[i + k]) & 0x3Fu);
        out.push_back(cp);
        i += len;
    }
    return out;
}

}  // namespace platform::gui
