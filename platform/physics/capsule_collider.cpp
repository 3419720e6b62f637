/*
 * Stores the capsule's radius, height and axis; each setter reports a shape change only when its
 * value differs.
 */
#include "platform/physics/capsule_collider.h"

namespace vel {

void CapsuleCollider::setRadius(float r) {
    if (r == radius_) return;
    radius_ = r;
    shapeChanged();
}

void CapsuleCollider::setHeight(float h) {
    if (h == height_) return;
    height_ = h;
    shapeChanged();
}

void CapsuleCollider::setAxis(Axis a) {
    if (a == axis_) return;
    axis_ = a;
    shapeChanged();
}

} // namespace vel
