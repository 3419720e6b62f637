// The DriveGround map (build index 1, room "DriveGround"). A stand-in until the map and its
// game scene controller are built: loading it works, offline at once or online after the room
// was joined; it holds only its root object.
#pragma once

namespace vel {
class World;
}

namespace game {

void registerDriveGroundScene(vel::World& world);

} // namespace game
