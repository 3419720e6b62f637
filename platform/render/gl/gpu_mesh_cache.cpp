/*
 * Turns meshes held on the CPU into a vertex array with one interleaved vertex buffer and one
 * 32-bit index buffer. get() looks an entry up by mesh address, compares versions and calls
 * upload() on a mismatch, while collect() sweeps out entries whose weak reference has expired. The
 * pointer that get() returns aims into the map, so it holds until that entry is erased.
 */
#include "platform/render/gl/gpu_mesh_cache.h"

#include "platform/render/gl/gl_api.h"

#include <algorithm>
#include <cstddef>
#include <vector>

#include "platform/render/mesh.h"

namespace vel {

namespace {

// Twelve packed floats, 48 bytes. SceneRenderer::gather() writes the same stride and offsets by
// hand for instanced draws, so a change here must be made there and in upload() too.
struct Vertex {
    float pos[3];
    float normal[3];
    float color[4];
    float uv[2];
};

} // namespace

GpuMeshCache::~GpuMeshCache() {
    for (auto& [k, g] : entries_) release(g);
}

void GpuMeshCache::release(GpuMesh& g) {
    if (g.ebo) glDeleteBuffers(1, &g.ebo);
    if (g.vbo) glDeleteBuffers(1, &g.vbo);
    if (g.vao) glDeleteVertexArrays(1, &g.vao);
    // Resetting the struct makes a second call harmless and makes the next get() upload again,
    // since it tests for a missing vao.
    g = {};
}

const GpuMesh* GpuMeshCache::get(const std::shared_ptr<Mesh>& mesh) {
    if (!mesh) return nullptr;
    auto it = entries_.find(mesh.get());
    if (it != entries_.end() && it->second.source.expired()) {
        // Same address, new mesh: the old one died since the last collect.
        release(it->second);
        entries_.erase(it);
        it = entries_.end();
    }
    if (it == entries_.end()) it = entries_.emplace(mesh.get(), GpuMesh{}).first;
    GpuMesh& g = it->second;
    // The vao test covers a fresh entry, whose version 0 could equal that of the mesh.
    if (g.version != mesh->version() || !g.vao) {
        if (!mesh->valid()) {
            // A mesh that turned invalid keeps its buffers, but the zero count makes later calls
            // return null until its version changes.
            g.indexCount = 0;
            g.version = mesh->version();
            return nullptr;
        }
        upload(g, *mesh);
        g.version = mesh->version();
        g.source = mesh;
    }
    return g.indexCount > 0 ? &g : nullptr;
}

void GpuMeshCache::collect() {
    for (auto it = entries_.begin(); it != entries_.end();) {
        if (it->second.source.expired()) {
            release(it->second);
            it = entries_.erase(it);
        } else {
            ++it;
        }
    }
}

void GpuMeshCache::upload(GpuMesh& g, const Mesh& m) {
    std::vector<Vertex> v(m.positions.size());
    std::vector<Vec3> flat;
    const std::vector<Vec3>* normals = &m.normals;
    if (m.normals.empty()) {
        Mesh copy;
        copy.positions = m.positions;
        copy.indices = m.indices;
        copy.recalculateNormals();
        flat = std::move(copy.normals);
        normals = &flat;
    }
    // Starting from the first position keeps the origin out of the box: points at x 5 and 8 give 5
    // to 8, not 0 to 8.
    g.boundsMin = g.boundsMax = m.positions.empty() ? Vec3{} : m.positions.front();
    for (size_t i = 0; i < v.size(); ++i) {
        Vec3 p = m.positions[i], n = (*normals)[i];
        for (int k = 0; k < 3; ++k) {
            g.boundsMin[k] = std::min(g.boundsMin[k], p[k]);
            g.boundsMax[k] = std::max(g.boundsMax[k], p[k]);
        }
        Color c = m.colors.empty() ? Color::white() : m.colors[i];
        Vec2 uv = m.uvs.empty() ? Vec2{} : m.uvs[i];
        v[i] = {{p.x, p.y, p.z}, {n.x, n.y, n.z}, {c.r, c.g, c.b, c.a}, {uv.x, uv.y}};
    }
    // The vertex array records the attribute pointers and the index buffer binding, so this is
    // done once; later uploads replace the contents under the same buffer names.
    if (!g.vao) {
        glGenVertexArrays(1, &g.vao);
        glGenBuffers(1, &g.vbo);
        glGenBuffers(1, &g.ebo);
        glBindVertexArray(g.vao);
        glBindBuffer(GL_ARRAY_BUFFER, g.vbo);
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, g.ebo);
        glEnableVertexAttribArray(0);
        glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, sizeof(Vertex), reinterpret_cast<void*>(offsetof(Vertex, pos)));
        glEnableVertexAttribArray(1);
        glVertexAttribPointer(1, 3, GL_FLOAT, GL_FALSE, sizeof(Vertex), reinterpret_cast<void*>(offsetof(Vertex, normal)));
        glEnableVertexAttribArray(2);
        glVertexAttribPointer(2, 4, GL_FLOAT, GL_FALSE, sizeof(Vertex), reinterpret_cast<void*>(offsetof(Vertex, color)));
        glEnableVertexAttribArray(3);
        glVertexAttribPointer(3, 2, GL_FLOAT, GL_FALSE, sizeof(Vertex), reinterpret_cast<void*>(offsetof(Vertex, uv)));
    } else {
        glBindVertexArray(g.vao);
        glBindBuffer(GL_ARRAY_BUFFER, g.vbo);
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, g.ebo);
    }
    glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(v.size() * sizeof(Vertex)), v.data(), GL_DYNAMIC_DRAW);
    glBufferData(GL_ELEMENT_ARRAY_BUFFER, static_cast<GLsizeiptr>(m.indices.size() * sizeof(uint32_t)),
                 m.indices.data(), GL_DYNAMIC_DRAW);
    glBindVertexArray(0);
    g.indexCount = static_cast<int>(m.indices.size());
}

} // namespace vel
