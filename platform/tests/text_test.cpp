/*
 * Checks UTF-8 handling, trimming, ASCII case and number parsing with tables of inputs and
 * expected results. Each test runs its rows through the functions under test, and a failed
 * expectation does not end the loop, so one run shows all the rows that are wrong. Where two
 * functions answer related questions, the same row checks both.
 */
#include "platform/text.hpp"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using namespace platform;

// The UTF-8 bytes of U+FFFD, the character that stands in for what cannot be decoded.
const std::string FFFD = "\xEF\xBF\xBD";

TEST(Utf8, FirstInvalidSequence) {
    // `at` is the byte offset where the bad sequence starts, not where it turns out to be bad:
    // "x\xF0\x9F\x98" breaks off at its end but gives 1, and "\xC3\xA9\xC3" gives 2, past the two
    // bytes of a whole character.
    const struct {
        std::string bytes;
        std::optional<std::size_t> at;
    } cases[] = {
        {"", std::nullopt},
        {"Mise à jour ✈ 😀", std::nullopt},
        {"\xF4\x8F\xBF\xBF", std::nullopt},        // U+10FFFF
        {"\xEF\xBF\xBD", std::nullopt},            // U+FFFD itself
        {"fr\xE9", 2},                             // Latin-1
        {"\xFF\xFE bad", 0},
        {"ab\x80", 2},                             // stray continuation byte
        {"\xC3", 0},                               // cut short
        {"x\xF0\x9F\x98", 1},
        {"\xC0\xAF", 0},                           // overlong "/"
        {"\xC1\xBF", 0},
        {"\xE0\x80\xAF", 0},
        {"\xF0\x80\x80\xAF", 0},
        {"\xED\xA0\x80", 0},                       // high surrogate
        {"a\xED\xBF\xBF", 1},                      // low surrogate
        {"\xF4\x90\x80\x80", 0},                   // above U+10FFFF
        {"\xF5\x80\x80\x80", 0},
        {"\xC3\xA9\xC3", 2},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(invalid_utf8_at(c.bytes), c.at) << c.bytes;
        EXPECT_EQ(is_valid_utf8(c.bytes), !c.at) << c.bytes;
    }
}

TEST(Utf8, InvalidSequencesReplaced) {
    // The longest piece that could still begin a valid character becomes one U+FFFD, so the
    // cut-short E2 82 gives one. In ED A0 80 the A0 may not follow ED, so none of the bytes join
    // and there are three. Literals such as "\xFF" "b" are split because a hex escape would
    // otherwise swallow the b.
    const struct {
        std::string in;
        std::string out;
    } cases[] = {
        {"plain", "plain"},
        {"Mise à jour ✈ 😀", "Mise à jour ✈ 😀"},
        {"a\xFF" "b", "a" + FFFD + "b"},
        {"\xC3", FFFD},
        {"\xE2\x82" "x", FFFD + "x"},
        {"\xC0\xAF", FFFD + FFFD},
        {"\xED\xA0\x80", FFFD + FFFD + FFFD},
        {"\xF4\x90\x80\x80", FFFD + FFFD + FFFD + FFFD},
        {"\xF0\x9F\x98", FFFD},
        {"\xF0\x9F\x98" "\xC3\xA9", FFFD + "é"},
    };
    for (const auto& c : cases) EXPECT_EQ(replace_invalid_utf8(c.in), c.out) << c.in;
}

TEST(Utf8, CodePointsWritten) {
    // The rows sit on the edges of each length: 0x7F is the last code of one byte, 0x7FF of two,
    // 0xFFFF of three and 0x10FFFF of four. Surrogates and anything higher are written as U+FFFD.
    const struct {
        char32_t code;
        std::string bytes;
    } cases[] = {
        {U'A', "A"},          {0x7F, "\x7F"},       {0xE9, "é"},          {0x7FF, "\xDF\xBF"},
        {0x20AC, "€"},        {0xFFFF, "\xEF\xBF\xBF"}, {0x1F7E2, "🟢"},  {0x10FFFF, "\xF4\x8F\xBF\xBF"},
        {0xD800, FFFD},       {0xDFFF, FFFD},       {0x110000, FFFD},
    };
    for (const auto& c : cases) {
        // The ">" already there shows that the function appends and does not overwrite.
        std::string out = ">";
        append_utf8(out, c.code);
        EXPECT_EQ(out, ">" + c.bytes) << static_cast<std::uint32_t>(c.code);
    }
}

