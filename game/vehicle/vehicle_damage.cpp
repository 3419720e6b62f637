/*
 * Turns physics contacts into vertex moves on the drawn meshes. In both components a contact
 * handler hands over to hit(), ownMesh() makes the mesh private before the first write, and
 * meshMoved() refreshes it after the last one. VehicleDamage writes straight into the mesh, so its
 * dents build on each other, and it relies on onStart for its mesh list and squared radius.
 * MeshesDeformation edits its own vertex array, measures it against the untouched positions, and
 * copies the result over.
 */
#include "game/vehicle/vehicle_damage.h"

#include <algorithm>
#include <cmath>

#include "platform/audio/audio_clip.h"
#include "platform/audio/audio_source.h"
#include "platform/audio/audio_system.h"
#include "platform/core/random.h"
#include "platform/core/scene_object.h"
#include "platform/core/world.h"
#include "platform/physics/collision.h"
#include "platform/render/mesh.h"
#include "platform/render/mesh_renderer.h"

namespace game {

using vel::Vec3;

namespace {

// A vector too short to have a direction gives zero, not a division by almost nothing, so a push
// built from it moves nothing.
Vec3 unit(Vec3 v) {
    const float len = v.length();
    return len > 0.00001f ? v / len : Vec3{};
}

} // namespace

bool dentsMade(vel::World& world) {
    // A world without this subsystem makes dents; it has to be present and switched off to stop
    // them.
    const auto* look = world.findSystem<BodyDamageLook>();
    return !look || look->dents;
}

vel::Mesh* ownMesh(vel::MeshRenderer& r) {
    if (!r.mesh) return nullptr;
    // The count includes this renderer's own reference, so 1 means private. After the copy, later
    // calls return the same mesh and earlier dents stay.
    if (r.mesh.use_count() > 1) r.mesh = std::make_shared<vel::Mesh>(*r.mesh);
    return r.mesh.get();
}

void meshMoved(vel::Mesh& m) {
    m.recalculateBounds();
    if (!m.normals.empty()) m.recalculateNormals();  // an empty list is shaded flat on upload anyway
    m.markChanged();
}

// ------------------------------------------------------------------------------ VehicleDamage

void VehicleDamage::onStart() {
    meshfilters.clear();
    for (auto& m : optionalMeshList)
        if (m) meshfilters.push_back(m);
    // The fallback runs only when the optional list holds no live entry. Renderers inactive or
    // disabled at this moment are left out for good.
    if (meshfilters.empty())
        for (vel::MeshRenderer* r : object().getAllInChildren<vel::MeshRenderer>())
            if (r->isActiveAndEnabled()) meshfilters.push_back(r);
    // Squared once so the vertex loops need no square root; changing demolutionRange later has no
    // effect until this runs again.
    sqrDemRange = demolutionRange * demolutionRange;
}

void VehicleDamage::onContactBegin(const vel::Collision& c) { hit(c); }

void VehicleDamage::hit(const vel::Collision& c) {
    Vec3 v = c.relativeVelocity;
    // Damped before the strength is taken: a purely vertical 10 m/s counts as 1 with the default
    // 0.1.
    v.y *= YforceDamp;
    if (c.pointCount == 0) return;
    const Vec3 p = c.points[0].point;
    const Vec3 n = c.points[0].normal;
    colPointToMe = object().position() - p;
    // Speed times the cosine between the contact normal and the direction to the car's origin: 20
    // m/s at 60 degrees gives 10, hence a force of 10 / 50 = 0.2 below. A negative result is
    // clamped to force 0.
    colStrength = v.length() * Vec3::dot(n, unit(colPointToMe));
    vel::AudioSource* sound = crashSound.get();
    // While the crash sound plays, further hits are dropped whole, dent included. Without a sound
    // only the distance limits them.
    if (colPointToMe.length() <= kMinContactDistance || (sound && sound->isPlaying())) return;
    if (sound) {
        sound->play();
        sound->volume = colStrength / 200.0f;
    }
    OnMeshForce(p, std::clamp(colStrength / maxCollisionStrength, 0.0f, 1.0f));
}

void VehicleDamage::OnMeshForce(vel::Vec4 o) { OnMeshForce({o.x, o.y, o.z}, o.w); }

void VehicleDamage::OnMeshForce(Vec3 originPosition, float force) {
    force = std::clamp(force, 0.0f, 1.0f);
    const vel::SceneObject& car = object();
    const Vec3 carPos = car.position();
    const vel::Quat toCar = car.rotation().inverse();
    const Vec3 carScale = car.localScale();
    for (auto& ref : meshfilters) {
        vel::MeshRenderer* r = ref.get();
        if (!r || !r->mesh) continue;
        const Vec3 meshPos = r->object().position();
        const vel::Quat meshRot = r->object().rotation();
        // The mesh is shared with every copy of the car until it is dented: a hit that moves
        // no vertex (too weak, or nowhere near) leaves it shared.
        if (!(force > 0.0f && maxMoveDelta != 0.0f) || !dentsMade(world())) continue;
        bool reaches = false;
        for (const Vec3& x : r->mesh->positions)
            if ((meshPos + meshRot * Vec3::scale(x, carScale) - originPosition).sqrLength() < sqrDemRange) {
                reaches = true;
                break;
            }
        if (!reaches) continue;
        vel::Mesh* mesh = ownMesh(*r);
        bool moved = false;
        for (Vec3& x : mesh->positions) {
            const Vec3 w = meshPos + meshRot * Vec3::scale(x, carScale);
            const Vec3 d = w - originPosition;
            const float sq = d.sqrLength();
            // Written as a negated test so that a NaN distance is skipped too.
            if (!(sq < sqrDemRange)) continue;
            const Vec3 toCentre{carPos.x - w.x, 0.0f, carPos.z - w.z};
            // At impactDirManipulator 0 the push runs from the contact point to the vertex; at 1
            // it runs level toward the car's centre.
            const Vec3 dir = unit(Vec3::slerp(d, toCentre, impactDirManipulator));
            // Falls off with the squared distance: at range 0.5, a vertex 0.25 away keeps 1 -
            // 0.0625 / 0.25 = 0.75, so force 0.2 moves it 0.15.
            const float amount = force * (1.0f - std::clamp(sq / sqrDemRange, 0.0f, 1.0f)) * maxMoveDelta;
            x = x + toCar * (dir * amount);
            moved = true;
        }
        if (moved) meshMoved(*mesh);
    }
}

// -------------------------------------------------------------------------- MeshesDeformation

void MeshesDeformation::onStart() { filter = object().get<vel::MeshRenderer>(); }

void MeshesDeformation::takeMesh() {
    // At the first dent, not at the start: until then the car shows the mesh every copy shares.
    vel::MeshRenderer* r = filter.get();
    vel::Mesh* mesh = r ? ownMesh(*r) : nullptr;
    // The starting positions stay fixed as the reference for maxDeform, while the second array
    // collects the dents. Without a mesh both stay empty and the next hit tries again.
    startingVerticies = mesh ? mesh->positions : std::vector<Vec3>{};
    meshVerticies = startingVerticies;
}

void MeshesDeformation::onContactBegin(const vel::Collision& c) { hit(c); }

void MeshesDeformation::hit(const vel::Collision& c) {
    if (!(c.impulse.length() > minDamage)) return;
    if (!collisionSounds.empty()) {
        const int k = world().random().range(0, static_cast<int>(collisionSounds.size()));
        world().system<vel::AudioSystem>().playAt(collisionSounds[static_cast<size_t>(k)], object().position(), 0.5f);
    }
    if (!dentsMade(world())) return;
    if (meshVerticies.empty()) takeMesh();
    for (const vel::ContactPoint& cp : c.contacts()) {
        // Contact points arrive in world space, the vertices are in the object's own.
        const Vec3 q = object().inverseTransformPoint(cp.point);
        for (size_t i = 0; i < meshVerticies.size(); ++i) {
            const float dc = Vec3::distance(meshVerticies[i], q);
            // Measured anew for each contact point, so a vertex that reaches maxDeform at one
            // point is left alone by the next.
            const float dOut = Vec3::distance(startingVerticies[i], meshVerticies[i]);
            if (!(dc < deformRadius && dOut < maxDeform)) continue;
            // With falloff 1 and radius 0.2, a vertex 0.05 away gets 0.75; the factor reaches 0 at
            // the edge.
            const float k = 1.0f - (dc / deformRadius) * damageFalloff;
            const Vec3 move{std::clamp(q.x * k, 0.0f, maxDeform), std::clamp(q.y * k, 0.0f, maxDeform),
                            std::clamp(q.z * k, 0.0f, maxDeform)};
            meshVerticies[i] = meshVerticies[i] - move * damageMultiplier;
        }
    }
    // Called once after all contacts, so bounds and normals are recomputed once per hit.
    UpdateMeshVerticies();
}

void MeshesDeformation::UpdateMeshVerticies() {
    vel::MeshRenderer* r = filter.get();
    vel::Mesh* mesh = r ? ownMesh(*r) : nullptr;
    // If the renderer's mesh now has another vertex count, the stored positions don't fit its
    // triangles and it is left as it is.
    if (!mesh || mesh->positions.size() != meshVerticies.size()) return;
    mesh->positions = meshVerticies;
    meshMoved(*mesh);
}

} // namespace game
