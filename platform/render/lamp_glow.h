// The visible lamp of a light (a car's brake lamp, a head lamp, a police flasher): the emission
// of its object's material follows the light, so a lit lamp glows on the lamp itself and a dark
// one shows only a faint tint. Needs a MeshRenderer with a material of its own on the object.
#pragma once

#include "platform/core/component.h"
#include "platform/core/math.h"
#include "platform/core/ref.h"
#include "platform/render/light.h"
#include "platform/render/mesh_renderer.h"

namespace vel {

class LampGlow : public Component {
public:
    Ref<Light> light;               // null: the light on this object
    Color glow{1, 1, 1, 1};         // emission at full strength
    float fullIntensity = 1.0f;     // light intensity that gives full strength
    float offLevel = 0.08f;         // fraction of `glow` while the light is off

    // Strength 0..1 for the light's current state.
    float strength() const;
    void onLateFrame() override;

private:
    // The object's own light and renderer, found once (again once gone): a map's many lamps
    // looked them up among their object's components every frame.
    mutable Ref<Light> ownLight_;
    Ref<MeshRenderer> renderer_;
};

} // namespace vel
