/*
 * Draws shapes into small bitmaps and reads single pixels back to check coverage, blending, bounds
 * and size limits. A last test checks that sprites have their own ids and count their edits.
 */
#include "platform/ui/bitmap.h"

#include <gtest/gtest.h>

#include "platform/ui/sprite.h"
#include "platform/ui/sprite_painter.h"

namespace vel {
namespace {

TEST(Bitmap, ShapesCoverTheirAreaWithSoftEdges) {
    Bitmap b(64, 64);
    b.fillCircle(32, 32, 20.3f, Color::red());
    EXPECT_EQ(b.pixel(32, 32), Color::red());
    EXPECT_EQ(b.pixel(2, 2).a, 0);
    // The circle ends at x = 32 + 20.3 = 52.3, inside pixel 52, so its alpha is partial.
    float edge = b.pixel(52, 32).a;  // the pixel the circle's edge crosses
    EXPECT_GT(edge, 0);
    EXPECT_LT(edge, 1);

    b.fill(Color::clear());
    b.ring(32, 32, 30, 20, Color::white());
    EXPECT_EQ(b.pixel(32, 32).a, 0);
    EXPECT_EQ(b.pixel(32 + 25, 32).a, 1);

    b.fill(Color::clear());
    b.fillRoundedRect(0, 0, 64, 32, 12, Color::blue());
    EXPECT_EQ(b.pixel(0, 0).a, 0);  // the corner is cut
    EXPECT_EQ(b.pixel(32, 16), Color::blue());
    EXPECT_EQ(b.pixel(32, 40).a, 0);
}

TEST(Bitmap, BlendingOutOfBoundsAndClampedSizes) {
    Bitmap b(4, 4, Color::white());
    // Opaque black at half coverage over white gives 1 * (1 - 0.5) = 0.5, and the alpha stays 1.
    b.blendPixel(1, 1, {0, 0, 0, 1}, 0.5f);
    Color c = b.pixel(1, 1);
    EXPECT_NEAR(c.r, 0.5f, 0.01f);
    EXPECT_EQ(c.a, 1);
    b.setPixel(-1, 99, Color::red());
    b.fillCircle(-100, -100, 50, Color::red());  // entirely outside: nothing happens
    EXPECT_EQ(b.pixel(-1, 99), Color::clear());
    Bitmap huge(1 << 20, -5);
    EXPECT_EQ(huge.width(), Bitmap::kMaxSide);
    EXPECT_EQ(huge.height(), 0);
    EXPECT_TRUE(huge.empty());
}

TEST(Sprite, EditsBumpTheVersionAndIdsDiffer) {
    auto a = SpritePainter::badge(32, Color::blue(), Color::white(), Color::yellow());
    auto b = SpritePainter::white();
    EXPECT_NE(a->id(), b->id());
    EXPECT_EQ(a->version(), 1u);
    a->edit().setPixel(0, 0, Color::red());
    a->replace(Bitmap(8, 8));
    // The version starts at 1; edit() and replace() add one each, giving 3.
    EXPECT_EQ(a->version(), 3u);
    EXPECT_EQ(a->width(), 8);
    EXPECT_EQ(b->bitmap().pixel(0, 0), Color::white());
}

} // namespace
} // namespace vel
