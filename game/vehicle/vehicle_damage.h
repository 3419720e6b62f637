// Body damage, two interchangeable kinds; a car template carries the one it uses. Both dent the
// car's drawn meshes on the device where the contact happens; nothing is stored or sent, and no
// collider is rebuilt (a dent is a look: rebuilding a shape per hit would stall the step).
//
// VehicleDamage pushes the vertices near a hit's first contact point inward, by an amount that
// grows with the hit's strength and falls off with distance, and plays a crash sound.
// MeshesDeformation works on the one mesh of its object: it moves vertices near every contact
// point of a hit, each at most a set distance from where it started, and plays a random sound.
//
// A mesh shared with other objects (a template's cached mesh) is copied before its first dent.
#pragma once

#include <memory>
#include <vector>

#include "platform/core/component.h"
#include "platform/core/world.h"
#include "platform/core/math.h"
#include "platform/core/ref.h"

namespace vel {
class AudioClip;
class AudioSource;
class Mesh;
class MeshRenderer;
struct Collision;
} // namespace vel

namespace game {

class VehicleDamage : public vel::Component {
public:
    // m: a hit whose first contact lies this close to the car's origin dents nothing.
    static constexpr float kMinContactDistance = 1.0f;

    float maxMoveDelta = 1.0f;            // largest move of a vertex in one hit, m
    float maxCollisionStrength = 50.0f;   // hit strength giving the full force
    float YforceDamp = 0.1f;              // factor on the vertical part of the relative velocity
    float demolutionRange = 0.5f;         // radius around the contact point within which vertices move, m
    float impactDirManipulator = 0.0f;    // 0..1: turns the push toward the car's centre
    std::vector<vel::Ref<vel::MeshRenderer>> optionalMeshList;  // the meshes to dent (empty: all on the car)
    vel::Ref<vel::AudioSource> crashSound;
    std::vector<vel::Ref<vel::MeshRenderer>> meshfilters;       // the meshes dented, set at start
    float sqrDemRange = 0.0f;
    vel::Vec3 colPointToMe{};             // car position minus the contact point, per hit
    float colStrength = 0.0f;             // strength of the last hit

    void OnMeshForce(vel::Vec3 originPosition, float force);
    void OnMeshForce(vel::Vec4 originPosAndForce);
    // The contact handler's work, public for tests.
    void hit(const vel::Collision& c);

protected:
    void onStart() override;
    void onContactBegin(const vel::Collision& c) override;

private:
    void takeMesh();
};

class MeshesDeformation : public vel::Component {
public:
    float deformRadius = 0.2f;      // radius around a contact point, mesh units
    float maxDeform = 0.1f;         // a vertex this far from its start no longer moves; largest move per axis
    float damageFalloff = 1.0f;
    float damageMultiplier = 1.0f;
    float minDamage = 1.0f;         // smallest contact impulse that dents, N·s
    std::vector<std::shared_ptr<vel::AudioClip>> collisionSounds;
    vel::Ref<vel::MeshRenderer> filter;  // the dented mesh, on this object
    std::vector<vel::Vec3> startingVerticies;  // filled at the first dent
    std::vector<vel::Vec3> meshVerticies;

    void UpdateMeshVerticies();
    void hit(const vel::Collision& c);

protected:
    void onStart() override;
    void onContactBegin(const vel::Collision& c) override;

private:
    void takeMesh();
};

// Whether the cars of a world dent their meshes. A world nobody looks at (a headless bot's)
// leaves them off: there every car, own and copies, keeps the mesh all copies share, where a
// dent would cost each car a mesh of its own and show nowhere. The crash sounds still play.
struct BodyDamageLook : vel::Subsystem {
    explicit BodyDamageLook(vel::World&) {}
    bool dents = true;
};

// False when `world` makes no dents (BodyDamageLook).
bool dentsMade(vel::World& world);

// The mesh of `r`, made private to it first when other holders share it; null without a mesh.
vel::Mesh* ownMesh(vel::MeshRenderer& r);
// After the vertices moved: bounds, normals (a dent catches the light) and the renderer's upload.
void meshMoved(vel::Mesh& m);

} // namespace game
