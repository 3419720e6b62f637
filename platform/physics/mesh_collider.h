// A triangle mesh in its object's space: roads, ramps, buildings. Static meshes collide as exact
// triangles; a mesh that is part of a moving body collides as the convex hull of its vertices.
// The physics world picks it up when enabled; see Collider for how it joins a body.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/physics/collider.h"

namespace vel {

class MeshCollider : public Collider {
public:
    MeshCollider() : Collider(ColliderShape::Mesh) {}

    // Vertices in object space (m) and three indices per triangle. Indices out of range,
    // a count that is not a multiple of 3, or non-finite vertices give no shape (logged).
    const std::vector<Vec3>& vertices() const { return vertices_; }
    const std::vector<uint32_t>& indices() const { return indices_; }
    void setMesh(std::vector<Vec3> vertices, std::vector<uint32_t> indices);

private:
    std::vector<Vec3> vertices_;
    std::vector<uint32_t> indices_;
};

} // namespace vel
