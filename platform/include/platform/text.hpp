#pragma once
// Text rules shared by both programs: strict UTF-8, Unicode white space,
// ASCII case and the two decimal grammars of stored and typed numbers.
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>

namespace platform {

// Strict UTF-8: overlong forms, surrogates and code points above U+10FFFF
// are not UTF-8.
// Byte offset of the first sequence that is not UTF-8, or none.
std::optional<std::size_t> invalid_utf8_at(std::string_view bytes);
bool is_valid_utf8(std::string_view bytes);
// Each invalid sequence becomes one U+FFFD: a stray byte, or the longest
// start of a sequence that breaks off.
std::string replace_invalid_utf8(std::string_view bytes);
// One code point as UTF-8; a surrogate or a value above U+10FFFF as U+FFFD.
void append_utf8(std::string& out, char32_t code_point);

// Leading and trailing Unicode white space removed; a byte that is not
// UTF-8 is not white space.
std::string_view trim_unicode_space(std::string_view text);

// A-Z and a-z alike; every other byte compared as it is.
bool equals_ignoring_ascii_case(std::string_view a, std::string_view b);
// A-Z lowered; every other byte kept.
std::string ascii_lowercase(std::string_view text);

enum class LeadingPlus { Refused, Allowed };

// One or more ASCII digits (leading zeros allowed) whose value fits T,
// after a "+" when the caller allows it. No blanks, no "-".
template <std::unsigned_integral T>
std::optional<T> parse_unsigned_decimal(std::string_view text, LeadingPlus plus) {
    if (plus == LeadingPlus::Allowed && !text.empty() && text.front() == '+') text.remove_prefix(1);
    if (text.empty()) return std::nullopt;
    T value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        const T digit = static_cast<T>(c - '0');
        if (value > (std::numeric_limits<T>::max() - digit) / 10) return std::nullopt;
        value = static_cast<T>(value * 10 + digit);
    }
    return value;
}

// The whole text as a floating-point number: an optional "+" or "-", digits
// with at most one point (digits on one side of it at least), an optional
// exponent ("e" or "E", an optional sign, digits); or inf, infinity, nan in
// any letter case after the optional sign. No blanks anywhere. A value past
// the type's range rounds to infinity or to zero.
std::optional<double> parse_decimal_number(std::string_view text);
std::optional<float> parse_decimal_float(std::string_view text);

}  // namespace platform
