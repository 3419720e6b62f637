// The scene's reflection strength: the renderer scales ambient and specular light by the
// intensity of the first active probe (1 when there is none). Read every drawn frame.
#pragma once

#include "platform/core/component.h"

namespace vel {

class ReflectionProbe : public Component {
public:
    float intensity = 1.0f;  // 0..8, 1 = unscaled
};

} // namespace vel
