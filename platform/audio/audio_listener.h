// The ears of the scene (on the main camera). The audio system hears from one listener: the
// one that became active and enabled first, kept until it is disabled, deactivated or
// destroyed, then the next one still enabled. With none, nothing is heard, flat sound included.
#pragma once

#include "platform/core/component.h"

namespace vel {

class AudioSystem;

class AudioListener : public Component {
public:
    ~AudioListener() override;

    float volume = 1;  // scales everything heard, 0..1; default 1

protected:
    void onEnable() override;
    void onDisable() override;

private:
    friend class AudioSystem;
    AudioSystem* system_ = nullptr;  // set while registered with the audio system
};

} // namespace vel
