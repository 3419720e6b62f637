/*
 * Paints shapes by measuring the signed distance from each pixel centre to the outline, turning it
 * into coverage and blending the colour by that amount. The shape helpers clip their bounding box
 * to the bitmap first, then go through blendPixel, which reads with pixel and writes with
 * setPixel. Fills of the whole bitmap and gradients skip blending and overwrite. Colours are
 * stored with straight alpha, not multiplied into the channels.
 */
#include "platform/ui/bitmap.h"

#include <algorithm>
#include <cmath>

namespace vel {

namespace {

uint8_t toByte(float v) {
    // Clamping cannot be relied on to remove NaN, and rounding NaN to an integer has no defined
    // value, so it is handled first.
    if (std::isnan(v)) return 0;
    return static_cast<uint8_t>(std::lround(math::clamp01(v) * 255.0f));
}

// A ramp one pixel wide centred on the edge: distance -0.5 gives 1, 0 gives 0.5 and 0.5 gives 0.
float coverageOf(float signedDistance) { return math::clamp01(0.5f - signedDistance); }

// Signed distance from p to a rounded box (centre c, half size h, corner radius r).
float roundedBoxDistance(Vec2 p, Vec2 c, Vec2 h, float r) {
    // A radius above half the shorter side would make the inner box below negative in size.
    r = std::min({r, h.x, h.y});
    // The absolute values fold the box into one quadrant, and q is measured from an inner box
    // shrunk by r. With h = (10, 5) and r = 2, a point 10 right of the centre has q = (2, -3), so
    // the result is 2 + 0 - 2 = 0, on the edge. The centre has q = (-8, -3), giving 0 - 3 - 2 =
    // -5, the depth to the nearest side.
    float qx = std::fabs(p.x - c.x) - (h.x - r);
    float qy = std::fabs(p.y - c.y) - (h.y - r);
    float outside = std::sqrt(std::max(qx, 0.0f) * std::max(qx, 0.0f) + std::max(qy, 0.0f) * std::max(qy, 0.0f));
    return outside + std::min(std::max(qx, qy), 0.0f) - r;
}

} // namespace

Bitmap::Bitmap(int width, int height, Color fillColor)
    : width_(std::clamp(width, 0, kMaxSide)), height_(std::clamp(height, 0, kMaxSide)) {
    pixels_.resize(static_cast<size_t>(width_) * static_cast<size_t>(height_) * 4);
    fill(fillColor);
}

Color Bitmap::pixel(int x, int y) const {
    if (x < 0 || y < 0 || x >= width_ || y >= height_) return Color::clear();
    const uint8_t* p = &pixels_[(static_cast<size_t>(y) * width_ + x) * 4];
    return {p[0] / 255.0f, p[1] / 255.0f, p[2] / 255.0f, p[3] / 255.0f};
}

void Bitmap::setPixel(int x, int y, Color c) {
    if (x < 0 || y < 0 || x >= width_ || y >= height_) return;
    uint8_t* p = &pixels_[(static_cast<size_t>(y) * width_ + x) * 4];
    p[0] = toByte(c.r);
    p[1] = toByte(c.g);
    p[2] = toByte(c.b);
    p[3] = toByte(c.a);
}

void Bitmap::blendPixel(int x, int y, Color c, float coverage) {
    if (x < 0 || y < 0 || x >= width_ || y >= height_) return;
    float sa = math::clamp01(c.a) * math::clamp01(coverage);
    if (sa <= 0) return;
    Color d = pixel(x, y);
    float outA = sa + d.a * (1 - sa);
    if (outA <= 0) return;
    // Dividing by outA keeps the colour straight. Over a clear pixel the result is exactly the
    // source colour with alpha sa, so soft edges do not darken; half-opaque white over opaque
    // black gives 0.5 grey with alpha 1.
    auto mix = [&](float s, float dst) { return (s * sa + dst * d.a * (1 - sa)) / outA; };
    setPixel(x, y, {mix(c.r, d.r), mix(c.g, d.g), mix(c.b, d.b), outA});
}

void Bitmap::fill(Color c) {
    for (int y = 0; y < height_; ++y)
        for (int x = 0; x < width_; ++x) setPixel(x, y, c);
}

void Bitmap::fillRect(float x, float y, float w, float h, Color c) { fillRoundedRect(x, y, w, h, 0, c); }

void Bitmap::fillRoundedRect(float x, float y, float w, float h, float radius, Color c) {
    if (w <= 0 || h <= 0) return;
    Vec2 centre{x + w * 0.5f, y + h * 0.5f}, half{w * 0.5f, h * 0.5f};
    int x0 = std::max(0, static_cast<int>(std::floor(x))), x1 = std::min(width_, static_cast<int>(std::ceil(x + w)));
    int y0 = std::max(0, static_cast<int>(std::floor(y))), y1 = std::min(height_, static_cast<int>(std::ceil(y + h)));
    for (int py = y0; py < y1; ++py)
        for (int px = x0; px < x1; ++px)
            blendPixel(px, py, c, coverageOf(roundedBoxDistance({px + 0.5f, py + 0.5f}, centre, half, radius)));
}

void Bitmap::strokeRoundedRect(float x, float y, float w, float h, float radius, float thickness, Color c) {
    if (w <= 0 || h <= 0 || thickness <= 0) return;
    Vec2 centre{x + w * 0.5f, y + h * 0.5f}, half{w * 0.5f, h * 0.5f};
    int x0 = std::max(0, static_cast<int>(std::floor(x))), x1 = std::min(width_, static_cast<int>(std::ceil(x + w)));
    int y0 = std::max(0, static_cast<int>(std::floor(y))), y1 = std::min(height_, static_cast<int>(std::ceil(y + h)));
    for (int py = y0; py < y1; ++py)
        for (int px = x0; px < x1; ++px) {
            float d = roundedBoxDistance({px + 0.5f, py + 0.5f}, centre, half, radius);
            // The first factor fades at the outer edge, the second at the inner one. With
            // thickness 2, d = -1 gives 1 * 1, while d = -3 gives 1 * 0 and leaves the interior
            // alone.
            blendPixel(px, py, c, coverageOf(d) * coverageOf(-d - thickness));
        }
}

void Bitmap::fillCircle(float cx, float cy, float radius, Color c) { ring(cx, cy, radius, 0, c); }

void Bitmap::ring(float cx, float cy, float outerRadius, float innerRadius, Color c) {
    if (outerRadius <= 0) return;
    int x0 = std::max(0, static_cast<int>(std::floor(cx - outerRadius)));
    int x1 = std::min(width_, static_cast<int>(std::ceil(cx + outerRadius)));
    int y0 = std::max(0, static_cast<int>(std::floor(cy - outerRadius)));
    int y1 = std::min(height_, static_cast<int>(std::ceil(cy + outerRadius)));
    for (int py = y0; py < y1; ++py)
        for (int px = x0; px < x1; ++px) {
            float d = Vec2{px + 0.5f - cx, py + 0.5f - cy}.length();
            float cov = coverageOf(d - outerRadius);
            // Skipped for a full disc, because an inner radius of 0 would still thin the pixels
            // within half a pixel of the centre.
            if (innerRadius > 0) cov *= coverageOf(innerRadius - d);
            blendPixel(px, py, c, cov);
        }
}

void Bitmap::line(Vec2 a, Vec2 b, float thickness, Color c) {
    float r = thickness * 0.5f;
    if (r <= 0) return;
    int x0 = std::max(0, static_cast<int>(std::floor(std::min(a.x, b.x) - r)));
    int x1 = std::min(width_, static_cast<int>(std::ceil(std::max(a.x, b.x) + r)));
    int y0 = std::max(0, static_cast<int>(std::floor(std::min(a.y, b.y) - r)));
    int y1 = std::min(height_, static_cast<int>(std::ceil(std::max(a.y, b.y) + r)));
    Vec2 ab = b - a;
    float len2 = ab.sqrLength();
    for (int py = y0; py < y1; ++py)
        for (int px = x0; px < x1; ++px) {
            Vec2 p{px + 0.5f, py + 0.5f};
            // Clamping the projection to the segment gives round ends. When both points coincide,
            // t stays 0 and the line becomes a dot, without dividing by zero.
            float t = len2 > 0 ? math::clamp01(Vec2::dot(p - a, ab) / len2) : 0.0f;
            float d = (p - (a + ab * t)).length() - r;
            blendPixel(px, py, c, coverageOf(d));
        }
}

void Bitmap::verticalGradient(int x, int y, int w, int h, Color top, Color bottom) {
    for (int py = std::max(0, y); py < std::min(height_, y + h); ++py) {
        // Dividing by h - 1 makes the last row reach the bottom colour: five rows get 0, 0.25,
        // 0.5, 0.75 and 1. Measuring from y instead of the clipped start keeps the gradient in
        // place when part of the box is outside.
        float t = h > 1 ? static_cast<float>(py - y) / static_cast<float>(h - 1) : 0.0f;
        Color c = Color::blend(top, bottom, t);
        for (int px = std::max(0, x); px < std::min(width_, x + w); ++px) setPixel(px, py, c);
    }
}

void Bitmap::horizontalGradient(int x, int y, int w, int h, Color left, Color right) {
    for (int px = std::max(0, x); px < std::min(width_, x + w); ++px) {
        float t = w > 1 ? static_cast<float>(px - x) / static_cast<float>(w - 1) : 0.0f;
        Color c = Color::blend(left, right, t);
        for (int py = std::max(0, y); py < std::min(height_, y + h); ++py) setPixel(px, py, c);
    }
}

} // namespace vel
