// The test track's view of its car: the chase camera and the dashboard with the on-screen
// controls. Called once by the test track's builder after the car exists.
#pragma once

namespace vel {
class World;
class SceneObject;
} // namespace vel

namespace game {

void buildTestTrackView(vel::World& world, vel::SceneObject& car);

} // namespace game