TEST(UnicodeSpace, Trimmed) {
    // Only the ends are trimmed, and by whole characters: the U+2009 between é and x stays. E2 80
    // begins several Unicode spaces, U+2003 among them, but without its third byte it is none and
    // has to survive.
    const struct {
        std::string text;
        std::string trimmed;
    } cases[] = {
        {"", ""},
        {" \t\r\n\f\v", ""},
        {"\u00A0 Radio\u3000", "Radio"},
        {"\u2003é\u2009x\u202F", "é\u2009x"},
        {"École", "École"},
        {"a\u200B", "a\u200B"},                    // the zero-width space is no white space
        {"\u0085COM10\u2028", "COM10"},
        {" 10.0.0.0/8\r\n", "10.0.0.0/8"},
        {"\xC0\xA0x\xC0\xA0", "\xC0\xA0x\xC0\xA0"},  // an overlong space is no space
        {" \xE2\x80 ", "\xE2\x80"},                // a cut-short sequence stays
        {"\xFF ", "\xFF"},
    };
    for (const auto& c : cases) EXPECT_EQ(trim_unicode_space(c.text), c.trimmed) << c.text;
}

TEST(AsciiCase, ComparedAndLowered) {
    // '[' and '{', like '@' and '`', differ by 0x20 just as 'A' and 'a' do, so a comparison that
    // merely ignored that bit would wrongly call them equal. É and é differ because only ASCII
    // letters fold.
    const struct {
        std::string_view a, b;
        bool equal;
    } cases[] = {
        {"inf", "inf", true},   {"INFINITY", "infinity", true}, {"NaN", "nan", true}, {"nan", "NAN", true},
        {"nan", "na", false},   {"", "", true},                 {"É", "é", false},    {"[", "{", false},
        {"@", "`", false},
    };
    for (const auto& c : cases) EXPECT_EQ(equals_ignoring_ascii_case(c.a, c.b), c.equal) << c.a << " " << c.b;
    EXPECT_EQ(ascii_lowercase("USB Audio CODEC ÉÀ [2]"), "usb audio codec ÉÀ [2]");
}

TEST(DecimalDigits, UnsignedValues) {
    using U64 = std::optional<std::uint64_t>;
    const U64 no;
    // One column for each width, with `no` for a refusal. A value too large is refused and not
    // wrapped: "256" gives nothing in 8 bits, where wrapping would give 0, and 256 from 16 bits
    // on.
    const struct {
        const char* text;
        U64 u8, u16, u32, u64;
    } cases[] = {
        {"0", 0, 0, 0, 0},
        {"007", 7, 7, 7, 7},
        {"+9600", no, 9600, 9600, 9600},
        {"255", 255, 255, 255, 255},
        {"256", no, 256, 256, 256},
        {"65536", no, no, 65536, 65536},
        {"4294967295", no, no, 4294967295u, 4294967295u},
        {"4294967296", no, no, no, 4294967296ull},
        {"18446744073709551615", no, no, no, 18446744073709551615ull},
        {"18446744073709551616", no, no, no, no},
        {"99999999999999999999999", no, no, no, no},
        {"-9600", no, no, no, no},
        {"++1", no, no, no, no},
        {" 12", no, no, no, no},
        {"12 ", no, no, no, no},
        {"+", no, no, no, no},
        {"", no, no, no, no},
        {"1a", no, no, no, no},
        {"1.5", no, no, no, no},
    };
    // Brings the results of all four widths to one type, so that they compare with the table and
    // an 8-bit value prints as a number, not as a character.
    auto widen = [](auto v) { return v ? U64(*v) : std::nullopt; };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const auto plus = LeadingPlus::Allowed;
        EXPECT_EQ(widen(parse_unsigned_decimal<std::uint8_t>(c.text, plus)), c.u8);
        EXPECT_EQ(widen(parse_unsigned_decimal<std::uint16_t>(c.text, plus)), c.u16);
        EXPECT_EQ(widen(parse_unsigned_decimal<std::uint32_t>(c.text, plus)), c.u32);
        EXPECT_EQ(widen(parse_unsigned_decimal<std::uint64_t>(c.text, plus)), c.u64);
        // Without the "+", only texts of digits alone give the same value.
        const bool signed_text = c.text[0] == '+';
        // "+9600" must now be refused although it parsed above; for the other rows the leading
        // plus makes no difference.
        EXPECT_EQ(widen(parse_unsigned_decimal<std::uint64_t>(c.text, LeadingPlus::Refused)), signed_text ? no : c.u64);
    }
}

