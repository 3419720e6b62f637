/*
 * Builds car part meshes in code from rings or grids of vertices. The builders collect triangles
 * in one index list per material part, and `finish` joins the lists into a single index buffer
 * with a sub-mesh for each, so the list order is the sub-mesh order. Winding is not planned by
 * hand: a builder hands `triangle` a rough outward direction and the corners are swapped when they
 * face the other way. `finish` has to come last, because it derives normals, bounds and missing
 * texture coordinates from the completed arrays.
 */
#include "game/content/car_bodies.h"

#include <algorithm>
#include <cmath>

#include "platform/render/mesh.h"

namespace game {

using vel::Color;
using vel::Mesh;
using vel::Vec2;
using vel::Vec3;

namespace {

constexpr float kPi = 3.14159265f;

// Piecewise-linear curve through (x, y) points sorted by x, held flat past the ends, smoothed
// by a cosine ease between points so the shell has no creases.
float sample(const std::vector<Vec2>& pts, float x) {
    // The points must be sorted, since the first one at or beyond x ends the search. An empty
    // curve gives 0.
    if (pts.empty()) return 0.0f;
    if (x <= pts.front().x) return pts.front().y;
    for (size_t i = 1; i < pts.size(); ++i) {
        if (x <= pts[i].x) {
            float t = (x - pts[i - 1].x) / std::max(1e-5f, pts[i].x - pts[i - 1].x);
            // The ease has zero slope at both ends, so neighbouring pieces meet flat. A quarter of
            // the way from y 1 to y 3, t becomes about 0.15 and the result about 1.29 instead of
            // 1.5.
            t = 0.5f - 0.5f * std::cos(t * kPi);
            return pts[i - 1].y + (pts[i].y - pts[i - 1].y) * t;
        }
    }
    return pts.back().y;
}

// Adds triangle a, b, c to `out`, wound so that its front faces `outward`.
void triangle(const Mesh& m, std::vector<uint32_t>& out, uint32_t a, uint32_t b, uint32_t c, Vec3 outward) {
    // Only the sign of the dot product matters, so `outward` may have any length. The corners must
    // already be in the mesh's positions.
    Vec3 n = Vec3::cross(m.positions[b] - m.positions[a], m.positions[c] - m.positions[a]);
    if (Vec3::dot(n, outward) < 0.0f) std::swap(b, c);
    out.insert(out.end(), {a, b, c});
}

void finish(Mesh& m, std::vector<std::vector<uint32_t>>& parts, bool keepNormals) {
    for (auto& p : parts) {
        // The start is read before the indices are appended: lists of 300 and 60 give (0, 300) and
        // (300, 60). An empty list still gets its entry, so later sub-mesh numbers do not shift.
        m.subMeshes.push_back({static_cast<uint32_t>(m.indices.size()), static_cast<uint32_t>(p.size())});
        m.indices.insert(m.indices.end(), p.begin(), p.end());
    }
    // Only a builder that wrote a normal for each vertex may keep them.
    if (!keepNormals) m.recalculateNormals();
    if (m.uvs.size() != m.positions.size()) m.uvs.assign(m.positions.size(), Vec2{});
    m.recalculateBounds();
    m.markChanged();
}

// A fractional power of a negative number is NaN, so the sign is taken off and put back. Exponents
// below 1 push values toward ±1, which squares the outline: 0.5 to the 0.35 is about 0.78.
float sgnPow(float v, float e) { return (v < 0 ? -1.0f : 1.0f) * std::pow(std::fabs(v), e); }

} // namespace

std::shared_ptr<Mesh> loftBody(const BodyProfile& p, int stations, int ring) {
    auto m = std::make_shared<Mesh>();
    m->name = "car body";
    stations = std::max(4, stations);
    // Rounded down to a multiple of 4 (30 becomes 28), so that points fall exactly on the top,
    // bottom and both sides of the ring.
    ring = std::max(8, ring / 4 * 4);
    const float half = p.length * 0.5f;
    std::vector<float> midY(static_cast<size_t>(stations));
    for (int s = 0; s < stations; ++s) {
        // Stations crowd toward the ends, where the shape turns fastest.
        float u = static_cast<float>(s) / static_cast<float>(stations - 1);
        // With 44 stations on a 4 m body the second ring lies about 5 mm from the end, where even
        // spacing would put it at 93 mm.
        float f = 0.5f - 0.5f * std::cos(u * kPi);
        float z = -half + f * p.length;
        float top = sample(p.top, f), bottom = sample(p.bottom, f), w = sample(p.halfWidth, f);
        // The floor on the half height keeps a ring open where the roof and sill curves meet or
        // cross.
        float mid = (top + bottom) * 0.5f, h = std::max(0.01f, (top - bottom) * 0.5f);
        midY[static_cast<size_t>(s)] = mid;
        for (int k = 0; k < ring; ++k) {
            float a = 2.0f * kPi * static_cast<float>(k) / static_cast<float>(ring);
            // A squarish superellipse: flat flanks and roof, rounded shoulders.
            float x = w * sgnPow(std::cos(a), 0.35f);
            float y = mid + h * sgnPow(std::sin(a), 0.45f);
            // Narrows the cabin linearly above the belt: with a tumble of 0.2 the width is 90%
            // halfway up and 80% at the top. Stations whose top stays under the belt, such as a
            // low bonnet, keep their full width.
            if (y > p.belt && top > p.belt) x *= 1.0f - p.tumble * (y - p.belt) / std::max(0.01f, top - p.belt);
            m->positions.push_back({x, y, z});
            m->colors.push_back(Color::white());
        }
    }
    std::vector<std::vector<uint32_t>> parts(2);
    // The modulo joins the last point of a ring to its first; stations do not wrap.
    auto at = [&](int s, int k) { return static_cast<uint32_t>(s * ring + (k % ring)); };
    for (int s = 0; s + 1 < stations; ++s)
        for (int k = 0; k < ring; ++k) {
            uint32_t a = at(s, k), b = at(s + 1, k), c = at(s + 1, k + 1), d = at(s, k + 1);
            Vec3 centre = (m->positions[a] + m->positions[c]) * 0.5f;
            float f = (centre.z + half) / p.length;
            float rim = sample(p.top, f);
            // Outward is measured from the ring's mid height at the same z, so it points sideways
            // or up and down, never along the car.
            Vec3 out = centre - Vec3{0, midY[static_cast<size_t>(s)], centre.z};
            // The window band: above the belt, inside the glasshouse, except the roof panel.
            bool glass = centre.y > p.belt + 0.03f && f > p.glassFrom && f < p.glassTo;
            // A quad within 9 cm of the roof line counts as roof, which leaves the steeper sides
            // of the cabin to the glass.
            bool roof = f > p.roofFrom && f < p.roofTo && centre.y > rim - 0.09f;
            // Whole quads go to one part or the other, and both index the same vertices, so no gap
            // opens between glass and paint.
            auto& part = parts[glass && !roof ? 1 : 0];
            triangle(*m, part, a, b, c, out);
            triangle(*m, part, a, c, d, out);
        }
    // End caps: a fan round each end ring's centre.
    for (int end = 0; end < 2; ++end) {
        int s = end == 0 ? 0 : stations - 1;
        Vec3 c{0, midY[static_cast<size_t>(s)], m->positions[at(s, 0)].z};
        uint32_t centre = static_cast<uint32_t>(m->positions.size());
        m->positions.push_back(c);
        m->colors.push_back(Color::white());
        Vec3 out{0, 0, end == 0 ? -1.0f : 1.0f};
        for (int k = 0; k < ring; ++k) triangle(*m, parts[0], centre, at(s, k), at(s, k + 1), out);
    }
    finish(*m, parts, false);
    return m;
}

std::shared_ptr<Mesh> tyreWithRim(float radius, float width, bool outwardPlusX, int spokes) {
    auto m = std::make_shared<Mesh>();
    m->name = "tyre";
    // Mirrors the x of every feature for the other side of the car; `triangle` then corrects the
    // winding that mirroring reverses.
    const float side = outwardPlusX ? 1.0f : -1.0f;
    const float hw = width * 0.5f, rimR = radius * 0.64f;
    const int segs = 28;
    // The tyre's cross-section, from the outer bead over the tread to the inner bead: (x, r).
    const Vec2 profile[] = {{hw * 0.92f, rimR},           {hw, rimR + (radius - rimR) * 0.3f},
                            {hw, radius - 0.05f},          {hw * 0.82f, radius - 0.01f},
                            {hw * 0.45f, radius},          {-hw * 0.45f, radius},
                            {-hw * 0.82f, radius - 0.01f}, {-hw, radius - 0.05f},
                            {-hw, rimR + (radius - rimR) * 0.3f}, {-hw * 0.92f, rimR}};
    const int np = static_cast<int>(std::size(profile));
    std::vector<std::vector<uint32_t>> parts(2);
    // The last column repeats the first at a full turn, so the quads below need no wrap-around.
    for (int s = 0; s <= segs; ++s) {
        float a = 2.0f * kPi * static_cast<float>(s) / static_cast<float>(segs);
        for (int k = 0; k < np; ++k) {
            Vec2 q = profile[k];
            m->positions.push_back({q.x * side, q.y * std::cos(a), q.y * std::sin(a)});
            // Only the two profile points at 0.45 of the half width pass this test, and they
            // darken the tread.
            bool tread = std::fabs(q.x) < hw * 0.5f;
            float shade = tread ? 0.75f : 1.0f;
            m->colors.push_back({shade, shade, shade, 1});
        }
    }
    const float midR = (radius + rimR) * 0.5f;
    for (int s = 0; s < segs; ++s)
        for (int k = 0; k + 1 < np; ++k) {
            // Vertices are stored section by section, 10 to each: for s = 2 and k = 3 the corners
            // are 23, 24, 34 and 33.
            uint32_t a = static_cast<uint32_t>(s * np + k), b = a + 1, c = a + static_cast<uint32_t>(np) + 1,
                     d = a + static_cast<uint32_t>(np);
            Vec3 centre = (m->positions[a] + m->positions[c]) * 0.5f;
            float r = std::sqrt(centre.y * centre.y + centre.z * centre.z);
            Vec3 radial = r > 1e-4f ? Vec3{0, centre.y / r, centre.z / r} : Vec3{};
            // Outward is taken from the middle of the rubber, not from the axle: the tread faces
            // away from the axle, while surfaces below the middle radius lean toward it.
            Vec3 out = Vec3{centre.x, 0, 0} + radial * (r - midR);
            triangle(*m, parts[0], a, b, c, out);
            triangle(*m, parts[0], a, c, d, out);
        }
    // Rim: a dished disc a little inside the outer face, a hub and spokes standing off it.
    auto disc = [&](float x, float r0, float r1, int part, float facing) {
        // An inner radius of 0 collapses the inner circle to the centre, so half of the triangles
        // have no area and the rest form a fan.
        uint32_t base = static_cast<uint32_t>(m->positions.size());
        for (int s = 0; s <= segs; ++s) {
            float a = 2.0f * kPi * static_cast<float>(s) / static_cast<float>(segs);
            m->positions.push_back({x, r0 * std::cos(a), r0 * std::sin(a)});
            m->positions.push_back({x, r1 * std::cos(a), r1 * std::sin(a)});
            m->colors.push_back(Color::white());
            m->colors.push_back(Color::white());
        }
        for (int s = 0; s < segs; ++s) {
            uint32_t a = base + static_cast<uint32_t>(2 * s);
            triangle(*m, parts[static_cast<size_t>(part)], a, a + 1, a + 3, {facing, 0, 0});
            triangle(*m, parts[static_cast<size_t>(part)], a, a + 3, a + 2, {facing, 0, 0});
        }
    };
    const float face = hw * 0.85f * side;
    // Keep these three discs in this order with no vertices added after them: the colouring loop
    // finds the barrel by counting back from the end. Each disc has 58 vertices, so the barrel is
    // the 58 before the last 58.
    disc(face, rimR * 0.86f, rimR, 1, side);             // the rim's lip
    // The barrel lies 6 cm behind the face. Spokes are 5 cm deep and stop just short of it, while
    // the 7 cm hub reaches through.
    disc(face - 0.06f * side, 0.0f, rimR * 0.9f, 1, side); // the dark barrel behind the spokes
    disc(-hw * 0.9f * side, 0.0f, rimR, 0, -side);       // closes the inner side
    // Colour the barrel darker so the spokes read against it.
    for (size_t i = m->positions.size() - 2 * static_cast<size_t>(segs + 1) * 2; i < m->positions.size() - 2 * static_cast<size_t>(segs + 1); ++i)
        m->colors[i] = {0.25f, 0.25f, 0.27f, 1};
    auto spokeBox = [&](float angle, float len, float thick, float depth, float centreR) {
        uint32_t base = static_cast<uint32_t>(m->positions.size());
        Vec3 dir{0, std::cos(angle), std::sin(angle)}, across{0, -std::sin(angle), std::cos(angle)};
        Vec3 c = Vec3{face - depth * 0.5f * side, 0, 0} + dir * centreR;
        for (int i = 0; i < 8; ++i) {
            // The bits of i choose the corner: bit 0 the depth, bit 1 the length, bit 2 the
            // thickness. The corners of a face in the table below share one bit value.
            float sx = (i & 1) ? 0.5f : -0.5f, sy = (i & 2) ? 0.5f : -0.5f, sz = (i & 4) ? 0.5f : -0.5f;
            m->positions.push_back(c + Vec3{sx * depth, 0, 0} + dir * (sy * len) + across * (sz * thick));
            m->colors.push_back(Color::white());
        }
        const int faces[6][4] = {{0, 2, 6, 4}, {1, 3, 7, 5}, {0, 1, 5, 4}, {2, 3, 7, 6}, {0, 1, 3, 2}, {4, 5, 7, 6}};
        for (auto& q : faces) {
            Vec3 fc{};
            for (int v : q) fc += m->positions[base + static_cast<uint32_t>(v)];
            fc = fc * 0.25f;
            triangle(*m, parts[1], base + q[0], base + q[1], base + q[2], fc - c);
            triangle(*m, parts[1], base + q[0], base + q[2], base + q[3], fc - c);
        }
    };
    for (int i = 0; i < spokes; ++i) {
        float a = 2.0f * kPi * static_cast<float>(i) / static_cast<float>(spokes);
        // Centred at half the rim radius with a length of 0.72, a spoke runs from 0.14 to 0.86 of
        // it: from inside the hub to the inner edge of the lip.
        spokeBox(a, rimR * 0.72f, rimR * 0.2f, 0.05f, rimR * 0.5f);
    }
    spokeBox(0.0f, rimR * 0.34f, rimR * 0.34f, 0.07f, 0.0f);  // hub
    finish(*m, parts, false);
    return m;
}

std::shared_ptr<Mesh> roundedBox(Vec3 size, float bevel) {
    auto m = std::make_shared<Mesh>();
    m->name = "rounded box";
    Vec3 h = size * 0.5f;
    // The cap at 95% of the smallest half size keeps the inner box from shrinking to nothing: a
    // part 0.1 thick gets at most 0.0475.
    bevel = std::clamp(bevel, 0.0f, std::min({h.x, h.y, h.z}) * 0.95f);
    Vec3 in{h.x - bevel, h.y - bevel, h.z - bevel};
    const int K = 3;  // steps per quarter turn
    std::vector<std::vector<uint32_t>> parts(1);
    const int cols = 4 * (K + 1), rows = 2 * (K + 1);
    for (int r = 0; r < rows; ++r) {
        int hemi = r / (K + 1), j = r % (K + 1);
        // Rows 3 and 4 both lie at 90 degrees, one for the upper corners and one for the lower, so
        // the quads between them form the flat sides. Columns repeat their angle at the quadrant
        // borders in the same way.
        float phi = (static_cast<float>(hemi) + static_cast<float>(j) / static_cast<float>(K)) * kPi * 0.5f;
        float sy = hemi == 0 ? 1.0f : -1.0f;
        for (int c = 0; c < cols; ++c) {
            int q = c / (K + 1), k = c % (K + 1);
            float th = (static_cast<float>(q) + static_cast<float>(k) / static_cast<float>(K)) * kPi * 0.5f;
            Vec3 n{std::sin(phi) * std::cos(th), std::cos(phi), std::sin(phi) * std::sin(th)};
            float sx = (q == 0 || q == 3) ? 1.0f : -1.0f, sz = q < 2 ? 1.0f : -1.0f;
            // Each vertex is a corner of the inner box pushed out by the bevel along its normal,
            // so the eight corners are parts of spheres.
            m->positions.push_back(Vec3{sx * in.x, sy * in.y, sz * in.z} + n * bevel);
            m->normals.push_back(n);
            m->colors.push_back(Color::white());
        }
    }
    auto at = [&](int r, int c) { return static_cast<uint32_t>(r * cols + (c % cols)); };
    for (int r = 0; r + 1 < rows; ++r)
        for (int c = 0; c < cols; ++c) {
            uint32_t a = at(r, c), b = at(r + 1, c), cc = at(r + 1, c + 1), d = at(r, c + 1);
            Vec3 centre = (m->positions[a] + m->positions[b] + m->positions[cc] + m->positions[d]) * 0.25f;
            // Skips quads shrunk to a point, as happens at the corners when the bevel is 0.
            if ((m->positions[a] - m->positions[cc]).length() < 1e-6f && (m->positions[b] - m->positions[d]).length() < 1e-6f)
                continue;
            // The box is convex and centred on the origin, so a quad's own centre serves as its
            // outward direction.
            triangle(*m, parts[0], a, b, cc, centre);
            triangle(*m, parts[0], a, cc, d, centre);
        }
    // Top and bottom panels join the four corners of the first and last rows.
    for (int r : {0, rows - 1}) {
        uint32_t q[4];
        // In the first and last rows the four columns of a quadrant coincide, so columns 0, 4, 8
        // and 12 give the panel's corners.
        for (int i = 0; i < 4; ++i) q[i] = at(r, i * (K + 1));
        Vec3 out{0, r == 0 ? 1.0f : -1.0f, 0};
        triangle(*m, parts[0], q[0], q[1], q[2], out);
        triangle(*m, parts[0], q[0], q[2], q[3], out);
    }
    // The normals written above are kept: they point straight along an axis at the edges of the
    // flat faces, so these shade flat while the bevels shade round.
    finish(*m, parts, true);
    return m;
}

} // namespace game
