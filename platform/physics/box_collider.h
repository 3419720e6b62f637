// An axis-aligned box in its object's space (scaled by the object's scale). The physics world
// picks it up when enabled; see Collider for how it joins a body.
#pragma once

#include "platform/physics/collider.h"

namespace vel {

class BoxCollider : public Collider {
public:
    BoxCollider() : Collider(ColliderShape::Box) {}

    Vec3 size() const { return size_; }   // m, full edge lengths, each > 0; default (1, 1, 1)
    void setSize(Vec3 s);

private:
    Vec3 size_{1, 1, 1};
};

} // namespace vel
