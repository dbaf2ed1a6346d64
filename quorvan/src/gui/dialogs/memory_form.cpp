/*
 * Turns the text typed in the memory form into a database row, and moves rows and radio settings
 * back into the form. Save and Add both go through form_record, which lets a row out only when
 * memory_form_valid accepts the fields; that check relies on parse_form_frequency and then
 * form_frequency_hz. The mem_form fields of the App are the shared state, and mem_form_editing_id
 * tells modifying from adding. memory_list is replaced from the database after a write, never
 * edited in place.
 */
#include "gui/dialogs/memory_form.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>

#include "database/memories.hpp"

namespace quorvan {

// memories_of_category compares category texts exactly, so changing one here separates new
// memories from those stored under the old text.
const CategoryTag kCategoryTags[4] = {
    {"tag_urgency", "🔴 URGENCE & SÉCURITÉ HF"},
    {"tag_swl", "📻 RADIODIFFUSION (SWL)"},
    {"tag_aero", "✈️ AVIATION & VOLMET"},
    {"tag_time", "⏰ SIGNAUX HORAIRES"},
};

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// `lower` must already be in lower case, as only `a` is folded, and only its ASCII letters.
bool equals_ignoring_case(std::string_view a, std::string_view lower) {
    if (a.size() != lower.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        const char c = a[i] >= 'A' && a[i] <= 'Z' ? static_cast<char>(a[i] - 'A' + 'a') : a[i];
        if (c != lower[i]) return false;
    }
    return true;
}

// Digits, optional point and fraction, optional exponent: the whole text.
bool is_decimal_number(std::string_view s) {
    std::size_t i = 0, digits = 0;
    while (i < s.size() && is_digit(s[i])) ++i, ++digits;
    if (i < s.size() && s[i] == '.') {
        ++i;
        while (i < s.size() && is_digit(s[i])) ++i, ++digits;
    }
    // Digits on both sides of the point count together: "5." and ".5" pass, "." and ".e5" do not.
    if (digits == 0) return false;
    if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
        ++i;
        if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
        const std::size_t first = i;
        while (i < s.size() && is_digit(s[i])) ++i;
        // An exponent needs a digit of its own, so "1e" and "1e+" are refused.
        if (i == first) return false;
    }
    return i == s.size();
}

