#include "gui/scope/plot_picture.hpp"

#include <algorithm>
#include <array>
#include <cmath>

#include "gui/scope/scope_logic.hpp"
#include "gui/scope/scope_state.hpp"

namespace quorvan {

namespace {

struct Rgb8 {
    float r, g, b;
};
constexpr Rgb8 kPlotFill{10, 12, 10};
constexpr Rgb8 kGrid{25, 30, 25};
constexpr Rgb8 kWhite{255, 255, 255};
constexpr Rgb8 kMarker{kScopeMarker.r, kScopeMarker.g, kScopeMarker.b};
constexpr float kCorner = 4.0f;
constexpr float kFullScale = 160.0f;

Rgb8 unpack(std::uint32_t c) {
    return {static_cast<float>(c & 0xFF), static_cast<float>((c >> 8) & 0xFF), static_cast<float>((c >> 16) & 0xFF)};
}

// Colours in 0..255 over the opaque field, each layer blended by its alpha
// (source alpha, one minus source alpha); the rounded corners' coverage is
// applied last. Its pixels are the picture's working space, kept from one
// sweep to the next.
struct Canvas {
    int w, h;
    std::vector<std::array<float, 3>>& px;
    void over(int x, int y, Rgb8 c, float a) {
        if (x < 0 || y < 0 || x >= w || y >= h || !(a > 0.0f)) return;
        blend(px[static_cast<std::size_t>(y) * w + x], c, std::min(a, 1.0f));
    }
    static void blend(std::array<float, 3>& d, Rgb8 c, float a) {
        const float k = 1.0f - a;
        d[0] = c.r * a + d[0] * k;
        d[1] = c.g * a + d[1] * k;
        d[2] = c.b * a + d[2] * k;
    }
};

float overlap(float a0, float a1, float b0, float b1) { return std::max(0.0f, std::min(a1, b1) - std::max(a0, b0)); }

// A 1 px line between x0 and x0 + 1, from y0 to y1: each pixel by how much of it the line covers.
void vertical_line(Canvas& c, float x0, float y0, float y1, Rgb8 colour, float alpha) {
    for (int x = static_cast<int>(std::floor(x0)); x <= static_cast<int>(std::floor(x0 + 1.0f)); ++x) {
        const float cx = overlap(static_cast<float>(x), x + 1.0f, x0, x0 + 1.0f);
        if (cx <= 0.0f) continue;
        for (int y = std::max(0, static_cast<int>(std::floor(y0))); y < std::min(c.h, static_cast<int>(std::ceil(y1))); ++y)
            c.over(x, y, colour, alpha * cx * overlap(static_cast<float>(y), y + 1.0f, y0, y1));
    }
}

void horizontal_line(Canvas& c, float y0, Rgb8 colour, float alpha) {
    for (int y = static_cast<int>(std::floor(y0)); y <= static_cast<int>(std::floor(y0 + 1.0f)); ++y) {
        const float cy = overlap(static_cast<float>(y), y + 1.0f, y0, y0 + 1.0f);
        if (cy > 0.0f)
            for (int x = 0; x < c.w; ++x) c.over(x, y, colour, alpha * cy);
    }
}

// How much of the pixel the field's rounded corner covers: half on its edge.
float corner_coverage(int x, int y, float w, float h) {
    const float px = x + 0.5f, py = y + 0.5f;
    const float qx = std::max({kCorner - px, px - (w - kCorner), 0.0f});
    const float qy = std::max({kCorner - py, py - (h - kCorner), 0.0f});
    if (qx <= 0.0f || qy <= 0.0f) return 1.0f;
    return std::clamp(kCorner + 0.5f - std::hypot(qx, qy), 0.0f, 1.0f);
}

struct P {
    float x, y;
};

// A linear function of the pixel centre: the weight of one vertex of a triangle.
struct Plane {
    float a = 0, b = 0, c = 0;
    float at(float x, float y) const { return a * x + b * y + c; }
};
// The weight of `v` in the triangle (v, p, q).
Plane weight_of(P v, P p, P q) {
    const float d = (p.y - q.y) * (v.x - q.x) + (q.x - p.x) * (v.y - q.y);
    if (d == 0.0f) return {};
    return {(p.y - q.y) / d, (q.x - p.x) / d, -((p.y - q.y) * q.x + (q.x - p.x) * q.y) / d};
}

// The segment's fill down to the bottom, alpha 40 at the top and 0 at the
// bottom, as its two triangles (p0 p1 b1, p0 b1 b0) interpolate it at the
// pixel centres.
void fill_segment(Canvas& c, P p0, P p1, Rgb8 colour) {
    const float bottom = static_cast<float>(c.h);
    const P b1{p1.x, bottom}, b0{p0.x, bottom};
    if (!(p1.x > p0.x)) return;
    const Plane bottom_of_first = weight_of(b1, p0, p1);  // 1 - the top's weight
    const Plane top_of_second = weight_of(p0, b1, b0);
    const Plane diagonal = weight_of(p1, p0, b1);         // > 0: the first triangle's side
    const float slope = (p1.y - p0.y) / (p1.x - p0.x);
    const int x_from = std::max(0, static_cast<int>(std::ceil(p0.x - 0.5f)));
    const int x_to = std::min(c.w, static_cast<int>(std::ceil(p1.x - 0.5f)));
    constexpr float kTop = 40.0f / 255.0f;
    for (int x = x_from; x < x_to; ++x) {
        const float cx = x + 0.5f;
        const float top_edge = p0.y + slope * (cx - p0.x);
        for (int y = std::max(0, static_cast<int>(std::ceil(top_edge - 0.5f))); y < c.h; ++y) {
            const float cy = y + 0.5f;
            const float top = diagonal.at(cx, cy) >= 0.0f ? 1.0f - bottom_of_first.at(cx, cy) : top_of_second.at(cx, cy);
            const float a = kTop * std::clamp(top, 0.0f, 1.0f);
            if (a > 0.0f) Canvas::blend(c.px[static_cast<std::size_t>(y) * c.w + x], colour, a);
        }
    }
}

// A 1.5 px anti-aliased line with square ends: full within 0.25 px of its
// axis, fading to nothing 1 px further out.
void thick_line(Canvas& c, P a, P b, Rgb8 colour) {
    const float dx = b.x - a.x, dy = b.y - a.y;
    const float len = std::hypot(dx, dy);
    if (len <= 0.0f) return;
    const float ux = dx / len, uy = dy / len;
    const int x0 = std::max(0, static_cast<int>(std::floor(std::min(a.x, b.x) - 1.5f)));
    const int x1 = std::min(c.w - 1, static_cast<int>(std::ceil(std::max(a.x, b.x) + 1.5f)));
    const int y0 = std::max(0, static_cast<int>(std::floor(std::min(a.y, b.y) - 1.5f)));
    const int y1 = std::min(c.h - 1, static_cast<int>(std::ceil(std::max(a.y, b.y) + 1.5f)));
    for (int y = y0; y <= y1; ++y)
        for (int x = x0; x <= x1; ++x) {
            const float px = x + 0.5f - a.x, py = y + 0.5f - a.y;
            const float along = px * ux + py * uy;
            if (along < 0.0f || along >= len) continue;
            const float across = std::fabs(px * uy - py * ux);
            c.over(x, y, colour, std::clamp(1.25f - across, 0.0f, 1.0f));
        }
}

std::uint32_t byte(float v) { return static_cast<std::uint32_t>(std::clamp(v, 0.0f, 255.0f) + 0.5f); }

}  // namespace

void draw_spectrum_picture(SpectrumPicture& out, const std::vector<std::uint8_t>& spectrum, int width, int height,
                           float marker) {
    out.width = std::max(width, 0);
    out.height = std::max(height, 0);
    const std::size_t size = static_cast<std::size_t>(out.width) * static_cast<std::size_t>(out.height);
    out.pixels.resize(size);
    if (size == 0) return;
    out.scratch.assign(size, {kPlotFill.r, kPlotFill.g, kPlotFill.b});
    Canvas c{width, height, out.scratch};
    const float w = static_cast<float>(width), h = static_cast<float>(height);
    for (int k = 1; k <= 9; ++k) vertical_line(c, static_cast<float>(k) * w / 10.0f, 0.5f, h + 0.5f, kGrid, 1.0f);
    for (int k = 1; k <= 3; ++k) horizontal_line(c, static_cast<float>(k) * h / 4.0f, kGrid, 1.0f);
    const float centre = w / 2.0f;
    for (float y = 0.0f; y < h; y += 6.0f)
        vertical_line(c, centre, y + 0.5f, std::min(y + 3.0f, h) + 0.5f, kWhite, 25.0f / 255.0f);
    vertical_line(c, w * marker, 0.5f, h + 0.5f, kMarker, kScopeMarker.line_alpha / 255.0f);

    const std::size_t n = spectrum.size();
    if (n >= 2) {
        std::vector<P> points(n);
        const float dx = w / static_cast<float>(n);
        for (std::size_t i = 0; i < n; ++i)
            points[i] = {static_cast<float>(i) * dx, h - h * std::min(static_cast<float>(spectrum[i]) / kFullScale, 1.0f)};
        std::vector<Rgb8> colours(n - 1);
        for (std::size_t i = 0; i + 1 < n; ++i) colours[i] = unpack(spectrum_segment_colour(spectrum[i], spectrum[i + 1]));
        for (std::size_t i = 0; i + 1 < n; ++i) fill_segment(c, points[i], points[i + 1], colours[i]);
        // Lines are drawn through the pixel centres of their end points.
        for (std::size_t i = 0; i + 1 < n; ++i)
            thick_line(c, {points[i].x + 0.5f, points[i].y + 0.5f}, {points[i + 1].x + 0.5f, points[i + 1].y + 0.5f},
                       colours[i]);
    }

    for (std::size_t i = 0; i < size; ++i) {
        const auto& p = out.scratch[i];
        out.pixels[i] = byte(p[0]) | (byte(p[1]) << 8) | (byte(p[2]) << 16) | 0xFF000000u;
    }
    const int r = static_cast<int>(kCorner);
    for (int y = 0; y < height; y = (y == r - 1 && height > 2 * r) ? height - r : y + 1)
        for (int x = 0; x < width; x = (x == r - 1 && width > 2 * r) ? width - r : x + 1) {
            const std::uint32_t a = byte(255.0f * corner_coverage(x, y, w, h));
            std::uint32_t& p = out.pixels[static_cast<std::size_t>(y) * width + x];
            p = (p & 0x00FFFFFFu) | (a << 24);
        }
}

}  // namespace quorvan
