// GPU copies of the meshes drawn, keyed by mesh and re-uploaded when a mesh's version changes.
// Entries whose mesh is gone are freed by collect(). Needs a current GL context.
#pragma once

#include <cstdint>
#include <memory>
#include <unordered_map>

#include "platform/core/math.h"

namespace vel {

class Mesh;

struct GpuMesh {
    unsigned vao = 0, vbo = 0, ebo = 0;
    int indexCount = 0;
    uint64_t version = 0;
    Vec3 boundsMin{}, boundsMax{};  // object space, from the uploaded positions
    std::weak_ptr<const Mesh> source;
};

class GpuMeshCache {
public:
    ~GpuMeshCache();
    // The uploaded copy of `mesh` (uploaded now when new or changed); null for an invalid mesh.
    const GpuMesh* get(const std::shared_ptr<Mesh>& mesh);
    // Frees the copies of meshes that no longer exist.
    void collect();
    size_t size() const { return entries_.size(); }

private:
    static void upload(GpuMesh& g, const Mesh& m);
    static void release(GpuMesh& g);
    std::unordered_map<const Mesh*, GpuMesh> entries_;
};

} // namespace vel
