/*
 * Creates the object that draws the tyre marks, starting from an empty mesh.
 */
#include "game/content/skidmarks_content.h"

#include <memory>

#include "game/vehicle/skidmarks.h"
#include "platform/core/scene_object.h"
#include "platform/core/world.h"
#include "platform/render/material.h"
#include "platform/render/mesh.h"
#include "platform/render/mesh_renderer.h"

namespace game {

void buildSkidmarks(vel::World& world) {
    vel::SceneObject& o = world.create("Skidmarks");
    // White times the marks' (0, 0, 0, intensity): black, blended by the intensity.
    auto m = vel::Material::make(vel::Color::white(), "skidmarks");
    // Unlit, so scene lighting does not change the marks' colour.
    m->shading = vel::Shading::Unlit;
    m->transparent = true;
    // Faces are drawn whichever way their triangles wind.
    m->doubleSided = true;
    vel::MeshRenderer& r = o.add<vel::MeshRenderer>(std::make_shared<vel::Mesh>(), m);
    r.castShadows = false;
    r.receiveShadows = false;
    // Added last, when the object already has its MeshRenderer.
    o.add<Skidmarks>();
}

} // namespace game
