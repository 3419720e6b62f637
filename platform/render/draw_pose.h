// The pose an object is drawn at this frame. Physics gives moving bodies an interpolated draw
// pose (SceneObject::setDrawPose); children without one of their own follow their parent's.
#pragma once

#include "platform/core/math.h"
#include "platform/core/scene_object.h"
#include "platform/render/mat4.h"

namespace vel {

struct DrawPose {
    Vec3 position;
    Quat rotation;
    Vec3 scale{1, 1, 1};

    // Composed from the nearest ancestor (or the object itself) that has a draw pose.
    static DrawPose of(const SceneObject& o);
    Mat4 matrix() const { return Mat4::trs(position, rotation, scale); }
    Vec3 forward() const { return rotation * Vec3::forward(); }
};

} // namespace vel
