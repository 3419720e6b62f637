/*
 * Edits, checks and generates triangle meshes. The generators append vertices and indices through
 * Builder, which keeps positions, normals, uvs and colours the same length, and then pass the mesh
 * to finish for its name, bounds and version. Winding and normals follow one rule: for a triangle
 * a, b, c, the cross product (b - a) x (c - a) points out of the front. Bounds are stored rather
 * than derived on demand, so code that moves vertices must call recalculateBounds itself.
 */
#include "platform/render/mesh.h"

#include <cmath>

namespace vel {

void Mesh::clear() {
    positions.clear();
    normals.clear();
    tangents.clear();
    colors.clear();
    uvs.clear();
    indices.clear();
    subMeshes.clear();
    bounds_ = {};
    markChanged();
}

SubMesh Mesh::subMesh(int i) const {
    // A mesh without sub-meshes still yields one range over all indices, matching subMeshCount()
    // of 1. Otherwise the index is clamped: with three sub-meshes, 7 gives the last and -1 the
    // first.
    if (subMeshes.empty()) return {0, static_cast<uint32_t>(indices.size())};
    return subMeshes[static_cast<size_t>(std::clamp(i, 0, static_cast<int>(subMeshes.size()) - 1))];
}

void Mesh::recalculateNormals() {
    normals.assign(positions.size(), Vec3{});
    // Leftover indices that form no whole triangle are ignored, and triangles pointing past the
    // positions are skipped.
    for (size_t i = 0; i + 2 < indices.size(); i += 3) {
        uint32_t a = indices[i], b = indices[i + 1], c = indices[i + 2];
        if (a >= positions.size() || b >= positions.size() || c >= positions.size()) continue;
        // Clockwise front faces in a left-handed frame: (b - a) x (c - a) points out of the front.
        Vec3 n = Vec3::cross(positions[b] - positions[a], positions[c] - positions[a]);
        // The cross product is left unnormalized on purpose: its length is twice the triangle's
        // area, so large triangles weigh more. Triangles sharing a vertex blend into a smooth
        // edge; a hard edge needs separate vertices.
        normals[a] += n;
        normals[b] += n;
        normals[c] += n;
    }
    for (Vec3& n : normals) {
        Vec3 u = n.normalized();
        // A vertex whose sum is zero, being unused or having normals that cancel, gets up instead
        // of a zero normal.
        n = u == Vec3{} ? Vec3::up() : u;
    }
    markChanged();
}

void Mesh::recalculateBounds() {
    if (positions.empty()) {
        bounds_ = {};
        return;
    }
    // Starting from a real vertex rather than a zero box keeps the origin out of the bounds of a
    // mesh that lies away from it. The version is not bumped here.
    bounds_.min = bounds_.max = positions.front();
    for (const Vec3& p : positions)
        for (int k = 0; k < 3; ++k) {
            bounds_.min[k] = std::min(bounds_.min[k], p[k]);
            bounds_.max[k] = std::max(bounds_.max[k], p[k]);
        }
}

bool Mesh::valid() const {
    size_t n = positions.size();
    auto fits = [n](size_t s) { return s == 0 || s == n; };
    if (!fits(normals.size()) || !fits(tangents.size()) || !fits(colors.size()) || !fits(uvs.size())) return false;
    if (indices.size() % 3 != 0) return false;
    for (uint32_t i : indices)
        if (i >= n) return false;
    for (const SubMesh& s : subMeshes)
        if (static_cast<size_t>(s.firstIndex) + s.indexCount > indices.size()) return false;
    return true;
}

void Mesh::setAllColors(Color c) {
    colors.assign(positions.size(), c);
    markChanged();
}

namespace {

// Appends to a mesh it only references, so the mesh must outlive it. Tangents are left empty,
// which valid() accepts.
struct Builder {
    Mesh& m;
    uint32_t vertex(Vec3 p, Vec3 n, Vec2 uv, Color c = Color::white()) {
        m.positions.push_back(p);
        m.normals.push_back(n);
        m.uvs.push_back(uv);
        m.colors.push_back(c);
        // The new vertex's index, ready for use in the index list.
        return static_cast<uint32_t>(m.positions.size() - 1);
    }
    // a, b, c, d around the quad, clockwise seen from the front.
    void quad(uint32_t a, uint32_t b, uint32_t c, uint32_t d) {
        // Both triangles share the diagonal a-c and keep the quad's turning direction.
        m.indices.insert(m.indices.end(), {a, b, c, a, c, d});
    }
    // A flat quad from its corner and two edges; the front is edgeU x edgeV... seen so that
    // u runs right and v runs up, which makes the winding clockwise for a viewer in front.
    void face(Vec3 corner, Vec3 edgeU, Vec3 edgeV, Color c = Color::white()) {
        // The order V x U gives the outward side: u = +X and v = +Y yield -Z, towards a viewer at
        // -Z looking along +Z. Both edges need length and must not be parallel, or there is no
        // normal.
        Vec3 n = Vec3::cross(edgeV, edgeU).normalized();
        uint32_t a = vertex(corner, n, {0, 0}, c);
        uint32_t b = vertex(corner + edgeV, n, {0, 1}, c);
        uint32_t d = vertex(corner + edgeU + edgeV, n, {1, 1}, c);
        uint32_t e = vertex(corner + edgeU, n, {1, 0}, c);
        quad(a, b, d, e);
    }
};

std::shared_ptr<Mesh> finish(std::shared_ptr<Mesh> m, const char* name) {
    m->name = name;
    m->recalculateBounds();
    m->markChanged();
    return m;
}

} // namespace

std::shared_ptr<Mesh> Mesh::box(Vec3 s) {
    auto m = std::make_shared<Mesh>();
    Builder b{*m};
    // Every face gets its own four vertices, 24 in all, because corners shared between faces could
    // not hold three different normals.
    Vec3 h = s * 0.5f;
    // Each face seen from outside: u to the viewer's right, v up.
    b.face({-h.x, -h.y, -h.z}, {s.x, 0, 0}, {0, s.y, 0});   // back (-z), viewer at -z looking +z
    b.face({h.x, -h.y, h.z}, {-s.x, 0, 0}, {0, s.y, 0});    // front (+z)
    b.face({-h.x, -h.y, h.z}, {0, 0, -s.z}, {0, s.y, 0});   // left (-x)
    b.face({h.x, -h.y, -h.z}, {0, 0, s.z}, {0, s.y, 0});    // right (+x)
    b.face({-h.x, h.y, -h.z}, {s.x, 0, 0}, {0, 0, s.z});    // top (+y)
    b.face({-h.x, -h.y, h.z}, {s.x, 0, 0}, {0, 0, -s.z});   // bottom (-y)
    return finish(m, "box");
}

std::shared_ptr<Mesh> Mesh::plane(float width, float depth, int cells) {
    auto m = std::make_shared<Mesh>();
    Builder b{*m};
    // Zero or negative counts become 1, which also keeps the divisions below valid.
    cells = std::max(1, cells);
    float cw = width / static_cast<float>(cells), cd = depth / static_cast<float>(cells);
    for (int z = 0; z <= cells; ++z)
        for (int x = 0; x <= cells; ++x)
            b.vertex({-width * 0.5f + cw * static_cast<float>(x), 0, -depth * 0.5f + cd * static_cast<float>(z)},
                     Vec3::up(), {static_cast<float>(x) / static_cast<float>(cells), static_cast<float>(z) / static_cast<float>(cells)});
    // Vertices are stored row by row along x, with cells + 1 in a row: for 2 cells, at(1, 2) is 2
    // * 3 + 1 = 7.
    auto at = [cells](int x, int z) { return static_cast<uint32_t>(z * (cells + 1) + x); };
    for (int z = 0; z < cells; ++z)
        for (int x = 0; x < cells; ++x) b.quad(at(x, z), at(x, z + 1), at(x + 1, z + 1), at(x + 1, z));
    return finish(m, "plane");
}

std::shared_ptr<Mesh> Mesh::ramp(float w, float h, float l) {
    auto m = std::make_shared<Mesh>();
    Builder b{*m};
    // No wall is needed at the low edge, where the height is 0.
    float hw = w * 0.5f, hl = l * 0.5f;
    // Slope: from the low edge (z = -hl, y = 0) up to the high edge (z = +hl, y = h).
    b.face({-hw, 0, -hl}, {w, 0, 0}, {0, h, l});
    b.face({hw, 0, hl}, {-w, 0, 0}, {0, h, 0});  // tall back wall at +z
    b.face({-hw, 0, hl}, {w, 0, 0}, {0, 0, -l}); // bottom
    // Triangular sides.
    Vec3 nl = Vec3::left(), nr = Vec3::right();
    uint32_t a = b.vertex({-hw, 0, -hl}, nl, {0, 0}), c = b.vertex({-hw, 0, hl}, nl, {1, 0}), d = b.vertex({-hw, h, hl}, nl, {1, 1});
    m->indices.insert(m->indices.end(), {a, c, d});
    a = b.vertex({hw, 0, -hl}, nr, {0, 0});
    c = b.vertex({hw, 0, hl}, nr, {1, 0});
    d = b.vertex({hw, h, hl}, nr, {1, 1});
    // The right side mirrors the left, so its last two corners are swapped to keep the front
    // facing outwards.
    m->indices.insert(m->indices.end(), {a, d, c});
    return finish(m, "ramp");
}

namespace {

// A closed cylinder along `axis` (0 = X, 1 = Y); side and caps coloured separately.
std::shared_ptr<Mesh> revolve(float r, float height, int seg, int axis, Color side, Color cap, float capInset) {
    auto m = std::make_shared<Mesh>();
    Builder b{*m};
    seg = std::max(3, seg);
    // Maps a distance along the axis and a point on the circle to a position. For Y the first two
    // coordinates trade places, which mirrors the shape, so the winding below depends on the axis.
    auto place = [axis](float along, float c, float s) -> Vec3 {
        return axis == 1 ? Vec3{c, along, s} : Vec3{along, c, s};
    };
    float h = height * 0.5f;
    // Runs one step past the last segment: the seam column is stored twice, with u = 0 and u = 1,
    // so the texture does not run backwards across the last quad.
    for (int i = 0; i <= seg; ++i) {
        float a = 2.0f * kPi * static_cast<float>(i) / static_cast<float>(seg);
        float c = std::cos(a), s = std::sin(a);
        float u = static_cast<float>(i) / static_cast<float>(seg);
        b.vertex(place(-h, r * c, r * s), place(0, c, s), {u, 0}, side);
        b.vertex(place(h, r * c, r * s), place(0, c, s), {u, 1}, side);
    }
    for (int i = 0; i < seg; ++i) {
        // Column i holds its low end at 2i and its high end at 2i + 1; for i = 1 the quad uses 2,
        // 3, 4 and 5.
        uint32_t a0 = static_cast<uint32_t>(2 * i), a1 = a0 + 1, b0 = a0 + 2, b1 = a0 + 3;
        if (axis == 1)
            b.quad(a0, a1, b1, b0);
        else
            b.quad(a0, b0, b1, a1);
    }
    for (int end = 0; end < 2; ++end) {
        float along = end ? h : -h;
        Vec3 n = place(end ? 1.0f : -1.0f, 0, 0);
        // Caps have vertices of their own, as their normals run along the axis while those of the
        // side point outwards.
        uint32_t centre = b.vertex(place(along, 0, 0), n, {0.5f, 0.5f}, cap);
        uint32_t first = static_cast<uint32_t>(m->positions.size());
        for (int i = 0; i <= seg; ++i) {
            float a = 2.0f * kPi * static_cast<float>(i) / static_cast<float>(seg);
            float c = std::cos(a), s = std::sin(a);
            float rr = r * capInset;
            b.vertex(place(along, rr * c, rr * s), n, {0.5f + 0.5f * c, 0.5f + 0.5f * s}, cap);
        }
        for (int i = 0; i < seg; ++i) {
            uint32_t p = first + static_cast<uint32_t>(i), q = p + 1;
            // Opposite caps need opposite windings, and the axis mirrors them again: the order is
            // reversed for the +Y cap and for the -X cap.
            bool flip = (axis == 1) == (end == 1);
            if (flip)
                m->indices.insert(m->indices.end(), {centre, q, p});
            else
                m->indices.insert(m->indices.end(), {centre, p, q});
        }
    }
    return m;
}

} // namespace

std::shared_ptr<Mesh> Mesh::cylinder(float radius, float height, int segments) {
    return finish(revolve(radius, height, segments, 1, Color::white(), Color::white(), 1.0f), "cylinder");
}

std::shared_ptr<Mesh> Mesh::wheel(float radius, float width, int segments) {
    constexpr Color kTread{0.12f, 0.12f, 0.13f, 1};
    constexpr Color kHub{0.75f, 0.76f, 0.78f, 1};
    auto m = revolve(radius, width, segments, 0, kTread, kHub, 1.0f);
    // Darken the cap's outer ring so the rim reads as tyre around a hub.
    for (size_t i = 0; i < m->positions.size(); ++i) {
        Vec3 p = m->positions[i];
        float rr = std::sqrt(p.y * p.y + p.z * p.z);
        // Cap normals have x = 1 or -1 and side normals x = 0, so this selects caps. Their
        // vertices lie only at the centre and the rim; with radius 0.35 the rim exceeds 0.217 and
        // turns dark, while the centre keeps the hub colour and the triangles fade between them.
        if (std::fabs(m->normals[i].x) > 0.5f && rr > radius * 0.62f) m->colors[i] = kTread;
    }
    return finish(m, "wheel");
}

std::shared_ptr<Mesh> Mesh::sphere(float radius, int segments) {
    auto m = std::make_shared<Mesh>();
    Builder b{*m};
    // Rings cover half a turn and segments a full one, so half as many rings give cells of similar
    // angle: 16 segments make 8 rings. The minimums keep the shape solid.
    int rings = std::max(2, segments / 2), seg = std::max(3, segments);
    for (int r = 0; r <= rings; ++r) {
        float v = static_cast<float>(r) / static_cast<float>(rings);
        float phi = kPi * v;
        for (int s = 0; s <= seg; ++s) {
            float u = static_cast<float>(s) / static_cast<float>(seg);
            float th = 2.0f * kPi * u;
            // Row 0 is the bottom pole (y = -1) and the last row the top. Each pole is a whole row
            // of coincident vertices, so one triangle of every quad touching it has no area.
            Vec3 n{std::sin(phi) * std::cos(th), -std::cos(phi), std::sin(phi) * std::sin(th)};
            b.vertex(n * radius, n, {u, v});
        }
    }
    auto at = [seg](int r, int s) { return static_cast<uint32_t>(r * (seg + 1) + s); };
    for (int r = 0; r < rings; ++r)
        for (int s = 0; s < seg; ++s) b.quad(at(r, s), at(r + 1, s), at(r + 1, s + 1), at(r, s + 1));
    return finish(m, "sphere");
}

} // namespace vel
