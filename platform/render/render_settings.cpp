/*
 * Finds the sun and reflection strength in use, with a set reference winning over a search of the
 * world.
 */
#include "platform/render/render_settings.h"

namespace vel {

Light* RenderSettings::activeSun() const {
    // A chosen sun that is inactive gives null; the search below is not tried.
    if (Light* s = sun.get()) return s->isActiveAndEnabled() ? s : nullptr;
    for (Light* l : world_.findAll<Light>())
        if (l->type == LightType::Directional && l->enabled()) return l;
    return nullptr;
}

float RenderSettings::reflectionStrength() const {
    if (ReflectionProbe* p = probe.get()) return p->isActiveAndEnabled() ? p->intensity : 1.0f;
    for (ReflectionProbe* p : world_.findAll<ReflectionProbe>())
        if (p->enabled()) return p->intensity;
    return 1.0f;
}

void RenderSettings::resetToDefaults() {
    // The defaults live in the header's initialisers, so a new field needs its own copy here.
    RenderSettings fresh(world_);
    ambientColor = fresh.ambientColor;
    nightLight = fresh.nightLight;
    fog = fresh.fog;
    fogColor = fresh.fogColor;
    fogStart = fresh.fogStart;
    sky.reset();
    sun = nullptr;
    probe = nullptr;
}

} // namespace vel
