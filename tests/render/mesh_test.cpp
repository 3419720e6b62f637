/*
 * Checks the mesh generators and the bookkeeping of Mesh itself. One parameterised test runs over
 * a table of shapes and compares size, winding and normals with what each row expects. The plain
 * tests then edit a mesh's public arrays directly, to pin down when it counts as valid, when its
 * version rises and which index range a submesh number selects.
 */
#include <gtest/gtest.h>

#include <functional>

#include "platform/render/mesh.h"

using namespace vel;

namespace {

// One row of the shape table. It holds a function instead of a mesh, so the mesh is built inside
// the running test and not while the tests are being registered.
struct Generated {
    const char* name;
    std::function<std::shared_ptr<Mesh>()> make;
    Vec3 size;  // expected bounds
    bool closed;  // every face points away from the centre
};

// GoogleTest finds this by argument-dependent lookup and prints the shape's name in place of the
// struct's raw bytes.
[[maybe_unused]] void PrintTo(const Generated& g, std::ostream* os) { *os << g.name; }

// t is the position of the triangle's first entry in indices, not the triangle's number. The
// result is not normalised: its length is twice the area, which lets the caller spot slivers.
Vec3 faceNormal(const Mesh& m, size_t t) {
    Vec3 a = m.positions[m.indices[t]], b = m.positions[m.indices[t + 1]], c = m.positions[m.indices[t + 2]];
    return Vec3::cross(b - a, c - a);
}

Vec3 centroid(const Mesh& m, size_t t) {
    return (m.positions[m.indices[t]] + m.positions[m.indices[t + 1]] + m.positions[m.indices[t + 2]]) / 3.0f;
}

} // namespace

class MeshGenerators : public ::testing::TestWithParam<Generated> {};

// Winding decides what the renderer culls: a generator whose faces point inward draws inside-out.
TEST_P(MeshGenerators, ValidWithOutwardFacesAndMatchingNormals) {
    const Generated& g = GetParam();
    auto m = g.make();
    ASSERT_TRUE(m->valid());
    ASSERT_GT(m->triangleCount(), 0u);
    EXPECT_EQ(m->normals.size(), m->vertexCount());
    EXPECT_EQ(m->uvs.size(), m->vertexCount());
    Vec3 size = m->bounds().size();
    EXPECT_NEAR(size.x, g.size.x, 1e-4f);
    EXPECT_NEAR(size.y, g.size.y, 1e-4f);
    EXPECT_NEAR(size.z, g.size.z, 1e-4f);
    Vec3 centre = m->bounds().center();
    for (size_t t = 0; t < m->indices.size(); t += 3) {
        Vec3 n = faceNormal(*m, t);
        // With almost no area the cross product's direction is only rounding noise, so neither
        // check below would mean anything.
        if (n.sqrLength() < 1e-12f) continue;  // degenerate sliver at a pole
        for (int k = 0; k < 3; ++k)
            EXPECT_GT(Vec3::dot(n, m->normals[m->indices[t + static_cast<size_t>(k)]]), 0.0f)
                << g.name << " triangle " << t / 3 << " winds against its normals";
        // The slack admits a face whose plane runs through the centre, such as a wedge's slope,
        // where the product is zero up to rounding. An open mesh has no inside, so its faces must
        // point up instead.
        if (g.closed) EXPECT_GE(Vec3::dot(n, centroid(*m, t) - centre), -1e-5f) << g.name << " triangle " << t / 3;
        else EXPECT_GT(n.y, 0.0f);
    }
}

// Round shapes are sized by diameter: a wheel of radius 0.4 and width 0.3, with its axle along x,
// measures 0.3 by 0.8 by 0.8. Segment counts are multiples of four, so a ring that starts on an
// axis reaches its full extent both ways; ten segments would fall short on one.
INSTANTIATE_TEST_SUITE_P(
    All, MeshGenerators,
    ::testing::Values(Generated{"box", [] { return Mesh::box({2, 1, 3}); }, {2, 1, 3}, true},
                      Generated{"cylinder", [] { return Mesh::cylinder(0.5f, 2, 12); }, {1, 2, 1}, true},
                      Generated{"plane", [] { return Mesh::plane(4, 6, 3); }, {4, 0, 6}, false},
                      Generated{"ramp", [] { return Mesh::ramp(2, 1, 4); }, {2, 1, 4}, true},
                      Generated{"sphere", [] { return Mesh::sphere(1, 16); }, {2, 2, 2}, true},
                      Generated{"wheel", [] { return Mesh::wheel(0.4f, 0.3f, 16); }, {0.3f, 0.8f, 0.8f}, true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Mesh, EditsBumpTheVersionAndValidityCatchesBadLists) {
    auto m = Mesh::box();
    uint64_t v = m->version();
    m->positions[0].x += 0.1f;
    m->markChanged();
    EXPECT_GT(m->version(), v);
    v = m->version();

    m->colors.pop_back();  // one colour short
    EXPECT_FALSE(m->valid());
    // Refills the list to one colour per vertex and raises the version without a call to
    // markChanged.
    m->setAllColors({0, 0, 0, 0.5f});
    EXPECT_TRUE(m->valid());
    EXPECT_GT(m->version(), v);

    m->indices.push_back(static_cast<uint32_t>(m->vertexCount()));  // out of range, and not a whole triangle
    EXPECT_FALSE(m->valid());
    m->indices.pop_back();
    m->subMeshes = {{0, 6}, {6, static_cast<uint32_t>(m->indices.size())}};  // second runs past the end
    EXPECT_FALSE(m->valid());

    m->clear();
    EXPECT_TRUE(m->valid());
    EXPECT_EQ(m->vertexCount(), 0u);
    EXPECT_EQ(m->subMesh(3).indexCount, 0u);
}

TEST(Mesh, RecalculatedNormalsPointOutOfABox) {
    auto m = Mesh::box({1, 1, 1});
    m->normals.clear();
    m->recalculateNormals();
    for (size_t i = 0; i < m->vertexCount(); ++i) {
        EXPECT_NEAR(m->normals[i].length(), 1.0f, 1e-4f);
        // The box is centred on the origin, so a vertex's own position serves as its outward
        // direction.
        EXPECT_GT(Vec3::dot(m->normals[i], m->positions[i]), 0.0f);
    }
}

TEST(Mesh, SubMeshLookupClampsToTheLastRange) {
    Mesh m;
    m.indices.resize(12);
    EXPECT_EQ(m.subMesh(0).indexCount, 12u);  // no ranges: the whole list
    m.subMeshes = {{0, 6}, {6, 6}};
    EXPECT_EQ(m.subMeshCount(), 2);
    EXPECT_EQ(m.subMesh(1).firstIndex, 6u);
    // Numbers past the end take the last range and negative ones the first, so a lookup never
    // reads outside the list.
    EXPECT_EQ(m.subMesh(5).firstIndex, 6u);
    EXPECT_EQ(m.subMesh(-1).firstIndex, 0u);
}
