#include "game/bots/bare_copies.h"

#include <vector>

#include "platform/core/scene_object.h"
#include "platform/core/world.h"
#include "platform/net/net_observer.h"
#include "platform/net/network_view.h"
#include "platform/net/room_client.h"
#include "platform/physics/collider.h"
#include "platform/physics/rigid_body.h"

namespace game {
namespace {

bool kept(vel::Component& c) {
    return dynamic_cast<vel::RigidBody*>(&c) || dynamic_cast<vel::Collider*>(&c) ||
           dynamic_cast<vel::NetworkView*>(&c) || dynamic_cast<vel::NetObserver*>(&c);
}

// True when `o` keeps something; what it does not keep goes.
bool trim(vel::World& w, vel::SceneObject& o) {
    bool keeps = false;
    for (const auto& c : o.components()) {
        if (c->destroyed()) continue;
        if (kept(*c)) keeps = true;
        else w.destroy(*c);
    }
    // A copy of the list: destroying a child leaves it in place until the frame ends, but the
    // walk must not depend on that.
    const std::vector<vel::SceneObject*> children = o.children();
    for (vel::SceneObject* child : children) {
        if (trim(w, *child)) keeps = true;
        else w.destroy(*child);
    }
    return keeps;
}

} // namespace

void trimToBareCopy(vel::SceneObject& copy) { trim(copy.world(), copy); }

void makeRemoteCopiesBare(vel::World& world) { world.system<vel::RoomClient>().trimCopy = trimToBareCopy; }

} // namespace game
