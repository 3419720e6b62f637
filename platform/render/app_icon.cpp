/*
 * Paints a small car scene on the CPU, pixel by pixel. Each shape is a signed distance that
 * cover() turns into a weight from 0 to 1, and mix() lays its colour over what is there, so later
 * shapes hide earlier ones. Positions are fractions of the icon's width with y growing downwards,
 * which keeps the picture the same at each size.
 */
#include "platform/render/app_icon.h"

#include <algorithm>
#include <cmath>

namespace vel {
namespace {

struct Rgb {
    float r, g, b;
};

Rgb mix(Rgb a, Rgb b, float t) { return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t}; }

// Signed distances in units of the icon's width (0..1 across), negative inside.
float roundedBox(float x, float y, float cx, float cy, float hw, float hh, float r) {
    // Measured from a box shrunk by r on each side; taking r off at the end grows it back with
    // round corners, so r must not exceed hw or hh. For the icon's outline at its corner (0, 0),
    // both are 0.5 - 0.48 + 0.16 = 0.18, giving about 0.255 - 0.16 = 0.095, which is outside.
    float qx = std::abs(x - cx) - hw + r, qy = std::abs(y - cy) - hh + r;
    float outside = std::hypot(std::max(qx, 0.0f), std::max(qy, 0.0f));
    return outside + std::min(std::max(qx, qy), 0.0f) - r;
}

float circle(float x, float y, float cx, float cy, float r) { return std::hypot(x - cx, y - cy) - r; }

// Coverage of a shape at distance d for a pixel `px` wide: a one-pixel soft edge.
float cover(float d, float px) { return std::clamp(0.5f - d / px, 0.0f, 1.0f); }

} // namespace

std::vector<uint8_t> drawAppIcon(int size) {
    // Clamped before the buffer is sized and px is divided out, so zero or negative sizes cannot
    // reach either.
    size = std::clamp(size, 16, 1024);
    std::vector<uint8_t> out(static_cast<size_t>(size) * static_cast<size_t>(size) * 4);
    const float px = 1.0f / static_cast<float>(size);
    const Rgb skyTop{0.05f, 0.09f, 0.22f}, skyLow{0.55f, 0.18f, 0.42f}, road{0.12f, 0.12f, 0.15f};
    const Rgb stripe{0.98f, 0.82f, 0.25f}, body{0.93f, 0.95f, 0.98f}, glass{0.30f, 0.55f, 0.85f}, tyre{0.05f, 0.05f, 0.06f};
    for (int j = 0; j < size; ++j) {
        for (int i = 0; i < size; ++i) {
            const float x = (static_cast<float>(i) + 0.5f) * px, y = (static_cast<float>(j) + 0.5f) * px;
            // Dusk sky over a road, a yellow centre line, a car seen from the side.
            Rgb c = mix(skyTop, skyLow, std::clamp(y / 0.62f, 0.0f, 1.0f));
            // The horizon is a half-plane: 0.62 - y turns negative below it, where the road covers
            // the sky.
            c = mix(c, road, cover(0.62f - y, px));
            c = mix(c, stripe, cover(roundedBox(x, y, 0.5f, 0.86f, 0.34f, 0.018f, 0.018f), px));
            c = mix(c, body, cover(roundedBox(x, y, 0.5f, 0.60f, 0.36f, 0.085f, 0.06f), px));
            c = mix(c, body, cover(roundedBox(x, y, 0.46f, 0.47f, 0.19f, 0.08f, 0.07f), px));
            c = mix(c, glass, cover(roundedBox(x, y, 0.46f, 0.475f, 0.15f, 0.05f, 0.04f), px));
            for (float wx : {0.30f, 0.70f}) {
                c = mix(c, tyre, cover(circle(x, y, wx, 0.69f, 0.085f), px));
                c = mix(c, body, cover(circle(x, y, wx, 0.69f, 0.035f), px));
            }
            // Head lamp.
            c = mix(c, stripe, cover(roundedBox(x, y, 0.845f, 0.57f, 0.02f, 0.018f, 0.012f), px));
            // The outline goes into alpha alone and leaves the colour unmultiplied, as straight
            // alpha needs.
            const float alpha = cover(roundedBox(x, y, 0.5f, 0.5f, 0.48f, 0.48f, 0.16f), px);
            uint8_t* p = &out[(static_cast<size_t>(j) * static_cast<size_t>(size) + static_cast<size_t>(i)) * 4];
            p[0] = static_cast<uint8_t>(std::lround(c.r * 255.0f));
            p[1] = static_cast<uint8_t>(std::lround(c.g * 255.0f));
            p[2] = static_cast<uint8_t>(std::lround(c.b * 255.0f));
            p[3] = static_cast<uint8_t>(std::lround(alpha * 255.0f));
        }
    }
    return out;
}

} // namespace vel
