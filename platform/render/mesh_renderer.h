// Draws a mesh on its object with one material per sub-mesh slot. The renderer reads it every
// drawn frame; disabled renderers and renderers of inactive objects are not drawn.
#pragma once

#include <memory>
#include <vector>

#include "platform/core/component.h"
#include "platform/render/material.h"
#include "platform/render/mesh.h"

namespace vel {

class MeshRenderer : public Component {
public:
    MeshRenderer() = default;
    MeshRenderer(std::shared_ptr<Mesh> m, std::shared_ptr<Material> mat) : mesh(std::move(m)) {
        materials.push_back(std::move(mat));
    }

    std::shared_ptr<Mesh> mesh;                          // null draws nothing
    std::vector<std::shared_ptr<Material>> materials;    // slot i draws sub-mesh i; null slots are skipped
    bool castShadows = true;                             // into the sun's shadow map
    bool receiveShadows = true;

    // Slot 0 (null when there is none).
    Material* material() const { return materials.empty() ? nullptr : materials.front().get(); }
    const std::shared_ptr<Material>& sharedMaterial() const;
    // Replaces slot 0 (adds it when there is none).
    void setMaterial(std::shared_ptr<Material> m);
    // World-space bounds of the mesh at the object's current pose (empty box without a mesh).
    Bounds worldBounds() const;
};

} // namespace vel