TEST(DecimalNumber, Grammar) {
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::nan("");
    // Only the grammar refuses a text, never the size: 1e60 fits a double but is beyond a float,
    // which becomes infinity, and 1e-60 becomes 0 there. Digits are needed on at least one side of
    // the point and after an "e", so "5." and "-.5" pass while "." and "1e+" do not. "0x10" and
    // "nan(1)", which strtod would take, are refused.
    const struct {
        const char* text;
        std::optional<double> as_double;
        std::optional<float> as_float;  // NaN stands for "parses as NaN"
    } cases[] = {
        {"9650", 9650.0, 9650.0f},
        {"25", 25.0, 25.0f},
        {"+1.5", 1.5, 1.5f},
        {"-1.5", -1.5, -1.5f},
        {"-.5", -0.5, -0.5f},
        {"+.5", 0.5, 0.5f},
        {"5.", 5.0, 5.0f},
        {"1e3", 1000.0, 1000.0f},
        {"1E+3", 1000.0, 1000.0f},
        {"2.5e-1", 0.25, 0.25f},
        {"2.5E-1", 0.25, 0.25f},
        {"1e60", 1e60, INFINITY},
        {"-1e60", -1e60, -INFINITY},
        {"1e-60", 1e-60, 0.0f},
        {"1e400", inf, INFINITY},
        {"1e-400", 0.0, 0.0f},
        {"inf", inf, INFINITY},
        {"-Infinity", -inf, -INFINITY},
        {"NaN", nan, NAN},
        {"-nan", nan, NAN},
        {".", std::nullopt, std::nullopt},
        {"", std::nullopt, std::nullopt},
        {"+", std::nullopt, std::nullopt},
        {"1e", std::nullopt, std::nullopt},
        {"1e+", std::nullopt, std::nullopt},
        {"e3", std::nullopt, std::nullopt},
        {"e5", std::nullopt, std::nullopt},
        {" 1", std::nullopt, std::nullopt},
        {"1 ", std::nullopt, std::nullopt},
        {"1,5", std::nullopt, std::nullopt},
        {"1.2.3", std::nullopt, std::nullopt},
        {"0x10", std::nullopt, std::nullopt},
        {"nan(1)", std::nullopt, std::nullopt},
        {"infin", std::nullopt, std::nullopt},
        {"++1", std::nullopt, std::nullopt},
    };
    // NaN is unequal even to itself, so it needs a test of its own; its sign is ignored, which
    // lets "-nan" match. Whether a value is present is compared first, so an empty result is not
    // dereferenced.
    auto same = [](auto got, auto want) {
        if (got.has_value() != want.has_value()) return false;
        if (!got) return true;
        return std::isnan(*want) ? std::isnan(*got) : *got == *want;
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_TRUE(same(parse_decimal_number(c.text), c.as_double));
        EXPECT_TRUE(same(parse_decimal_float(c.text), c.as_float));
    }
}

}  // namespace
