// A sphere around the collider's centre (radius scaled by the largest axis of the object's scale).
// The physics world picks it up when enabled; see Collider for how it joins a body.
#pragma once

#include "platform/physics/collider.h"

namespace vel {

class SphereCollider : public Collider {
public:
    SphereCollider() : Collider(ColliderShape::Sphere) {}

    float radius() const { return radius_; }  // m, > 0; default 0.5
    void setRadius(float r);

private:
    float radius_ = 0.5f;
};

} // namespace vel
