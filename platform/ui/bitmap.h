// An RGBA8 pixel buffer that our own code paints (icons, avatars, badges, panels). Row 0 is the
// top row, as textures are uploaded. Drawing helpers blend with anti-aliased edges.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/core/math.h"

namespace vel {

class Bitmap {
public:
    // Larger sizes are clamped to it (a bitmap is a texture: keep it small).
    static constexpr int kMaxSide = 4096;

    Bitmap() = default;
    // Sizes are clamped to 0..kMaxSide.
    Bitmap(int width, int height, Color fill = Color::clear());

    int width() const { return width_; }
    int height() const { return height_; }
    bool empty() const { return width_ == 0 || height_ == 0; }
    const uint8_t* data() const { return pixels_.data(); }  // width*height*4 bytes, RGBA
    size_t byteSize() const { return pixels_.size(); }

    // Outside the bitmap: reads clear, writes nothing.
    Color pixel(int x, int y) const;
    void setPixel(int x, int y, Color c);
    // Source-over blend of `c` with coverage 0..1.
    void blendPixel(int x, int y, Color c, float coverage = 1.0f);

    // Shapes in pixel coordinates (x right, y down, like the rows); all blend, clipped to the bitmap.
    void fill(Color c);  // replaces every pixel
    void fillRect(float x, float y, float w, float h, Color c);
    void fillRoundedRect(float x, float y, float w, float h, float radius, Color c);
    // A rounded outline `thickness` pixels wide, inside the given box.
    void strokeRoundedRect(float x, float y, float w, float h, float radius, float thickness, Color c);
    void fillCircle(float cx, float cy, float radius, Color c);
    void ring(float cx, float cy, float outerRadius, float innerRadius, Color c);
    void line(Vec2 a, Vec2 b, float thickness, Color c);
    // Replaces the pixels of a box with a gradient (top to bottom / left to right).
    void verticalGradient(int x, int y, int w, int h, Color top, Color bottom);
    void horizontalGradient(int x, int y, int w, int h, Color left, Color right);

private:
    int width_ = 0, height_ = 0;
    std::vector<uint8_t> pixels_;
};

} // namespace vel
