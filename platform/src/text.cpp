/*
 * Checks and repairs UTF-8, trims Unicode white space, and parses decimal numbers without regard
 * to the current locale. The UTF-8 loops share one decoder, sequence_at, whose length is at least
 * one byte even for bad input, so they keep moving. Number parsing checks the grammar first,
 * converts with from_chars, and turns to the C library only for values out of range. The view
 * returned by trimming points into the caller's text.
 */
#include "platform/text.hpp"

#include <charconv>
#include <clocale>
#include <cstdlib>
#include <locale.h>

namespace platform {

namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

struct Sequence {
    char32_t code;
    std::size_t length;  // for an invalid one: the bytes it replaces
    bool valid;
};

unsigned char byte_at(std::string_view s, std::size_t i) { return static_cast<unsigned char>(s[i]); }

// Decodes the sequence starting at i, which must be below s.size(). For E2 82 AC, code is 2 from
// the lead byte, 0x82 after the second byte and 0x20AC after the third.
Sequence sequence_at(std::string_view s, std::size_t i) {
    const unsigned char lead = byte_at(s, i);
    if (lead < 0x80) return {lead, 1, true};
    // The allowed range of the second byte rules out overlong forms,
    // surrogates and everything above U+10FFFF.
    int need = 0;
    unsigned char lo = 0x80;
    unsigned char hi = 0xBF;
    char32_t code = 0;
    // C0 and C1 could only begin overlong forms and F5 upward would pass U+10FFFF; like stray
    // continuation bytes, they end in the one-byte invalid result.
    if (lead >= 0xC2 && lead <= 0xDF) {
        need = 1, code = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        need = 2, code = lead & 0x0F;
        if (lead == 0xE0) lo = 0xA0;
        if (lead == 0xED) hi = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        need = 3, code = lead & 0x07;
        if (lead == 0xF0) lo = 0x90;
        if (lead == 0xF4) hi = 0x8F;
    } else {
        return {0xFFFD, 1, false};
    }
    std::size_t j = i + 1;
    // The narrowed lo and hi hold for the second byte only; the loop step puts back the full 80 to
    // BF range.
    for (int k = 0; k < need; ++k, ++j, lo = 0x80, hi = 0xBF) {
        // The offending byte is not counted, so it is read afresh: F0 9F 98 41 gives an invalid
        // length of 3, and 41 is then decoded as a letter.
        if (j >= s.size() || byte_at(s, j) < lo || byte_at(s, j) > hi) return {0xFFFD, j - i, false};
        code = (code << 6) | (byte_at(s, j) & 0x3F);
    }
    return {code, j - i, true};
}

bool is_unicode_space(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
           c == 0x3000;
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Digits with an optional point and fraction, or a point and fraction; then
// an optional exponent. The sign is already removed.
bool is_decimal_body(std::string_view s) {
    std::size_t i = 0, int_digits = 0, frac_digits = 0;
    while (i < s.size() && is_digit(s[i])) ++i, ++int_digits;
    if (i < s.size() && s[i] == '.') {
        ++i;
        while (i < s.size() && is_digit(s[i])) ++i, ++frac_digits;
    }
    // Refuses an empty body and a lone point, while "5." and ".5" pass.
    if (int_digits + frac_digits == 0) return false;
    if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
        ++i;
        if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
        std::size_t exp_digits = 0;
        while (i < s.size() && is_digit(s[i])) ++i, ++exp_digits;
        if (exp_digits == 0) return false;
    }
    return i == s.size();
}

template <class T>
std::optional<T> parse_decimal(std::string_view text) {
    std::string_view body = text;
    bool negative = false;
    // from_chars takes no leading plus, so the sign is removed here. Only one goes: "+-1" leaves
    // "-1", which is_decimal_body refuses.
    if (!body.empty() && (body.front() == '+' || body.front() == '-')) {
        negative = body.front() == '-';
        body.remove_prefix(1);
    }
    if (equals_ignoring_ascii_case(body, "inf") || equals_ignoring_ascii_case(body, "infinity"))
        return negative ? -std::numeric_limits<T>::infinity() : std::numeric_limits<T>::infinity();
    if (equals_ignoring_ascii_case(body, "nan")) return std::numeric_limits<T>::quiet_NaN();
    // from_chars has a grammar of its own (hex floats, "nan(...)"): the plain
    // decimal form is checked first.
    if (!is_decimal_body(body)) return std::nullopt;
    T value{};
    const auto res = std::from_chars(body.data(), body.data() + body.size(), value, std::chars_format::general);
    if (res.ec == std::errc::result_out_of_range) {
        // from_chars leaves the value alone past the range; the C library
        // rounds to infinity or toward zero as a parser should.
        static const locale_t c_locale = newlocale(LC_ALL_MASK, "C", locale_t{});
        // strtod_l and strtof_l need a terminating NUL, which a view does not promise. As double,
        // 1e400 becomes infinity and 1e-400 becomes zero.
        const std::string copy(body);
        if constexpr (std::is_same_v<T, float>)
            value = c_locale ? strtof_l(copy.c_str(), nullptr, c_locale) : 0.0f;
        else
            value = c_locale ? strtod_l(copy.c_str(), nullptr, c_locale) : 0.0;
    } else if (res.ec != std::errc{} || res.ptr != body.data() + body.size()) {
        return std::nullopt;
    }
    // Negating at the end lets "-0" come out as negative zero.
    return negative ? -value : value;
}

}  // namespace

