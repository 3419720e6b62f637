// The ears of the scene: the audio system hears from the first active, enabled listener (the
// one on the active camera). Disabling every listener silences the positional and flat sound.
#pragma once

#include "platform/core/component.h"

namespace vel {

class AudioListener : public Component {
public:
    float volume = 1;  // scales everything heard, 0..1; default 1
};

} // namespace vel
