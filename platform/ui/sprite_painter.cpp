/*
 * Draws simple shapes for widgets in code instead of loading them. Each function paints a new
 * bitmap and moves it into a new sprite, so two calls with equal arguments share nothing and get
 * different ids; keep the result to reuse it. Shape sizes are taken from the bitmap's own width
 * and height.
 */
#include "platform/ui/sprite_painter.h"

#include <algorithm>

#include "platform/ui/sprite.h"

namespace vel {

std::shared_ptr<Sprite> SpritePainter::white() { return Sprite::make(Bitmap(1, 1, Color::white()), "white"); }

std::shared_ptr<Sprite> SpritePainter::roundedRect(int width, int height, float radius, Color fill, Color border,
                                                   float borderWidth) {
    Bitmap b(width, height);
    b.fillRoundedRect(0, 0, static_cast<float>(b.width()), static_cast<float>(b.height()), radius, fill);
    // The border is drawn after the fill so that it lies on top; a width of zero or less draws
    // none.
    if (borderWidth > 0)
        b.strokeRoundedRect(0, 0, static_cast<float>(b.width()), static_cast<float>(b.height()), radius, borderWidth,
                            border);
    return Sprite::make(std::move(b), "rounded rect");
}

std::shared_ptr<Sprite> SpritePainter::circle(int diameter, Color fill) {
    Bitmap b(diameter, diameter);
    float r = static_cast<float>(b.width()) * 0.5f;
    b.fillCircle(r, r, r, fill);
    return Sprite::make(std::move(b), "circle");
}

std::shared_ptr<Sprite> SpritePainter::ring(int diameter, float thickness, Color color) {
    Bitmap b(diameter, diameter);
    float r = static_cast<float>(b.width()) * 0.5f;
    // The inner radius stops at 0 when the thickness exceeds the radius: diameter 10 and thickness
    // 8 would give -3.
    b.ring(r, r, r, std::max(0.0f, r - thickness), color);
    return Sprite::make(std::move(b), "ring");
}

std::shared_ptr<Sprite> SpritePainter::verticalGradient(int width, int height, Color top, Color bottom) {
    Bitmap b(width, height);
    b.verticalGradient(0, 0, b.width(), b.height(), top, bottom);
    return Sprite::make(std::move(b), "gradient");
}

std::shared_ptr<Sprite> SpritePainter::badge(int diameter, Color fill, Color rim, Color inner) {
    Bitmap b(diameter, diameter);
    float r = static_cast<float>(b.width()) * 0.5f;
    // Painted from largest to smallest, since each disc covers the middle of the one before: for
    // diameter 100 the radii are 50, 43 and 22.5, leaving a rim 7 wide.
    b.fillCircle(r, r, r, rim);
    b.fillCircle(r, r, r * 0.86f, fill);
    b.fillCircle(r, r, r * 0.45f, inner);
    return Sprite::make(std::move(b), "badge");
}

std::shared_ptr<Sprite> SpritePainter::checkMark(int size, Color color) {
    Bitmap b(size, size);
    float s = static_cast<float>(b.width());
    // The stroke scales with the size but never drops below 1: size 50 gives 7, size 5 would give
    // 0.7.
    float t = std::max(1.0f, s * 0.14f);
    // Both strokes share the corner point, so they join; at size 100 they run (18, 52), (42, 76),
    // (84, 26).
    b.line({s * 0.18f, s * 0.52f}, {s * 0.42f, s * 0.76f}, t, color);
    b.line({s * 0.42f, s * 0.76f}, {s * 0.84f, s * 0.26f}, t, color);
    return Sprite::make(std::move(b), "check mark");
}

std::shared_ptr<Sprite> SpritePainter::arrowDown(int size, Color color) {
    Bitmap b(size, size);
    float s = static_cast<float>(b.width());
    float t = std::max(1.0f, s * 0.14f);
    // The strokes mirror each other about the middle and meet at the tip, (50, 68) at size 100.
    b.line({s * 0.2f, s * 0.35f}, {s * 0.5f, s * 0.68f}, t, color);
    b.line({s * 0.5f, s * 0.68f}, {s * 0.8f, s * 0.35f}, t, color);
    return Sprite::make(std::move(b), "arrow down");
}

} // namespace vel
