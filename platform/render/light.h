// A light source. The renderer gathers the enabled lights of active objects each frame; a
// directional light shines along its object's forward axis, point and spot lights sit at the
// object's position (a spot along its forward axis).
#pragma once

#include "platform/core/component.h"
#include "platform/core/math.h"

namespace vel {

enum class LightType { Directional, Point, Spot };

class Light : public Component {
public:
    Light() = default;
    explicit Light(LightType t) : type(t) {}

    LightType type = LightType::Point;
    Color color = Color::white();
    float intensity = 1.0f;       // 0..8 typical; 0 gives no light
    float range = 10.0f;          // metres, point and spot: light fades to 0 at this distance
    float spotAngle = 30.0f;      // degrees, full cone angle (spot only)
    bool castShadows = true;      // directional only: the sun casts shadows (when quality and camera allow)

    // On when enabled and its object active; light with intensity 0 is skipped too.
    bool lit() const { return isActiveAndEnabled() && intensity > 0.0f; }
    Vec3 direction() const;  // world forward of the draw pose
};

} // namespace vel
