// Many copies of one mesh on one object (trees along a road, cones on a pad): each copy has a
// pose relative to the object. The renderer draws all copies of a material slot in one call and
// culls the set as a whole, so a map groups its props in tiles rather than in one huge set.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/core/component.h"
#include "platform/render/mat4.h"
#include "platform/render/material.h"
#include "platform/render/mesh.h"

namespace vel {

class MeshInstances : public Component {
public:
    MeshInstances() = default;
    MeshInstances(std::shared_ptr<Mesh> m, std::shared_ptr<Material> mat) : mesh(std::move(m)) {
        materials.push_back(std::move(mat));
    }

    std::shared_ptr<Mesh> mesh;                        // null draws nothing
    std::vector<std::shared_ptr<Material>> materials;  // slot i draws sub-mesh i; null slots are skipped
    bool castShadows = true;
    bool receiveShadows = true;
    // A cheaper stand-in (same slots) drawn instead when the whole set lies beyond `farDistance`
    // metres of the eye; null keeps `mesh` at every distance.
    std::shared_ptr<Mesh> farMesh;
    float farDistance = 120.0f;

    void add(Vec3 position, Quat rotation = {}, Vec3 scale = {1, 1, 1});
    void clear();
    const std::vector<Mat4>& poses() const { return poses_; }
    size_t count() const { return poses_.size(); }
    // Changes with every edit, and differs between any two sets: the renderer re-uploads when it
    // differs from what it holds.
    uint64_t version() const { return version_; }
    // Object-space bounds of every copy (empty box without a mesh or copies).
    Bounds localBounds() const;

private:
    std::vector<Mat4> poses_;
    uint64_t version_ = nextVersion();
    static uint64_t nextVersion();
};

} // namespace vel
