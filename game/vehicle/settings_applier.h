// Applies the stored settings when a map starts: the main camera's shadows and view distance,
// the chase camera's follow distance, the screen (full screen at the stored or the display's
// own size; the front end may keep its window) and which on-screen steer control shows.
// The engine calls onStart once.
#pragma once

#include <string>
#include <vector>

#include "platform/core/component.h"
#include "platform/core/ref.h"

namespace vel {
class SceneObject;
}

namespace game {

class SettingsApplier : public vel::Component {
public:
    vel::Ref<vel::SceneObject> ctlButtons;         // the on-screen steer buttons
    vel::Ref<vel::SceneObject> ctlSteer;           // the on-screen steering wheel
    std::vector<std::string> renderPipelineAssets;  // names only, filled by the scene

protected:
    void onStart() override;
};

} // namespace game
