// The score boxes of the two maps: glowing see-through gates across roads and over jumps, each
// granting its level score to the car this device drives when it passes fast enough. Each map
// builder calls its own function once.
#pragma once

#include <span>
#include <string_view>

#include "platform/core/math.h"

namespace vel {
class SceneObject;
class World;
} // namespace vel

namespace game {

struct ScoreBoxPlace {
    std::string_view name;  // object name
    vel::Vec3 foot;         // middle of the box's bottom, m
    float yaw = 0;          // degrees; the box's depth runs along its forward
    vel::Vec3 size;         // width, height, depth, m
    int amount = 0;         // level score per pass
    int minimumSpeed = 0;   // speed units
    std::string_view message;
    bool showAmount = false;
};

std::span<const ScoreBoxPlace> driveGroundScoreBoxes();
std::span<const ScoreBoxPlace> cyberTownScoreBoxes();

// One score box as placed (trigger, ScoreBox and its look).
vel::SceneObject& buildScoreBox(vel::World& world, const ScoreBoxPlace& place);
void buildScoreBoxes(vel::World& world, std::span<const ScoreBoxPlace> places);

} // namespace game
