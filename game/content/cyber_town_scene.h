// The CyberTown map (build index 2, room "CyberTown"): the city of cyber_town_map.h with its
// game scene, loaded offline at once or online after the room was joined.
#pragma once

namespace vel {
class World;
}

namespace game {

void registerCyberTownScene(vel::World& world);

} // namespace game
