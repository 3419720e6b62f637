// Other players' cars in a world nobody watches (a headless bot's): a copy there needs only what
// moves it, its body and network view and what that view feeds, and what the bot's own car
// can run into, its colliders. Everything else of it (meshes, lamps, sounds, particles, name
// tag, mini-map icon, wheels, controller, damage) goes before it starts, so a world holding
// the 199 cars of a full room keeps a few kilobytes of each instead of a whole car.
#pragma once

#include "platform/core/component.h"

namespace vel {
class SceneObject;
class World;
}

namespace game {

// Takes from `copy` (just built, none of its components created yet) every component that is
// not a rigid body, a collider (wheels excepted), a network view or an observer of one, and
// every object left with none of those in its subtree.
void trimToBareCopy(vel::SceneObject& copy);

// From now on every remote copy `world`'s room client makes is trimmed so.
void makeRemoteCopiesBare(vel::World& world);

// Keeps a bot's physics to the cars its own car can meet: a copy further than kRestDistance
// from it (before it spawned, from the spawn point) leaves the physics world, its body,
// colliders and replication switched off, and stands at its owner's last streamed pose, put
// there each frame; back within kWakeDistance it is a followed body again. A world holding the
// 199 other cars of a full room then steps only the few near it, where every one of them had
// moved through the broadphase each step. The engine calls onFrame (after the physics steps
// and the room's dispatch).
class DistantCopies : public vel::Component {
public:
    static constexpr float kRestDistance = 30.0f;  // m across the ground
    // m: less than kRestDistance, so that a copy at the edge does not go in and out each frame,
    // and woken before it can reach the car: a frame of a slow round steps 0.16 s at most, in
    // which two cars at 40 m/s close by 13 m.
    static constexpr float kWakeDistance = 20.0f;

    // Copies resting now (as of the last frame).
    int resting() const { return resting_; }

protected:
    void onFrame() override;

private:
    int resting_ = 0;
};

} // namespace game
