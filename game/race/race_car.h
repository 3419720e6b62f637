// What the race asks of a car: which car a trigger's visitor belongs to, and holding a car on
// the start grid. Cars carry the tag "Player" on their root, where the rigid body is, while
// their colliders sit on child parts; a trigger reports the part it touched.
#pragma once

namespace vel {
class Collider;
class SceneObject;
} // namespace vel

namespace game {

inline constexpr const char* kRaceCarTag = "Player";

// The car (the root carrying the rigid body) that `part` belongs to when that root is tagged
// "Player", else null.
vel::SceneObject* raceCarOf(vel::Collider& part);

// The car this device drives, online: what the start zone and checkpoints react to.
vel::SceneObject* localRaceCar(vel::Collider& part);

// Switches the controller off, takes the motor torque off every wheel, holds them with
// `brakeTorque` and stops the body, so the car rests where it was put.
void freezeRaceCar(vel::SceneObject& car, float brakeTorque);
// Switches the controller back on; its next step sets the wheels' torques again.
void releaseRaceCar(vel::SceneObject& car);

} // namespace game
