/*
 * Rejects an unknown build index with a logged error, otherwise requests the load.
 */
#include "game/entry/scene_opener.h"

#include <string>

#include "platform/core/scene_object.h"
#include "platform/core/world.h"

namespace game {

void SceneOpener::OpenScene(int _id) {
    if (!world().hasScene(_id)) {
        world().log().error("SceneOpener: no scene with build index " + std::to_string(_id));
        return;
    }
    // Follows the check, so a bad index never turns the indicator on.
    if (loadingObj) loadingObj->setActive(true);
    world().loadScene(_id);
}

} // namespace game
