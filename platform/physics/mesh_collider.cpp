/*
 * Replaces vertices and indices together, so one shape change covers both.
 */
#include "platform/physics/mesh_collider.h"

namespace vel {

void MeshCollider::setMesh(std::vector<Vec3> vertices, std::vector<uint32_t> indices) {
    vertices_ = std::move(vertices);
    indices_ = std::move(indices);
    shapeChanged();
}

} // namespace vel
