// What the maps show beyond their drivable pieces, all made from seeds so every run looks the
// same: grain on the ground, kerbs, trees in instanced tiles, hills or a skyline past the
// boundary, window grids and night glow on buildings. Visual only: nothing here collides.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/core/math.h"

namespace vel {
class World;
class Mesh;
class Material;
class MeshInstances;
} // namespace vel

namespace game {

// Copies of one mesh, grouped in instanced tiles of the ground so each tile is culled whole.
class PropSet {
public:
    PropSet(std::shared_ptr<vel::Mesh> mesh, std::vector<std::shared_ptr<vel::Material>> materials,
            std::string name, bool shadows = true);
    void add(vel::World& w, vel::Vec3 at, vel::Quat rot = {}, vel::Vec3 scale = {1, 1, 1});
    // Tiles beyond `distance` metres draw `far` (same slots) instead; set before adding.
    void setFarMesh(std::shared_ptr<vel::Mesh> far, float distance) {
        far_ = std::move(far);
        farDistance_ = distance;
    }

private:
    std::shared_ptr<vel::Mesh> mesh_;
    std::vector<std::shared_ptr<vel::Material>> materials_;
    std::string name_;
    bool shadows_;
    std::shared_ptr<vel::Mesh> far_;
    float farDistance_ = 0;
    std::map<std::pair<int, int>, vel::MeshInstances*> tiles_;
};

// A unit box standing on its foot (0..1 in y), for props scaled per copy.
std::shared_ptr<vel::Mesh> footBox();
// A material that glows more as the sky darkens.
std::shared_ptr<vel::Material> nightGlow(vel::Color base, vel::Color emission, const char* name);

// Tyre walls on the outside of the loop's four corners (centres `centres`, `radius` to the
// wall), with colliders in segments.
void addTyreWalls(vel::World& w, const std::vector<vel::Vec2>& centres, const std::vector<float>& startDeg,
                  float radius);

// Fine grain and broad patches on every ground piece (by surface tag), window grids on
// buildings, neon that brightens as the sky darkens.
void dressSurfaces(vel::World& w);

// Red and white kerb strips along both edges of a road of `width` round a closed path.
void addKerbs(vel::World& w, const std::vector<vel::Vec2>& path, float width, float y);

// Coloured boards along the inner faces of a square map's boundary walls (half size `half`).
void addWallBoards(vel::World& w, float half, float height);

// Trees on the grass between `inner` and `outer` (half sizes of squares round the centre),
// grouped in instanced tiles.
void addTrees(vel::World& w, uint64_t seed, float inner, float outer, int count);

// Low hills in a ring between `from` and `to` metres from the centre.
void addHills(vel::World& w, uint64_t seed, float from, float to, int count);

// Towers in a ring past the city's edge, with window grids.
void addSkyline(vel::World& w, uint64_t seed, float from, float to, int count);

} // namespace game