// Where a well-formed number's first significant digit sits: above 0 for
// one of at least 1, so an out-of-range parse is told from an underflow.
long decimal_order(std::string_view s) {
    const auto e = s.find_first_of("eE");
    const std::string_view mantissa = s.substr(0, e);
    long exponent = 0;
    if (e != std::string_view::npos) {
        std::size_t i = e + 1;
        const bool minus = i < s.size() && s[i] == '-';
        if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
        for (; i < s.size(); ++i) exponent = std::min(exponent * 10 + (s[i] - '0'), 1'000'000'000L);
        if (minus) exponent = -exponent;
    }
    const auto first = mantissa.find_first_of("123456789");
    // Far below any other order, so a zero can't be taken for an overflow whatever its exponent.
    if (first == std::string_view::npos) return -1'000'000'000L;  // zero
    const auto point = std::min(mantissa.find('.'), mantissa.size());
    // "123.4" gives 3, "0.5" gives 0 and "0.05" gives -1; the exponent is then added, so "1e400"
    // gives 401 and "1e-400" gives -399.
    const long order = first < point ? static_cast<long>(point - first) : -static_cast<long>(first - point - 1);
    return order + exponent;
}

// The code point at s[i] (advancing i); U+FFFD for a broken sequence.
char32_t next_code_point(std::string_view s, std::size_t& i) {
    // The caller must keep i below the size. The leading bits of this byte tell how many
    // continuation bytes follow: 0xC2 announces one, so C2 A0 decodes to U+00A0.
    const auto b = static_cast<unsigned char>(s[i++]);
    int extra = b < 0x80 ? 0 : (b >> 5) == 0x6 ? 1 : (b >> 4) == 0xE ? 2 : (b >> 3) == 0x1E ? 3 : -1;
    if (extra < 0) return 0xFFFD;
    char32_t cp = extra == 0 ? b : b & (0x3F >> extra);
    for (; extra > 0; --extra) {
        // The offending byte is not consumed, so the next call starts on it and a valid character
        // after a broken one is still read.
        if (i >= s.size() || (static_cast<unsigned char>(s[i]) & 0xC0) != 0x80) return 0xFFFD;
        cp = (cp << 6) | (static_cast<unsigned char>(s[i++]) & 0x3F);
    }
    return cp;
}

// Zero-width characters such as U+200B are not in the list and count as visible, as does the
// U+FFFD of a broken sequence.
bool is_white_space(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
           c == 0x3000;
}

// The form's fields as the row to write (id: the memory being modified).
std::optional<MemoryEntry> form_record(const App& app) {
    // Must come first: the frequency below dereferences two optionals that are filled only for a
    // valid form. Validity also rules out negatives, so the cast to unsigned keeps the value.
    if (!memory_form_valid(app)) return std::nullopt;
    MemoryEntry m;
    m.id = app.mem_form_editing_id.value_or(0);
    m.category = app.mem_form_category;
    m.name = app.mem_form_name;
    m.frequency = static_cast<std::uint64_t>(*form_frequency_hz(*parse_form_frequency(app.mem_form_frequency_text)));
    m.mode = app.mem_form_mode;
    m.is_data = app.mem_form_is_data;
    m.filter = app.mem_form_filter;
    m.preamp = app.mem_form_preamp;
    return m;
}

}  // namespace

std::optional<double> parse_form_frequency(std::string_view text) {
    std::string s(text);
    // A comma is a decimal point, not grouping: "14,074" reads as 14.074, while "1,234.5" becomes
    // "1.234.5" and is refused for its second point.
    std::replace(s.begin(), s.end(), ',', '.');
    std::string_view body = s;
    bool negative = false;
    // std::from_chars takes no leading plus, so the sign is removed here and applied at the end.
    if (!body.empty() && (body[0] == '+' || body[0] == '-')) {
        negative = body[0] == '-';
        body.remove_prefix(1);
    }
    double value = 0.0;
    if (equals_ignoring_case(body, "inf") || equals_ignoring_case(body, "infinity")) {
        value = HUGE_VAL;
    } else if (equals_ignoring_case(body, "nan")) {
        value = std::nan("");
    } else {
        if (!is_decimal_number(body)) return std::nullopt;
        const auto [end, ec] = std::from_chars(body.data(), body.data() + body.size(), value);
        // std::from_chars reports too large and too small with the same error and leaves value
        // untouched, so the order of the number decides between infinity and zero.
        if (ec == std::errc::result_out_of_range)
            value = decimal_order(body) > 0 ? HUGE_VAL : 0.0;
        else if (ec != std::errc{} || end != body.data() + body.size())
            return std::nullopt;
    }
    return negative ? -value : value;
}

std::optional<std::int64_t> form_frequency_hz(double mhz) {
    // Written as a negated comparison because every comparison with NaN is false; a plain `mhz <
    // 0.0` would let it through.
    if (!(mhz >= 0.0)) return std::nullopt;  // negative or not a number
    // Rounding absorbs the binary error of the product, where a bare cast would cut 14073999.999
    // down to 14073999 instead of giving 14074000.
    const double hz = std::round(mhz * 1'000'000.0);
    // 2^63 is the first double beyond the signed 64-bit range.
    if (hz >= 9223372036854775808.0) return std::nullopt;
    return static_cast<std::int64_t>(hz);
}

bool has_visible_character(std::string_view text) {
    for (std::size_t i = 0; i < text.size();)
        if (!is_white_space(next_code_point(text, i))) return true;
    return false;
}

