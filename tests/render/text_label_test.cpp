// A 3D label's look on screen: held to a readable size near and far, fading out toward its
// farthest distance instead of shrinking to a speck.
#include <gtest/gtest.h>

#include "platform/render/text_label_3d.h"

TEST(TextLabel3D, NearAndFarLabelsKeepAReadableSizeAndTheFarOnesFade) {
    vel::TextLabel3D t;  // 15..30 px, fading from half of 200 m
    struct Case {
        float projected, distance;
        float pixels, alpha;
        bool visible;
    } cases[] = {
        {400.0f, 1.0f, 30.0f, 1.0f, true},     // right at the camera: no giant tag
        {30.0f, 10.0f, 30.0f, 1.0f, true},     // at the ceiling exactly
        {22.0f, 20.0f, 22.0f, 1.0f, true},     // its own size between the bounds
        {8.0f, 60.0f, 15.0f, 1.0f, true},      // far: held up to the floor, not 8 px
        {4.0f, 100.0f, 15.0f, 1.0f, true},     // the fade starts here
        {3.0f, 150.0f, 15.0f, 0.5f, true},     // half way through the fade
        {2.0f, 200.0f, 15.0f, 0.0f, false},    // faded out at the farthest distance
        {2.0f, 201.0f, 0.0f, 0.0f, false},     // beyond it
        {50.0f, 0.0f, 0.0f, 0.0f, false},      // at or behind the eye
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.distance);
        const vel::TextLabel3D::Look look = t.lookAt(c.projected, c.distance);
        EXPECT_EQ(look.visible, c.visible);
        if (!c.visible) continue;
        EXPECT_FLOAT_EQ(look.pixels, c.pixels);
        EXPECT_NEAR(look.alpha, c.alpha, 1e-5f);
    }
}
