/*
 * On a late frame, if the object has a material, its emission becomes `glow` scaled by the light's
 * strength, with the component lookups cached.
 */
#include "platform/render/lamp_glow.h"

#include <algorithm>

#include "platform/core/scene_object.h"
#include "platform/render/mesh_renderer.h"

namespace vel {

float LampGlow::strength() const {
    if (!light && !ownLight_) ownLight_ = object().get<Light>();
    const Light* l = light ? light.get() : ownLight_.get();
    if (!l || !l->lit()) return std::clamp(offLevel, 0.0f, 1.0f);
    // Intensity 0.5 against fullIntensity 2 gives 0.25, with offLevel as the floor; a
    // fullIntensity of 0 or less counts as full strength.
    float on = fullIntensity > 0.0f ? l->intensity / fullIntensity : 1.0f;
    return std::clamp(std::max(on, offLevel), 0.0f, 1.0f);
}

void LampGlow::onLateFrame() {
    if (!renderer_) renderer_ = object().get<MeshRenderer>();
    MeshRenderer* r = renderer_.get();
    if (!r || !r->material()) return;
    float s = strength();
    r->material()->emission = {glow.r * s, glow.g * s, glow.b * s, 1.0f};
}

} // namespace vel
