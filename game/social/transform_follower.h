// Moves the mini-map camera rig with the local player's car: each physics step to the car's
// position, turned to its heading only (it never tilts with the car), and publishes the car as
// the reference of every mini-map icon. The game scene controller hands the car over at each
// spawn (it is a GameCenter::CarTaker, attached when its map starts). The engine calls onStart
// and onStep. Main thread only.
#pragma once

#include "game/gamescene/game_center.h"
#include "platform/core/component.h"
#include "platform/core/ref.h"

namespace vel {
class SceneObject;
class World;
} // namespace vel

namespace game {

class TransformFollower : public vel::Component, public GameCenter::CarTaker {
public:
    vel::Ref<vel::SceneObject> target;  // the car followed; null until the local car is spawned

    // The car the world's follower last followed (shared by all mini-map icons); null before.
    static vel::SceneObject* MainPlayer(vel::World& world);

    void takeCar(vel::SceneObject& car) override { target = &car; }

protected:
    void onCreate() override;
    void onStart() override;
    void onStep() override;

private:
    vel::Ref<vel::SceneObject> mainPlayer_;
};

} // namespace game
