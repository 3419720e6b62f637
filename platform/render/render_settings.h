// Per-world look of the scene: ambient light, fog, sky and sun. A scene's builder sets them;
// they are reset to the defaults when a scene unloads, so one map's night never leaks into the
// menu. Headless worlds keep them too, so game code sets them whether or not anything draws.
#pragma once

#include <memory>

#include "platform/core/math.h"
#include "platform/core/ref.h"
#include "platform/core/world.h"
#include "platform/render/light.h"
#include "platform/render/material.h"
#include "platform/render/reflection_probe.h"

namespace vel {

class RenderSettings : public Subsystem {
public:
    explicit RenderSettings(World& w) : world_(w) {}

    Color ambientColor{0.42f, 0.45f, 0.52f, 1.0f};  // added to lit surfaces, scaled by the reflection strength
    // The night sky's own light (moon, the town's glow on the clouds), added as the sky's
    // "_Blend" rises, whatever the reflection strength: by night cars and kerbs still read.
    Color nightLight{0.0f, 0.0f, 0.0f, 1.0f};
    bool fog = true;
    Color fogColor{0.62f, 0.70f, 0.80f, 1.0f};
    float fogStart = 0.35f;                          // fraction of the far clip where fog begins, 0..1
    std::shared_ptr<Material> sky;                   // Shading::Sky material; null = camera clear colour
    Ref<Light> sun;                                  // null = the first active directional light
    Ref<ReflectionProbe> probe;                      // null = the first active probe

    // The sun in use this frame (see `sun`), or null.
    Light* activeSun() const;
    // Intensity of the probe in use, 1 without one.
    float reflectionStrength() const;
    void resetToDefaults();

    void sceneUnloading(int) override { resetToDefaults(); }

private:
    World& world_;
};

} // namespace vel
