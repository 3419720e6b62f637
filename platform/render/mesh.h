// Triangle mesh data: what a MeshRenderer draws. Meshes are shared by pointer; code that
// changes vertices at run time (body damage, skid marks) calls markChanged() so the renderer
// uploads the new data on its next frame.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/core/math.h"

namespace vel {

struct Bounds {
    Vec3 min{}, max{};
    Vec3 center() const { return (min + max) * 0.5f; }
    Vec3 size() const { return max - min; }
};

// A range of the index list drawn with one material slot.
struct SubMesh {
    uint32_t firstIndex = 0;
    uint32_t indexCount = 0;
};

class Mesh {
public:
    std::string name;
    std::vector<Vec3> positions;   // object space, metres
    std::vector<Vec3> normals;     // one per position, unit length (empty: flat look, computed on upload)
    std::vector<Vec4> tangents;    // optional, one per position
    std::vector<Color> colors;     // optional vertex colours with alpha; empty = white
    std::vector<Vec2> uvs;         // optional, one per position
    std::vector<uint32_t> indices; // triangles, three per face, clockwise seen from the front
    std::vector<SubMesh> subMeshes;// empty = the whole index list is one sub-mesh

    // Bumped by markChanged(); the renderer re-uploads when it differs from what it holds.
    uint64_t version() const { return version_; }
    void markChanged() { ++version_; }
    // Empties every list (and marks the mesh changed).
    void clear();

    size_t vertexCount() const { return positions.size(); }
    size_t triangleCount() const { return indices.size() / 3; }
    int subMeshCount() const { return subMeshes.empty() ? 1 : static_cast<int>(subMeshes.size()); }
    SubMesh subMesh(int i) const;  // clamped to the last one

    // Smooth normals from the triangles (area weighted).
    void recalculateNormals();
    void recalculateBounds();
    const Bounds& bounds() const { return bounds_; }
    // Every list that is not empty has one entry per position and every index is in range.
    bool valid() const;
    // Sets every vertex colour (fills the list when empty).
    void setAllColors(Color c);

    // --- generators (centred on the origin unless stated; normals, uvs and bounds filled)
    static std::shared_ptr<Mesh> box(Vec3 size = {1, 1, 1});
    // Axis along Y.
    static std::shared_ptr<Mesh> cylinder(float radius = 0.5f, float height = 1.0f, int segments = 24);
    // In the XZ plane facing up; `cells` quads per side.
    static std::shared_ptr<Mesh> plane(float width = 10.0f, float depth = 10.0f, int cells = 1);
    // A wedge rising along +Z from height 0 at z = -length/2 to `height` at z = +length/2; base at y = 0.
    static std::shared_ptr<Mesh> ramp(float width = 4.0f, float height = 1.0f, float length = 6.0f);
    static std::shared_ptr<Mesh> sphere(float radius = 0.5f, int segments = 16);
    // A tyre: a cylinder along X with a darker tread and a lighter hub (vertex colours).
    static std::shared_ptr<Mesh> wheel(float radius = 0.35f, float width = 0.25f, int segments = 20);

private:
    uint64_t version_ = 1;
    Bounds bounds_{};
};

} // namespace vel
