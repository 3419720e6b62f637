// What the maps show beyond their drivable pieces, all made from seeds so every run looks the
// same: grain on the ground, kerbs, trees in instanced tiles, hills or a skyline past the
// boundary, window grids and night glow on buildings. Visual only: nothing here collides.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/core/math.h"

namespace vel {
class World;
}

namespace game {

// Fine grain and broad patches on every ground piece (by surface tag), window grids on
// buildings, neon that brightens as the sky darkens.
void dressSurfaces(vel::World& w);

// Red and white kerb strips along both edges of a road of `width` round a closed path.
void addKerbs(vel::World& w, const std::vector<vel::Vec2>& path, float width, float y);

// Trees on the grass between `inner` and `outer` (half sizes of squares round the centre),
// grouped in instanced tiles.
void addTrees(vel::World& w, uint64_t seed, float inner, float outer, int count);

// Low hills in a ring between `from` and `to` metres from the centre.
void addHills(vel::World& w, uint64_t seed, float from, float to, int count);

// Towers in a ring past the city's edge, with window grids.
void addSkyline(vel::World& w, uint64_t seed, float from, float to, int count);

} // namespace game
