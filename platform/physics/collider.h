// Base of every collision shape component. A collider on a body's object, or on a child object
// of it (without a body of its own between), is a part of that body; any other collider is static.
// The physics world picks it up when it is enabled and follows its object's pose every step.
#pragma once

#include <cstdint>

#include "platform/core/component.h"
#include "platform/core/math.h"

namespace vel {

class RigidBody;
class PhysicsWorld;
namespace physics_detail { struct ColliderEntry; }

enum class ColliderShape { Box, Sphere, Capsule, ConvexHull, Mesh };

class Collider : public Component {
public:
    ColliderShape shape() const { return shape_; }

    Vec3 center() const { return center_; }       // m, offset of the shape in the object's space; default 0
    void setCenter(Vec3 c);
    bool isTrigger() const { return trigger_; }   // reports enter/stay/exit instead of colliding; default false
    void setTrigger(bool t);
    float friction() const { return friction_; }  // 0..2, contact friction coefficient; default 0.6
    void setFriction(float f);
    float bounciness() const { return bounciness_; }  // 0..1, restitution; default 0
    void setBounciness(float b);

    // The body this collider is a part of (null for a static collider), as of the last step.
    RigidBody* attachedBody() const;

    // Bumped by every change of the shape's description; the world rebuilds the shape at its next step.
    uint32_t shapeVersion() const { return shapeVersion_; }

protected:
    explicit Collider(ColliderShape s) : shape_(s) {}
    void shapeChanged();

    void onEnable() override;
    void onDisable() override;

private:
    friend class PhysicsWorld;

    ColliderShape shape_;
    Vec3 center_{};
    bool trigger_ = false;
    float friction_ = 0.6f;
    float bounciness_ = 0.0f;
    uint32_t shapeVersion_ = 1;
    physics_detail::ColliderEntry* entry_ = nullptr;  // owned by the physics world
};

} // namespace vel