bool memory_form_valid(const App& app) {
    // Zero passes, as it is a usable number of Hz; "inf" and "nan" parse but are stopped by
    // form_frequency_hz.
    const auto mhz = parse_form_frequency(app.mem_form_frequency_text);
    return mhz && form_frequency_hz(*mhz) && has_visible_character(app.mem_form_category) &&
           has_visible_character(app.mem_form_name);
}

bool save_memory_form(App& app) {
    // Outside modify mode there is no row to update, so nothing is written and the result is
    // false.
    const auto m = app.mem_form_editing_id ? form_record(app) : std::nullopt;
    const bool written = m && !update_memory(*m);
    app.memory_list = init_database();
    if (!written) return false;
    app.mem_form_editing_id.reset();
    app.mem_form_name.clear();
    app.mem_form_frequency_text.clear();
    return true;
}

bool add_memory_form(App& app) {
    // The category and radio settings survive a successful Add, ready for the next memory.
    const auto m = form_record(app);
    const bool written = m && !insert_memory(*m);
    app.memory_list = init_database();
    if (!written) return false;
    app.mem_form_name.clear();
    app.mem_form_frequency_text.clear();
    return true;
}

void capture_memory_form(App& app) {
    // Category, name and modify mode are left alone, so this can also retune a memory being
    // modified before it is saved.
    app.mem_form_frequency_text = format_frequency_text(app.frequency);
    app.mem_form_mode = app.mode;
    app.mem_form_is_data = app.is_data_mode;
    app.mem_form_filter = app.filter;
    app.mem_form_preamp = app.preamp;
}

void cancel_memory_form(App& app) {
    app.mem_form_editing_id.reset();
    app.mem_form_name.clear();
    app.mem_form_frequency_text.clear();
}

void modify_memory(App& app, const MemoryEntry& m) {
    // The id is what Save later uses to pick the row. Nothing is written or reloaded here, so `m`
    // may be an element of memory_list.
    app.mem_form_editing_id = m.id;
    app.mem_form_category = m.category;
    app.mem_form_name = m.name;
    app.mem_form_frequency_text = format_frequency_text(m.frequency);
    app.mem_form_mode = m.mode;
    app.mem_form_is_data = m.is_data;
    app.mem_form_filter = m.filter;
    app.mem_form_preamp = m.preamp;
}

void delete_memory_entry(App& app, std::int32_t id) {
    // The reload replaces memory_list, so a caller looping over it must not go on using its old
    // elements.
    delete_memory(id);
    app.memory_list = init_database();
    // A later Save would find no row to update.
    if (app.mem_form_editing_id == id) app.mem_form_editing_id.reset();
}

MemoryList memories_of_category(const MemoryList& list, std::string_view category) {
    MemoryList out;
    for (const auto& m : list)
        if (m.category == category) out.push_back(m);
    return out;
}

bool memory_is_tuned(std::uint64_t memory_hz, std::uint64_t frequency) {
    // The smaller is taken from the larger because an unsigned difference would wrap. For 14074000
    // Hz, 14075000 is still tuned and 14075001 is not.
    const std::uint64_t d = memory_hz > frequency ? memory_hz - frequency : frequency - memory_hz;
    return d <= 1000;
}

std::string memory_row_frequency_text(std::uint64_t hz) {
    char buf[64];
    // The width of 7 counts the point and decimals, which pads to three whole digits: 7100000
    // gives "007.100 MHz". The text is rounded to the kHz, so 14074600 shows as "014.075 MHz".
    std::snprintf(buf, sizeof buf, "%07.3f MHz", static_cast<double>(hz) / 1'000'000.0);
    return buf;
}

std::string memory_row_settings_text(const MemoryEntry& m) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "[%s%s / FIL%u / AMP%u]", operating_mode_text(m.mode), m.is_data ? "-D" : "",
                  static_cast<unsigned>(m.filter), static_cast<unsigned>(m.preamp));
    return buf;
}

}  // namespace quorvan
