// A capsule (cylinder with hemispherical ends) along one axis of its object's space.
// The physics world picks it up when enabled; see Collider for how it joins a body.
#pragma once

#include "platform/physics/collider.h"

namespace vel {

class CapsuleCollider : public Collider {
public:
    enum class Axis { X = 0, Y = 1, Z = 2 };

    CapsuleCollider() : Collider(ColliderShape::Capsule) {}

    float radius() const { return radius_; }  // m, > 0; default 0.5
    void setRadius(float r);
    float height() const { return height_; }  // m, end to end including both caps, >= 2·radius; default 2
    void setHeight(float h);
    Axis axis() const { return axis_; }       // default Y
    void setAxis(Axis a);

private:
    float radius_ = 0.5f;
    float height_ = 2.0f;
    Axis axis_ = Axis::Y;
};

} // namespace vel
