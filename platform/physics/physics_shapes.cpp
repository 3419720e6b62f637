// Shapes: a collider's description with its object's scale becomes a Bullet shape.
#include "platform/physics/physics_impl.h"

#include <string>

#include "platform/core/log.h"
#include "platform/physics/box_collider.h"
#include "platform/physics/bullet_convert.h"
#include "platform/physics/capsule_collider.h"
#include "platform/physics/convex_hull_collider.h"
#include "platform/physics/mesh_collider.h"
#include "platform/physics/sphere_collider.h"

namespace vel {

using namespace physics_detail;

// The scale is baked into the points, so a change of scale needs a new hull. The caller owns the
// result.
btCollisionShape* PhysicsWorld::Impl::hullFrom(const std::vector<Vec3>& pts, Vec3 scale) {
    if (pts.size() < 4) return nullptr;
    auto* hull = new btConvexHullShape();
    // Passing false puts off the bounds update, which then runs once after the last point instead
    // of once per point.
    for (Vec3 p : pts) hull->addPoint(toBt(Vec3::scale(p, scale)), false);
    hull->recalcLocalAabb();
    hull->optimizeConvexHull();
    hull->setMargin(kHullMargin);
    return hull;
}

// Returns a new shape that the entry must own, or null after a warning. syncCollider records the
// version either way, so a rejected collider is not tried again, nor the warning repeated, until
// something calls for a rebuild.
btCollisionShape* PhysicsWorld::Impl::buildShape(ColliderEntry& e, Vec3 scale, bool partOfBody) {
    Collider& c = *e.component;
    const std::string& name = c.object().name();
    auto reject = [&](const char* why) -> btCollisionShape* {
        world.log().warn("physics: collider on '" + name + "' has no shape: " + why);
        return nullptr;
    };
    scale = absScale(scale);
    if (!finite(scale) || !finite(c.center())) return reject("non-finite pose or centre");
    switch (c.shape()) {
    case ColliderShape::Box: {
        // Bullet takes half extents: a size of (2, 1, 4) with scale (1, 2, 1) gives (1, 1, 2). The
        // product is checked again because two finite numbers can overflow when multiplied.
        Vec3 s = Vec3::scale(static_cast<BoxCollider&>(c).size(), scale) * 0.5f;
        if (!finite(s) || s.x < 0 || s.y < 0 || s.z < 0) return reject("invalid size");
        return new btBoxShape(btVector3(std::max(s.x, kMinShapeExtent), std::max(s.y, kMinShapeExtent),
                                        std::max(s.z, kMinShapeExtent)));
    }
    case ColliderShape::Sphere: {
        // A sphere cannot stretch, so the largest scale counts: radius 0.5 with scale (1, 3, 2)
        // becomes 1.5.
        float r = static_cast<SphereCollider&>(c).radius() * std::max({scale.x, scale.y, scale.z});
        if (!std::isfinite(r) || r < 0) return reject("invalid radius");
        return new btSphereShape(std::max(r, kMinShapeExtent));
    }
    case ColliderShape::Capsule: {
        auto& cap = static_cast<CapsuleCollider&>(c);
        int axis = static_cast<int>(cap.axis());
        float along = scale[axis];
        // The remainder picks the two axes across the capsule: for axis 1 these are 2 and 0.
        float across = std::max(scale[(axis + 1) % 3], scale[(axis + 2) % 3]);
        float r = cap.radius() * across;
        float h = cap.height() * along;
        if (!std::isfinite(r) || !std::isfinite(h) || r < 0 || h < 0) return reject("invalid radius or height");
        r = std::max(r, kMinShapeExtent);
        // The height includes both round ends, while Bullet wants only the straight part. Height 2
        // with radius 0.5 leaves 1; height 0.5 with the same radius leaves 0, which is a sphere.
        float cyl = std::max(h - 2 * r, 0.0f);
        if (axis == 0) return new btCapsuleShapeX(r, cyl);
        if (axis == 2) return new btCapsuleShapeZ(r, cyl);
        return new btCapsuleShape(r, cyl);
    }
    case ColliderShape::ConvexHull: {
        auto& pts = static_cast<ConvexHullCollider&>(c).points();
        for (Vec3 p : pts)
            if (!finite(p)) return reject("non-finite point");
        if (pts.size() < 4) return reject("fewer than 4 points");
        return hullFrom(pts, scale);
    }
    case ColliderShape::Mesh: {
        auto& m = static_cast<MeshCollider&>(c);
        const auto& v = m.vertices();
        const auto& idx = m.indices();
        for (Vec3 p : v)
            if (!finite(p)) return reject("non-finite vertex");
        if (idx.empty() || idx.size() % 3 != 0) return reject("index count is not a positive multiple of 3");
        // Bullet follows the indices without a bounds check, so one that is too large would read
        // past the vertices.
        for (uint32_t i : idx)
            if (i >= v.size()) return reject("index out of range");
        // Bullet's triangle mesh shape is meant for static geometry, so a mesh under a body
        // becomes a convex hull and its hollows are filled. This covers triggers riding a body
        // too.
        if (partOfBody) {
            if (v.size() < 4) return reject("fewer than 4 vertices for a moving mesh");
            return hullFrom(v, scale);
        }
        // Bullet keeps pointers to these arrays and copies nothing. They live in the entry for
        // that reason, and must not be resized while the shape exists.
        e.meshVertices.resize(v.size() * 3);
        for (size_t i = 0; i < v.size(); ++i) {
            Vec3 p = Vec3::scale(v[i], scale);
            e.meshVertices[i * 3] = p.x;
            e.meshVertices[i * 3 + 1] = p.y;
            e.meshVertices[i * 3 + 2] = p.z;
        }
        e.meshIndices.assign(idx.begin(), idx.end());
        btIndexedMesh part;
        // Counts and strides describe tightly packed data: 12 indices make 4 triangles, each three
        // ints apart, and each vertex is three floats.
        part.m_numTriangles = static_cast<int>(idx.size() / 3);
        part.m_triangleIndexBase = reinterpret_cast<const unsigned char*>(e.meshIndices.data());
        part.m_triangleIndexStride = 3 * sizeof(int);
        part.m_numVertices = static_cast<int>(v.size());
        part.m_vertexBase = reinterpret_cast<const unsigned char*>(e.meshVertices.data());
        part.m_vertexStride = 3 * sizeof(float);
        part.m_indexType = PHY_INTEGER;
        part.m_vertexType = PHY_FLOAT;
        auto* arr = new btTriangleIndexVertexArray();
        arr->addIndexedMesh(part, PHY_INTEGER);
        // The shape does not own its vertex array, so the entry keeps it for
        // destroyColliderObjects to delete after the shape.
        e.meshData = arr;
        return new btBvhTriangleMeshShape(arr, true);
    }
    }
    return nullptr;
}

} // namespace vel
