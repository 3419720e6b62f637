// Car body meshes made from profiles: a side silhouette (the roof and bonnet line over the sill
// line) and a plan-view width curve are lofted into one smooth closed shell, whose window band
// becomes a second sub-mesh for the glass. Tyres with rounded sidewalls and spoked rims, and
// small parts (bumpers, lamps, mirrors, wings) built from rounded boxes. Headless: meshes only.
#pragma once

#include <memory>
#include <vector>

#include "platform/core/math.h"

namespace vel {
class Mesh;
}

namespace game {

// Car space: x right, y up, z forward; lengths in metres.
struct BodyProfile {
    float length = 4.0f;
    std::vector<vel::Vec2> top;        // (fraction of length from the rear 0..1, y) along the roof line
    std::vector<vel::Vec2> bottom;     // (fraction, y) along the sill line
    std::vector<vel::Vec2> halfWidth;  // (fraction, half width)
    float belt = 0.3f;                 // y of the window line
    float glassFrom = 0.3f, glassTo = 0.7f;  // length fractions where the windows run
    float roofFrom = 0.4f, roofTo = 0.6f;    // fractions of the painted roof panel between them
    float tumble = 0.2f;               // how much narrower the cabin is at the roof than at the belt
};

// Sub-mesh 0 is the painted shell, sub-mesh 1 the glass. `stations` rings along the length,
// `ring` points round each.
std::shared_ptr<vel::Mesh> loftBody(const BodyProfile& p, int stations = 44, int ring = 28);

// A tyre along X centred on the origin: sub-mesh 0 the rubber (tread and rounded sidewalls),
// sub-mesh 1 the rim with `spokes` spokes on the side facing +X (`outwardPlusX`) or -X.
std::shared_ptr<vel::Mesh> tyreWithRim(float radius, float width, bool outwardPlusX, int spokes = 5);

// A box with bevelled edges (`bevel` metres), centred on the origin.
std::shared_ptr<vel::Mesh> roundedBox(vel::Vec3 size, float bevel);

} // namespace game
