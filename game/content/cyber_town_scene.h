// The CyberTown map (build index 2, room "CyberTown"). A stand-in until the map and its game
// scene controller are built: loading it works, offline at once or online after the room was
// joined; it holds only its root object.
#pragma once

namespace vel {
class World;
}

namespace game {

void registerCyberTownScene(vel::World& world);

} // namespace game
