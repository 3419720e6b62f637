// For a widget that loads a scene by its build index: shows the loading indicator, then loads.
// Called by widgets on the main thread.
#pragma once

#include "platform/core/component.h"
#include "platform/core/ref.h"

namespace vel {
class SceneObject;
}

namespace game {

class SceneOpener : public vel::Component {
public:
    vel::Ref<vel::SceneObject> loadingObj;  // shown while the scene loads; optional

    void OpenScene(int _id);
};

} // namespace game
