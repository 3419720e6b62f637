/*
 * Takes a light's direction from DrawPose rather than from the object itself.
 */
#include "platform/render/light.h"

#include "platform/render/draw_pose.h"

namespace vel {

Vec3 Light::direction() const { return DrawPose::of(object()).forward(); }

} // namespace vel
