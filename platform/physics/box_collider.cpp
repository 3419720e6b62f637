/*
 * Stores the box's size and reports only real changes.
 */
#include "platform/physics/box_collider.h"

namespace vel {

void BoxCollider::setSize(Vec3 s) {
    if (s == size_) return;
    size_ = s;
    shapeChanged();
}

} // namespace vel
