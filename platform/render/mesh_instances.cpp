/*
 * Keeps the poses of a mesh's copies, stamps every edit with a fresh version and computes one box
 * around the whole set.
 */
#include "platform/render/mesh_instances.h"

#include <algorithm>
#include <atomic>
#include <cmath>

namespace vel {

uint64_t MeshInstances::nextVersion() {
    // One counter serves all sets, so equal copy counts or edit counts never give two sets the
    // same number; being atomic, it holds across threads.
    static std::atomic<uint64_t> counter{1};
    return counter++;
}

void MeshInstances::add(Vec3 position, Quat rotation, Vec3 scale) {
    poses_.push_back(Mat4::trs(position, rotation, scale));
    version_ = nextVersion();
}

void MeshInstances::clear() {
    poses_.clear();
    version_ = nextVersion();
}

Bounds MeshInstances::localBounds() const {
    Bounds out{};
    if (!mesh || poses_.empty()) return out;
    const Bounds& b = mesh->bounds();
    const Vec3 c = b.center(), e = b.size() * 0.5f;
    bool first = true;
    for (const Mat4& m : poses_) {
        Vec3 wc = m.transformPoint(c);
        Vec3 we{};
        for (int r = 0; r < 3; ++r)
            we[r] = std::fabs(m.at(r, 0)) * e.x + std::fabs(m.at(r, 1)) * e.y + std::fabs(m.at(r, 2)) * e.z;
        for (int k = 0; k < 3; ++k) {
            float lo = wc[k] - we[k], hi = wc[k] + we[k];
            out.min[k] = first ? lo : std::min(out.min[k], lo);
            out.max[k] = first ? hi : std::max(out.max[k], hi);
        }
        first = false;
    }
    return out;
}

} // namespace vel
