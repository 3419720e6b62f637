// The floating name tag above a car: on every other player's screen it shows the car owner's
// nickname, and it turns toward the main camera after each frame's updates. Offline, and on
// one's own car, the tag is empty. Sits on an object inside a car, with its 3D text on the same
// object or below it. The engine calls onStart and onLateFrame. Main thread only.
#pragma once

#include "platform/core/component.h"
#include "platform/core/ref.h"

namespace vel {
class SceneObject;
}

namespace game {

class Name3DTextCam : public vel::Component {
public:
    vel::Ref<vel::SceneObject> mainCam;  // the object tagged "MainCamera"; found at start

protected:
    void onStart() override;
    void onLateFrame() override;
};

} // namespace game
