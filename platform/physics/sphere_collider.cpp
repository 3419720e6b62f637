/*
 * Stores the sphere's radius and reports a shape change only when the value differs.
 */
#include "platform/physics/sphere_collider.h"

namespace vel {

void SphereCollider::setRadius(float r) {
    if (r == radius_) return;
    radius_ = r;
    shapeChanged();
}

} // namespace vel
