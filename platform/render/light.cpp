#include "platform/render/light.h"

#include "platform/core/scene_object.h"

namespace vel {

Vec3 Light::direction() const { return object().drawRotation() * Vec3::forward(); }

} // namespace vel
