/*
 * Replaces the points and reports a change without comparing them.
 */
#include "platform/physics/convex_hull_collider.h"

namespace vel {

void ConvexHullCollider::setPoints(std::vector<Vec3> points) {
    points_ = std::move(points);
    shapeChanged();
}

} // namespace vel
