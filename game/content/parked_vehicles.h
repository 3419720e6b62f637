// Parked vans on both maps: pushable scene objects of the room, owned by its master client, each
// with the location check and contact handling of VehicleNetworkController. They stand frozen
// until a car hits one faster than 2 m/s, slide, and freeze again 3 seconds later. Their poses
// are not streamed (a stream per van would multiply the master's message rate): each device
// moves its own copy, and the location check holds a copy that strayed over 10 m for a second.
// The players' cars do not carry the controller.
#pragma once

#include <span>

#include "platform/core/math.h"

namespace vel {
class World;
}

namespace game {

struct ParkedSpot {
    vel::Vec3 foot;  // middle of the van's underside on the ground
    float yaw;       // degrees
};

// Scene view numbers of the vans: this base plus their index (the chat has 777, the race 778).
inline constexpr int kParkedVanViewIdBase = 800;

std::span<const ParkedSpot> driveGroundParkedSpots();
std::span<const ParkedSpot> cyberTownParkedSpots();

// The vans, named "ParkedVan<k>", one per spot.
void buildParkedVehicles(vel::World& world, std::span<const ParkedSpot> spots);

} // namespace game
