#include "platform/audio/audio_listener.h"

#include "platform/audio/audio_system.h"
#include "platform/core/world.h"

namespace vel {

AudioListener::~AudioListener() {
    if (system_) system_->removeListener(*this);
}

// Listeners tell the system when they start and stop hearing, so it never has to look for them.
void AudioListener::onEnable() { world().system<AudioSystem>().addListener(*this); }

void AudioListener::onDisable() {
    if (system_) system_->removeListener(*this);
}

} // namespace vel
