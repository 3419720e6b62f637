// The icon drawn by code: opaque inside its rounded square, clear in the corners, and a
// picture (the car's white body against the road), not a flat fill.
#include <gtest/gtest.h>

#include "platform/render/app_icon.h"

namespace {

struct Px {
    int r, g, b, a;
};

Px at(const std::vector<uint8_t>& img, int size, float u, float v) {
    const size_t i = (static_cast<size_t>(v * static_cast<float>(size)) * static_cast<size_t>(size) +
                      static_cast<size_t>(u * static_cast<float>(size))) * 4;
    return {img[i], img[i + 1], img[i + 2], img[i + 3]};
}

TEST(AppIcon, ARoundedPictureAtEverySize) {
    for (int size : {16, 48, 256}) {
        const auto img = vel::drawAppIcon(size);
        ASSERT_EQ(img.size(), static_cast<size_t>(size * size * 4)) << size;
        EXPECT_EQ(at(img, size, 0.0f, 0.0f).a, 0) << size << ": corner";
        EXPECT_EQ(at(img, size, 0.5f, 0.5f).a, 255) << size << ": centre";
        const Px body = at(img, size, 0.5f, 0.6f), road = at(img, size, 0.5f, 0.95f), sky = at(img, size, 0.5f, 0.1f);
        EXPECT_GT(body.r + body.g + body.b, 600) << size << ": the car is light";
        EXPECT_LT(road.r + road.g + road.b, 150) << size << ": the road is dark";
        EXPECT_LT(sky.r, sky.b) << size << ": the sky is blue above";
    }
    EXPECT_EQ(vel::drawAppIcon(4).size(), 16u * 16u * 4u) << "tiny sizes are clamped";
}

} // namespace
