#include "platform/render/lamp_glow.h"

#include <algorithm>

#include "platform/core/scene_object.h"
#include "platform/render/mesh_renderer.h"

namespace vel {

float LampGlow::strength() const {
    const Light* l = light ? light.get() : object().get<Light>();
    if (!l || !l->lit()) return std::clamp(offLevel, 0.0f, 1.0f);
    float on = fullIntensity > 0.0f ? l->intensity / fullIntensity : 1.0f;
    return std::clamp(std::max(on, offLevel), 0.0f, 1.0f);
}

void LampGlow::onLateFrame() {
    MeshRenderer* r = object().get<MeshRenderer>();
    if (!r || !r->material()) return;
    float s = strength();
    r->material()->emission = {glow.r * s, glow.g * s, glow.b * s, 1.0f};
}

} // namespace vel
