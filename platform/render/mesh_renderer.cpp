/*
 * Gives access to material slot 0 and computes the mesh's box in world space.
 */
#include "platform/render/mesh_renderer.h"

#include "platform/core/scene_object.h"

namespace vel {

const std::shared_ptr<Material>& MeshRenderer::sharedMaterial() const {
    // A lasting null pointer lets the function return a reference even when there are no slots.
    static const std::shared_ptr<Material> none;
    return materials.empty() ? none : materials.front();
}

void MeshRenderer::setMaterial(std::shared_ptr<Material> m) {
    if (materials.empty())
        materials.push_back(std::move(m));
    else
        materials.front() = std::move(m);
}

Bounds MeshRenderer::worldBounds() const {
    SceneObject& o = object();
    if (!mesh) return {o.position(), o.position()};
    const Bounds& b = mesh->bounds();
    // Starts inside out, so the first corner sets every limit.
    Bounds out{{INFINITY, INFINITY, INFINITY}, {-INFINITY, -INFINITY, -INFINITY}};
    for (int i = 0; i < 8; ++i) {
        // The bits of i choose min or max per axis: i = 5 takes max x, min y, max z. All eight
        // corners are needed because rotation can make any of them the extreme.
        Vec3 c{(i & 1) ? b.max.x : b.min.x, (i & 2) ? b.max.y : b.min.y, (i & 4) ? b.max.z : b.min.z};
        Vec3 w = o.transformPoint(c);
        for (int k = 0; k < 3; ++k) {
            out.min[k] = std::min(out.min[k], w[k]);
            out.max[k] = std::max(out.max[k], w[k]);
        }
    }
    return out;
}

} // namespace vel