std::optional<std::size_t> invalid_utf8_at(std::string_view bytes) {
    for (std::size_t i = 0; i < bytes.size();) {
        const Sequence s = sequence_at(bytes, i);
        if (!s.valid) return i;
        i += s.length;
    }
    return std::nullopt;
}

bool is_valid_utf8(std::string_view bytes) { return !invalid_utf8_at(bytes); }

// Each invalid sequence becomes one U+FFFD, three bytes long, so the result can outgrow the
// reserved size when single bad bytes are replaced.
std::string replace_invalid_utf8(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    for (std::size_t i = 0; i < bytes.size();) {
        const Sequence s = sequence_at(bytes, i);
        if (s.valid)
            out.append(bytes.substr(i, s.length));
        else
            out.append(kReplacement);
        i += s.length;
    }
    return out;
}

// Surrogates and values past U+10FFFF have no UTF-8 form and are written as U+FFFD. U+00E9 gives
// C3 A9: 0xE9 >> 6 is 3, and the low six bits are 0x29.
void append_utf8(std::string& out, char32_t c) {
    if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) c = 0xFFFD;
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

std::string_view trim_unicode_space(std::string_view text) {
    std::size_t begin = 0;
    while (begin < text.size()) {
        const Sequence s = sequence_at(text, begin);
        if (!s.valid || !is_unicode_space(s.code)) break;
        begin += s.length;
    }
    std::size_t end = text.size();
    while (end > begin) {
        // Back to the lead byte of the last character (at most three
        // continuation bytes before it).
        std::size_t start = end - 1;
        while (start > begin && end - start < 4 && (byte_at(text, start) & 0xC0) == 0x80) --start;
        const Sequence s = sequence_at(text, start);
        // The length check stops at a space followed by stray continuation bytes: for 20 80, start
        // lands on 20, whose length of 1 does not reach end, so nothing is cut.
        if (!s.valid || start + s.length != end || !is_unicode_space(s.code)) break;
        end = start;
    }
    return text.substr(begin, end - begin);
}

// Bytes outside A to Z must match exactly, so accented letters in different case are unequal.
bool equals_ignoring_ascii_case(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    for (std::size_t i = 0; i < a.size(); ++i)
        if (lower(a[i]) != lower(b[i])) return false;
    return true;
}

std::string ascii_lowercase(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

std::optional<double> parse_decimal_number(std::string_view text) { return parse_decimal<double>(text); }
std::optional<float> parse_decimal_float(std::string_view text) { return parse_decimal<float>(text); }

}  // namespace platform
