// The convex hull of a point cloud in its object's space (car bodies and other moving parts).
// The physics world picks it up when enabled; see Collider for how it joins a body.
#pragma once

#include <vector>

#include "platform/physics/collider.h"

namespace vel {

class ConvexHullCollider : public Collider {
public:
    ConvexHullCollider() : Collider(ColliderShape::ConvexHull) {}

    // Points in object space, m. Fewer than 4 points, or non-finite ones, give no shape (logged).
    const std::vector<Vec3>& points() const { return points_; }
    void setPoints(std::vector<Vec3> points);

private:
    std::vector<Vec3> points_;
};

} // namespace vel
