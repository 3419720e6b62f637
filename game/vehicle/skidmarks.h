// Skid marks. One Skidmarks object in the scene owns a single mesh in world coordinates, built
// from a ring buffer of mark sections; a WheelSkidmarks emitter on each wheel collider's object
// adds a section every physics step while its wheel slides sideways, chained to the previous one,
// and the Skidmarks object rebuilds its mesh at the end of any frame in which sections came. The
// marks are this device's own; nothing is sent.
//
// Emitters: on its first frame the Skidmarks object gives one to every wheel collider there is,
// and afterwards to every wheel collider that appears later (every car is spawned after the map
// starts, so the first frame alone would leave every car without marks).
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "platform/core/component.h"
#include "platform/core/math.h"
#include "platform/core/ref.h"

namespace vel {
class Mesh;
class SceneObject;
class WheelCollider;
struct WheelHit;
} // namespace vel

namespace game {

inline constexpr std::string_view kNoSkidmarksMessage = "No skidmarks object found. Skidmarks will not be drawn";

// One cross-section of a mark; all zero when made.
struct markSection {
    vel::Vec3 pos{};        // centre on the ground
    vel::Vec3 normal{};     // ground normal
    vel::Vec4 tangent{};    // the unit sideways direction and 1
    vel::Vec3 posl{};       // left edge
    vel::Vec3 posr{};       // right edge
    float intensity = 0.0f; // darkness, 0..1
    int32_t lastIndex = 0;  // section number of the previous section of the mark, -1 when it starts one
};

class Skidmarks : public vel::Component {
public:
    int32_t maxMarks = 1024;          // sections kept; the oldest are overwritten
    float markWidth = 0.275f;         // m
    float groundOffset = 0.02f;       // lift above the ground along its normal, m
    int32_t numMarks = 0;             // sections added so far; never wraps
    std::vector<markSection> skidmarks;  // ring buffer: section k lives in slot k mod maxMarks
    bool updated = false;             // sections came since the last rebuild
    bool skidmake = false;            // the first frame's emitters are attached

    // Adds a section; returns its number, or -1 when nothing was added (a negative intensity).
    int32_t AddSkidMark(vel::Vec3 pos, vel::Vec3 normal, float intensity, int32_t lastIndex);
    // Mesh rebuilds so far (figures and tests).
    int rebuilds() const { return rebuilds_; }
    vel::Mesh* mesh() const;
    // Gives an emitter to every wheel collider's object that has none (the end-of-frame work;
    // public for tests).
    void attachEmitters();

protected:
    void onCreate() override;
    void onStart() override;
    void onEndFrame() override;

private:
    void rebuild();
    int rebuilds_ = 0;
    int seenWheels_ = -1;  // wheel colliders in the physics world at the last attach
};

class WheelSkidmarks : public vel::Component {
public:
    vel::Ref<vel::SceneObject> skidCaller;   // the car: top-most parent of the wheel's object
    float startSlipValue = 0.4f;             // sideways slip above which the wheel marks
    vel::Ref<Skidmarks> skidmarks;           // the scene's mark mesh
    int32_t lastSkidmark = -1;               // this wheel's previous section, -1 when not marking
    vel::Ref<vel::WheelCollider> wheel_col;

    // One physics step of `dt` (the step handler's work, public for tests).
    void stepMarks(float dt);
    // The mark of one step from the wheel's ground record and the car's velocity.
    void markFrom(const vel::WheelHit& hit, vel::Vec3 carVelocity, float dt);

protected:
    void onStart() override;
    void onStep() override;
};

} // namespace game
