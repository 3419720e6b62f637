// The DriveGround map (build index 1, room "DriveGround"): the proving ground of
// drive_ground_map.h with its game scene, loaded offline at once or online after the room was
// joined.
#pragma once

namespace vel {
class World;
}

namespace game {

void registerDriveGroundScene(vel::World& world);

} // namespace game
