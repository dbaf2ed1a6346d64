/*
 * Keeps the raw waterfall lines beside the image coloured from them. push_scope_line smooths the
 * spectrum, puts the raw line at the front of the history and colours just the new top row, while
 * rebuild_waterfall_image colours the whole image again from the history. Both set dirty, the sign
 * that the texture is out of date. Reading a history file fills the history alone, so the image
 * shows it only after a rebuild.
 */
#include "gui/scope/scope_state.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "gui/app/radio_events.hpp"

namespace quorvan {

const char* waterfall_palette_key(std::uint8_t index) {
    static constexpr const char* keys[] = {"palette_rainbow", "palette_viridis", "palette_ice",
                                           "palette_magma",   "palette_inferno", "palette_plasma",
                                           "palette_grayscale"};
    return keys[std::min<std::uint8_t>(index, 6)];
}

std::uint64_t clamp_waterfall_width(std::uint64_t w) { return std::clamp<std::uint64_t>(w, 1, kWaterfallMaxWidth); }
std::uint64_t clamp_waterfall_height(std::uint64_t h) { return std::clamp<std::uint64_t>(h, 1, kWaterfallMaxHeight); }

// Both sizes are clamped before they are multiplied, which bounds the image at 4096 x 1024 pixels
// and keeps at least one row for push_scope_line to write.
ScopeState make_scope_state(std::uint64_t width, std::uint64_t height) {
    ScopeState s;
    s.width = clamp_waterfall_width(width);
    s.height = clamp_waterfall_height(height);
    s.pixels.assign(s.width * s.height, kOpaqueBlack);
    s.spectrum.assign(s.width, 0);
    return s;
}

namespace {

// Clamp to 0..255, then truncate; NaN (from a NaN offset or gain) draws as 0.
std::uint8_t channel(float v) {
    // Both limits are dealt with before the cast, because converting a float outside the target's
    // range is undefined.
    if (!(v > 0.0f)) return 0;
    if (v > 255.0f) return 255;
    return static_cast<std::uint8_t>(v);
}

struct Rgb {
    float r, g, b;
};

// Blends along n equal segments between n + 1 colours, for t in 0..1. With n = 5 and t = 0.5 the
// first edge above t is 0.6, so seg is 2, u is (0.5 - 0.4) x 5 = 0.5, and the result lies halfway
// between s[2] and s[3]. An n other than 4 uses the edges for fifths, so a palette of another size
// needs its own edges.
std::uint32_t stops(float t, const Rgb* s, int n) {
    // The last segment stands when t is below no edge, which includes t = 1.
    int seg = n - 1;
    for (int i = 1; i < n; ++i) {
        const float edge = n == 4 ? static_cast<float>(i) * 0.25f : (i == 1 ? 0.2f : i == 2 ? 0.4f : i == 3 ? 0.6f : 0.8f);
        if (t < edge) {
            seg = i - 1;
            break;
        }
    }
    float u;
    if (seg == 0) {
        u = t * static_cast<float>(n);
    } else {
        const float lo = n == 4 ? static_cast<float>(seg) * 0.25f : (seg == 1 ? 0.2f : seg == 2 ? 0.4f : seg == 3 ? 0.6f : 0.8f);
        u = (t - lo) * static_cast<float>(n);
    }
    const Rgb& a = s[seg];
    const Rgb& b = s[seg + 1];
    return pack_rgba(channel((b.r - a.r) * u + a.r), channel((b.g - a.g) * u + a.g), channel((b.b - a.b) * u + a.b));
}

constexpr Rgb kViridis[] = {{68, 1, 84}, {59, 82, 139}, {33, 145, 140}, {94, 201, 98}, {253, 231, 37}};
constexpr Rgb kMagma[] = {{0, 0, 4}, {28, 16, 68}, {87, 22, 116}, {148, 41, 112}, {221, 85, 70}, {252, 253, 191}};
constexpr Rgb kInferno[] = {{0, 0, 4}, {31, 11, 72}, {87, 16, 110}, {143, 37, 98}, {221, 80, 41}, {252, 255, 164}};
constexpr Rgb kPlasma[] = {{13, 8, 135}, {84, 2, 163}, {141, 12, 163}, {190, 52, 133}, {240, 114, 82}, {240, 249, 33}};

std::uint32_t rainbow(float t) {
    if (t < 0.2f) return pack_rgba(0, 0, channel(5.0f * t * 64.0f));
    if (t < 0.5f) {
        const float u = (t - 0.2f) * 3.33f;
        return pack_rgba(0, channel(200.0f * u), static_cast<std::uint8_t>(64 + channel(100.0f * u)));
    }
    if (t < 0.8f) {
        const float u = (t - 0.5f) * 3.33f;
        // Capping the addend at 55 keeps the sum within 255, so the narrowing cast cannot wrap.
        return pack_rgba(channel(255.0f * u), static_cast<std::uint8_t>(200 + std::min<int>(channel(55.0f * u), 55)),
                         channel(164.0f - 164.0f * u));
    }
    return pack_rgba(255, channel((t - 0.8f) * (-5.0f) * 255.0f + 255.0f), 0);
}

}  // namespace

std::uint32_t map_waterfall_colour(const ScopeState& scope, std::uint8_t b) {
    // With offset 25 and gain 1, byte 105 gives 80 / 160 = 0.5; gain 2 takes the same byte to 1.
    // Bytes at or below the offset get the palette's lowest colour.
    float t = (static_cast<float>(b) - scope.offset) * scope.gain / 160.0f;
    if (!(t > 0.0f)) t = 0.0f;  // also NaN
    if (t > 1.0f) t = 1.0f;
    switch (scope.palette) {
        case 0: return rainbow(t);
        case 1: return stops(t, kViridis, 4);
        case 2: return pack_rgba(channel(180.0f * t * t), channel(240.0f * t), channel(205.0f * t + 50.0f));
        case 3: return stops(t, kMagma, 5);
        case 4: return stops(t, kInferno, 5);
        case 5: return stops(t, kPlasma, 5);
        // Takes index 6 and whatever lies above it, in step with the name waterfall_palette_key
        // gives.
        default: {
            const std::uint8_t v = channel(255.0f * t);
            return pack_rgba(v, v, v);
        }
    }
}

void push_scope_line(ScopeState& scope, const std::vector<std::uint8_t>& line) {
    const std::size_t n = line.size();
    if (n == 0) return;
    const std::size_t h = static_cast<std::size_t>(scope.height);
    // The pixel count is tested too, since the move and the row write below rely on a buffer of
    // exactly n x h.
    if (n != scope.width || scope.pixels.size() != n * h) {
        scope.pixels.assign(n * h, kOpaqueBlack);
        scope.width = n;
        scope.waterfall_history.clear();
    }
    if (n != scope.spectrum.size()) {
        // A spectrum of another length has no matching points to average with, so the line is
        // taken as it is.
        scope.spectrum = line;
    } else {
        // Three parts old to one part new, rounded by the 2: old 100 and new 140 give 442 >> 2 =
        // 110. The largest result is 255, so the cast loses nothing.
        for (std::size_t i = 0; i < n; ++i)
            scope.spectrum[i] = static_cast<std::uint8_t>((3u * scope.spectrum[i] + line[i] + 2u) >> 2);
    }
    auto& history = scope.waterfall_history;
    history.insert(history.begin(), line);
    while (history.size() > h) history.pop_back();
    // Moves every row down by one and drops the oldest. It has to come before row 0 is
    // overwritten, and it is memmove because the two ranges overlap.
    if (h >= 2) std::memmove(scope.pixels.data() + n, scope.pixels.data(), (h - 1) * n * sizeof(std::uint32_t));
    for (std::size_t i = 0; i < n; ++i) scope.pixels[i] = map_waterfall_colour(scope, line[i]);
    scope.dirty = true;
    ++scope.lines_taken;
}

bool apply_reported_span(ScopeState& scope, std::uint32_t span, platform::SteadyTime last_user_action,
                         platform::SteadyTime now) {
    // A report turned down here is not kept; the span follows a later report, once the guard time
    // has passed.
    if (platform::elapsed_since(now, last_user_action) < kUserActionGuard) return false;
    if (span == scope.span) return false;
    scope.span = span;
    return true;
}

void rebuild_waterfall_image(ScopeState& scope) {
    const std::size_t w = scope.width;
    const std::size_t h = scope.height;
    scope.pixels.resize(w * h);
    for (std::size_t r = 0; r < h; ++r) {
        std::uint32_t* row = scope.pixels.data() + r * w;
        // Rows the history does not reach, or whose length differs from the width, are painted
        // black instead of being read past their end.
        if (r < scope.waterfall_history.size() && scope.waterfall_history[r].size() == w) {
            const auto& src = scope.waterfall_history[r];
            for (std::size_t i = 0; i < w; ++i) row[i] = map_waterfall_colour(scope, src[i]);
        } else {
            std::fill(row, row + w, kOpaqueBlack);
        }
    }
    scope.dirty = true;
}

bool read_waterfall_history(ScopeState& scope, const std::string& path) {
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return false;
    const std::size_t w = scope.width;
    // Rows past the height would be dropped anyway: never read more than that.
    const std::size_t limit = w * scope.height;
    std::vector<std::uint8_t> bytes(limit);
    const std::size_t got = std::fread(bytes.data(), 1, limit, f);
    const bool failed = std::ferror(f) != 0;
    std::fclose(f);
    // Leaves before the old history is cleared, so a failed read keeps it. A zero width has to
    // stop here as well, since the loop below would never advance.
    if (failed || w == 0) return false;
    scope.waterfall_history.clear();
    // With a width of 100 and 250 bytes read, rows start at 0 and 100, and the last 50 bytes are
    // left out.
    for (std::size_t at = 0; at + w <= got; at += w)
        scope.waterfall_history.emplace_back(bytes.begin() + static_cast<std::ptrdiff_t>(at),
                                             bytes.begin() + static_cast<std::ptrdiff_t>(at + w));
    return true;
}

bool write_waterfall_history(const ScopeState& scope, const std::string& path) {
    const std::string temp = path + ".tmp";
    std::FILE* f = std::fopen(temp.c_str(), "wb");
    if (!f) return false;
    bool ok = true;
    std::size_t rows = 0;
    for (const auto& row : scope.waterfall_history) {
        if (rows++ == scope.height) break;
        if (!row.empty() && std::fwrite(row.data(), 1, row.size(), f) != row.size()) {
            ok = false;
            break;
        }
    }
    // The call stands before "&& ok" so that it runs after a failed write too; in the next line
    // that is what closes the file. Buffered data may fail to reach the disk only at this point,
    // so both results count.
    ok = std::fflush(f) == 0 && ok;
    ok = std::fclose(f) == 0 && ok;
    std::error_code ec;
    if (ok) std::filesystem::rename(temp, path, ec);
    // Covers a failed write and a failed rename alike: the temporary file is removed and the file
    // at path is left as it was.
    if (!ok || ec) {
        std::filesystem::remove(temp, ec);
        return false;
    }
    return true;
}

}  // namespace quorvan
