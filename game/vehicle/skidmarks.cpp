/*
 * Draws tyre marks as one mesh of quads between consecutive sections. In each physics step a
 * WheelSkidmarks reads its wheel's sideways slip and, above the threshold, calls AddSkidMark with
 * the number of its previous section, which links the sections into a strip. Skidmarks stores them
 * in a ring buffer shared by all wheels and sets a flag; at the end of the frame it rebuilds the
 * whole mesh if the flag is set.
 */
#include "game/vehicle/skidmarks.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "platform/core/log.h"
#include "platform/core/scene_object.h"
#include "platform/core/time.h"
#include "platform/core/world.h"
#include "platform/physics/physics_world.h"
#include "platform/physics/rigid_body.h"
#include "platform/physics/wheel_collider.h"
#include "platform/physics/wheel_hit.h"
#include "platform/render/mesh.h"
#include "platform/render/mesh_renderer.h"

namespace game {

using vel::Vec3;

// ---------------------------------------------------------------------------------- Skidmarks

void Skidmarks::onCreate() {
    // At least one slot is made even for a zero or negative maxMarks, because slot numbers are
    // taken modulo the buffer size. Later code uses that size, so changing maxMarks afterwards has
    // no effect.
    skidmarks.assign(static_cast<size_t>(std::max(maxMarks, 1)), markSection{});
    vel::MeshRenderer* r = object().get<vel::MeshRenderer>();
    if (!r) r = &object().add<vel::MeshRenderer>();
    if (!r->mesh) r->mesh = std::make_shared<vel::Mesh>();
    r->mesh->name = "Skidmarks";
    r->castShadows = false;
}

void Skidmarks::onStart() {
    // The mesh's vertices are world positions.
    if (object().position().sqrLength() >= 1e-10f) object().setPosition({});
}

vel::Mesh* Skidmarks::mesh() const {
    vel::MeshRenderer* r = object().get<vel::MeshRenderer>();
    return r ? r->mesh.get() : nullptr;
}

// Section numbers keep growing while slots repeat: with 1024 slots, section 1030 overwrites slot
// 6. Callers hand back the returned number, not a slot, as lastIndex, or -1 to start a new mark.
int32_t Skidmarks::AddSkidMark(Vec3 pos, Vec3 normal, float intensity, int32_t lastIndex) {
    intensity = std::min(intensity, 1.0f);
    if (intensity < 0.0f || skidmarks.empty()) return -1;
    const int32_t slots = static_cast<int32_t>(skidmarks.size());
    markSection& curr = skidmarks[static_cast<size_t>(numMarks % slots)];
    curr.pos = pos + normal * groundOffset;
    curr.normal = normal;
    curr.intensity = intensity;
    curr.lastIndex = lastIndex;
    if (lastIndex != -1) {
        markSection& last = skidmarks[static_cast<size_t>(lastIndex % slots)];
        // The cross product of the travel direction and the ground normal points sideways across
        // the mark; half of markWidth goes to each side, 0.1375 m by default. Two sections at the
        // same spot give no direction, so s becomes zero instead of being normalized and both
        // edges fall on the centre.
        Vec3 s = Vec3::cross(curr.pos - last.pos, normal);
        s = s.length() < 0.00001f ? Vec3{} : s.normalized();
        curr.posl = curr.pos + s * (markWidth * 0.5f);
        curr.posr = curr.pos - s * (markWidth * 0.5f);
        curr.tangent = {s.x, s.y, s.z, 1.0f};
        if (last.lastIndex == -1) {
            last.tangent = curr.tangent;
            last.posl = curr.pos + s * (markWidth * 0.5f);
            last.posr = curr.pos - s * (markWidth * 0.5f);
        }
    }
    updated = true;
    numMarks += 1;
    return numMarks - 1;
}

void Skidmarks::attachEmitters() {
    for (vel::WheelCollider* wc : world().findAll<vel::WheelCollider>())
        if (!wc->object().get<WheelSkidmarks>()) wc->object().add<WheelSkidmarks>();
}

void Skidmarks::onEndFrame() {
    // Wheel colliders that came since the last look (a spawned car) get their emitters too.
    const int wheels = world().system<vel::PhysicsWorld>().wheelCount();
    // Comparing the wheel count avoids searching the world every frame. A drop in the count also
    // triggers a search, which adds nothing because attachEmitters skips wheels that already have
    // an emitter.
    if (!skidmake || wheels != seenWheels_) {
        attachEmitters();
        skidmake = true;
        seenWheels_ = wheels;
    }
    if (!updated) return;
    updated = false;
    rebuild();
}

void Skidmarks::rebuild() {
    vel::Mesh* m = mesh();
    if (!m) return;
    ++rebuilds_;
    m->positions.clear();
    m->normals.clear();
    m->tangents.clear();
    m->colors.clear();
    m->uvs.clear();
    m->indices.clear();
    const int32_t slots = static_cast<int32_t>(skidmarks.size());
    const int32_t count = std::min(numMarks, slots);
    for (int32_t i = 0; i < count; ++i) {
        const markSection& curr = skidmarks[static_cast<size_t>(i)];
        // Skips sections that start a mark and those whose previous section may be overwritten.
        // With 1024 slots and 1030 sections added, the buffer holds 6 to 1029, and links to
        // section 6 or earlier are dropped. Without this, a quad would stretch to an unrelated
        // mark that reused the slot. Until the buffer fills, the limit is negative and cuts
        // nothing.
        if (curr.lastIndex == -1 || curr.lastIndex <= numMarks - slots) continue;
        const markSection& last = skidmarks[static_cast<size_t>(curr.lastIndex % slots)];
        // Index of this quad's first vertex. Each quad has its own four vertices: previous left
        // and right, then current left and right.
        const uint32_t j = static_cast<uint32_t>(m->positions.size());
        m->positions.insert(m->positions.end(), {last.posl, last.posr, curr.posl, curr.posr});
        m->normals.insert(m->normals.end(), {last.normal, last.normal, curr.normal, curr.normal});
        m->tangents.insert(m->tangents.end(), {last.tangent, last.tangent, curr.tangent, curr.tangent});
        // Black with the intensity as alpha, so a mark fades smoothly between a weak and a strong
        // section.
        const vel::Color lc{0, 0, 0, last.intensity}, cc{0, 0, 0, curr.intensity};
        m->colors.insert(m->colors.end(), {lc, lc, cc, cc});
        m->uvs.insert(m->uvs.end(), {{0, 0}, {1, 0}, {0, 1}, {1, 1}});
        // Two triangles that share the edge between the previous right and the current left
        // corner.
        m->indices.insert(m->indices.end(), {j, j + 2, j + 1, j + 2, j + 3, j + 1});
    }
    m->recalculateBounds();
    m->markChanged();
}

// ----------------------------------------------------------------------------- WheelSkidmarks

void WheelSkidmarks::onStart() {
    vel::SceneObject* top = &object();
    while (top->parent()) top = top->parent();
    skidCaller = top;
    wheel_col = object().get<vel::WheelCollider>();
    skidmarks = world().findFirst<Skidmarks>();
    // Without a Skidmarks object the emitter stays attached, and stepMarks returns early on every
    // step.
    if (!skidmarks) world().log().debug(std::string(kNoSkidmarksMessage));
}

void WheelSkidmarks::onStep() { stepMarks(vel::Time::kFixedStep); }

void WheelSkidmarks::stepMarks(float dt) {
    vel::WheelCollider* wc = wheel_col.get();
    if (!skidmarks || !wc) return;
    vel::WheelHit hit{};
    wc->groundHit(hit);  // in the air the zeroed record reads no slip
    vel::Vec3 velocity{};
    if (vel::SceneObject* car = skidCaller.get())
        if (auto* body = car->get<vel::RigidBody>()) velocity = body->velocity();
    markFrom(hit, velocity, dt);
}

void WheelSkidmarks::markFrom(const vel::WheelHit& hit, Vec3 carVelocity, float dt) {
    Skidmarks* marks = skidmarks.get();
    if (!marks) return;
    const float slip = std::fabs(hit.sidewaysSlip);
    // At the default threshold of 0.4 a mark begins at an intensity just above 0.2; a slip of 2 or
    // more gives the full 1.
    if (slip > startSlipValue) {
        // The point is moved ahead by two steps of car travel: at 20 m/s and a 0.02 s step, 0.8 m.
        const Vec3 point = hit.point + carVelocity * (2.0f * dt);
        lastSkidmark = marks->AddSkidMark(point, hit.normal, slip * 0.5f, lastSkidmark);
    } else {
        // Ends the chain, so the next slide starts a new mark instead of being joined to this one
        // across the gap.
        lastSkidmark = -1;
    }
}

} // namespace game
