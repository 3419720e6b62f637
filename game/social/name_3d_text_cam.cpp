#include "game/social/name_3d_text_cam.h"

#include <string>

#include "game/entry/network_manager.h"
#include "platform/core/scene_object.h"
#include "platform/core/world.h"
#include "platform/net/net_player.h"
#include "platform/net/network_view.h"
#include "platform/render/camera.h"
#include "platform/render/text_label_3d.h"
#include "platform/ui/utf8.h"

namespace game {

void Name3DTextCam::onStart() {
    vel::World& w = world();
    mainCam = w.findWithTag(vel::Camera::kMainCameraTag);
    vel::TextLabel3D* text = object().getInChildren<vel::TextLabel3D>(true);
    if (!text) return;
    const NetworkManager* nm = NetworkManager::Instance(w);
    if (!nm || !nm->isMultiplayer) {
        text->text.clear();
        return;
    }
    const vel::NetworkView* view = object().getInParent<vel::NetworkView>();
    const vel::NetPlayerPtr owner = view ? view->owner() : nullptr;
    // One's own car carries no tag; nor does a car with no owner in a room (a garage copy).
    if (!owner || view->isMine()) {
        text->text.clear();
        return;
    }
    // The text mesh draws plain text: the nickname shows as typed, without the control
    // characters and direction overrides another client may have put in it.
    text->text = vel::Utf8::sanitize(owner->nickname());
}

void Name3DTextCam::onLateFrame() {
    vel::SceneObject* cam = mainCam.get();
    if (!cam) return;
    const vel::Vec3 toCam = cam->position() - object().position();
    if (toCam.sqrLength() > 0.0f) object().setRotation(vel::Quat::lookRotation(toCam));
}

} // namespace game
