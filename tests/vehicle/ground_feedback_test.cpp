// What the wheels show and sound on the ground: the per-wheel particle object's sound, volume,
// emission and colour by surface, speed, brake, throttle and slide; the suspension shown; the
// braking wheel's spin angle. A bare car on a tagged box with real physics steps.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "platform/audio/audio_clip.h"
#include "platform/audio/audio_source.h"
#include "platform/physics/box_collider.h"
#include "platform/physics/wheel_hit.h"
#include "platform/render/particle_emitter.h"
#include "vehicle_fixture.h"

namespace {

using game::VehicleControl;
using veltest::ProbeVehicle;

constexpr float kStep = vel::Time::kFixedStep;

std::shared_ptr<vel::AudioClip> clip(const char* name) {
    return vel::AudioClip::make(name, 8000, std::vector<float>(800, 0.25f));
}

const auto kStreetRoll = clip("street roll");
const auto kGrassRoll = clip("grass roll");
const auto kSqueal = clip("squeal");
const auto kEarlier = clip("what played before");
const vel::Color kStreetSmoke{0.9f, 0.9f, 0.9f, 0.5f};
const vel::Color kGrassDust{0.2f, 0.6f, 0.1f, 0.7f};
const vel::Color kEarlierColor{1, 0, 1, 1};

// A bare car settled on a 40 m box whose tag names the surface.
struct GroundRig {
    vel::World w;
    vel::SceneObject* ground = nullptr;
    ProbeVehicle* vc = nullptr;

    explicit GroundRig(const std::string& surface) {
        veltest::registerDust(w);
        ground = &w.create("Ground");
        ground->setPosition({0, -0.5f, 0});
        ground->add<vel::BoxCollider>().setSize({40, 1, 40});
        ground->setTag(surface);
        veltest::BareCarOptions o;
        o.position = {0, 0.85f, 0};
        o.particleTemplate = veltest::kDustTemplate;
        vc = &veltest::makeBareCar(w, o);
        vc->carSetting.hitGround = {
            {"street", false, kSqueal, kStreetRoll, kStreetSmoke},
            {"grass", true, kSqueal, kGrassRoll, kGrassDust},
        };
        vc->currentGear = 1;
        w.advance(75, kStep);  // settled on four wheels, at rest
    }
    vel::AudioSource& sound(int wheel) { return *vc->Particle[static_cast<size_t>(wheel)]->get<vel::AudioSource>(); }
    vel::ParticleEmitter& dust(int wheel) {
        return *vc->Particle[static_cast<size_t>(wheel)]->getInChildren<vel::ParticleEmitter>(true);
    }
    // One physics step with the body moving at `velocity` (m/s, car space) as the step begins.
    void stepMoving(vel::Vec3 velocity) {
        vc->body->setVelocity(vc->object().rotation() * velocity);
        vc->body->setAngularVelocity({});
        w.runFrame(kStep);
    }
};

enum class Clip { Roll, Squeal, Kept };
enum class Emits { Yes, No, Kept };
enum class Level { Rolling, Skidding, Fading, Kept };

struct WheelOutcome {
    Clip clip;
    Emits emits;
    Level volume;
    bool playing;  // after the step
    bool colour;  // the surface's colour, else the earlier one
};

struct GroundCase {
    const char* what;
    const char* surface;
    float speed;     // speed units, straight ahead
    float slide;     // m/s to the car's right
    bool handBrake;
    float pedal;     // accelFwd if >= 0, else accelBack
    WheelOutcome front, rear;
    bool wasPlaying = false;  // the earlier sound still plays as the step begins
};

TEST(GroundFeedback, WheelSoundDustAndColourBySurfaceAndDriving) {
    constexpr WheelOutcome kRolling{Clip::Roll, Emits::Yes, Level::Rolling, true, true};
    constexpr WheelOutcome kQuiet{Clip::Roll, Emits::No, Level::Fading, false, true};
    constexpr WheelOutcome kSkid{Clip::Squeal, Emits::Yes, Level::Skidding, true, true};
    // A front wheel under the hand brake alone: the squeal is chosen, nothing else changes.
    constexpr WheelOutcome kSquealChosen{Clip::Squeal, Emits::Kept, Level::Kept, false, true};
    constexpr WheelOutcome kUnknown{Clip::Kept, Emits::No, Level::Fading, false, false};
    // A rolling sound is only swapped in between sounds, never cut off.
    constexpr WheelOutcome kPlayingOn{Clip::Kept, Emits::No, Level::Fading, true, true};
    const GroundCase cases[] = {
        {"rolling on grass throws dust", "grass", 20, 0, false, 0, kRolling, kRolling},
        {"rolling on grass at walking pace", "grass", 4, 0, false, 0, kQuiet, kQuiet},
        {"rolling on asphalt is quiet", "street", 20, 0, false, 0, kQuiet, kQuiet},
        {"hand brake on asphalt skids the rear", "street", 20, 0, true, 0, kSquealChosen, kSkid},
        {"hand brake on grass skids the rear", "grass", 20, 0, true, 0, kSquealChosen, kSkid},
        {"hand brake almost at rest", "street", 0.5f, 0, true, 0, kQuiet, kQuiet},
        {"sliding sideways while braking skids every wheel", "street", 0, 8, false, -1, kSkid, kSkid},
        {"sliding sideways on the throttle skids the rear", "street", 0, 8, false, 1, kSquealChosen, kSkid},
        {"a surface no kind matches", "ice", 20, 0, false, 0, kUnknown, kUnknown},
        {"asphalt while the earlier sound plays on", "street", 20, 0, false, 0, kPlayingOn, kPlayingOn, true},
    };
    for (const GroundCase& c : cases) {
        SCOPED_TRACE(c.what);
        GroundRig rig(c.surface);
        VehicleControl& vc = *rig.vc;
        const vel::Vec3 velocity{c.slide, 0, c.speed / VehicleControl::kSpeedFactor};
        vc.intent().handBrake = c.handBrake;
        (c.pedal >= 0 ? vc.intent().accelForward : vc.intent().accelBack) = c.pedal;
        rig.stepMoving(velocity);  // the contact now carries this motion's sideways slip
        for (int i : {0, 2}) {
            vel::WheelHit hit;
            ASSERT_TRUE(vc.wheels[static_cast<size_t>(i)].collider->groundHit(hit)) << "wheel " << i;
            EXPECT_EQ(std::fabs(hit.sidewaysSlip) > 0.6f, c.slide > 0) << "wheel " << i;
        }
        // What each wheel held before the step under test: the earlier sound at 0.3, its dust colour.
        const bool emittingBefore[4] = {true, false, false, true};
        for (int i = 0; i < 4; ++i) {
            rig.sound(i).clip = kEarlier;
            c.wasPlaying ? rig.sound(i).play() : rig.sound(i).stop();
            rig.sound(i).volume = 0.3f;
            rig.dust(i).startColor = kEarlierColor;
            emittingBefore[i] ? rig.dust(i).play() : rig.dust(i).stop();
        }
        vc.lastSpeed = c.speed;
        rig.stepMoving(velocity);

        const bool grass = std::string(c.surface) == "grass";
        for (int i = 0; i < 4; ++i) {
            const WheelOutcome& want = i < 2 ? c.front : c.rear;
            vel::AudioSource& a = rig.sound(i);
            vel::ParticleEmitter& e = rig.dust(i);
            const auto roll = grass ? kGrassRoll : kStreetRoll;
            EXPECT_EQ(a.clip, want.clip == Clip::Roll ? roll : want.clip == Clip::Squeal ? kSqueal : kEarlier)
                << "wheel " << i << " plays " << (a.clip ? a.clip->name() : "nothing");
            const bool emitting = want.emits == Emits::Kept ? emittingBefore[i] : want.emits == Emits::Yes;
            EXPECT_EQ(e.isEmitting(), emitting) << "wheel " << i;
            const float volume = want.volume == Level::Rolling    ? 0.5f
                                 : want.volume == Level::Skidding ? 10.0f
                                 : want.volume == Level::Fading   ? 0.3f * 0.8f  // blend toward 0 by 10 x step
                                                                  : 0.3f;
            EXPECT_FLOAT_EQ(a.volume, volume) << "wheel " << i;
            EXPECT_EQ(a.isPlaying(), want.playing) << "wheel " << i;
            const vel::Color colour = want.colour ? (grass ? kGrassDust : kStreetSmoke) : kEarlierColor;
            EXPECT_EQ(e.startColor.g, colour.g) << "wheel " << i;
            EXPECT_EQ(e.startColor.a, colour.a) << "wheel " << i;
        }
    }
}

TEST(GroundFeedback, AWheelModelSitsOneRadiusAboveItsContact) {
    for (float radius : {0.4f, 0.3f}) {
        GroundRig rig("street");
        VehicleControl& vc = *rig.vc;
        for (auto& w : vc.wheels) w.collider->radius = radius;
        rig.w.advance(150, kStep);
        for (const game::WheelComponent& w : vc.wheels) {
            vel::WheelHit hit;
            ASSERT_TRUE(w.collider->groundHit(hit));
            const float above = vel::Vec3::dot(w.wheel->position() - hit.point, vc.object().up());
            EXPECT_NEAR(above, radius, 2e-3f) << w.wheel->name();
            EXPECT_LE(w.wheel->localPosition().y, w.pos_y + 1e-6f);
            EXPECT_LT(w.wheel->localPosition().y, w.startPos.y - 0.01f) << "the wheel hangs below its mount";
        }
    }
}

// Where the ground comes within a radius of the wheel's mount (a kerb under one wheel, a hard
// landing), the model stops at its mount instead of rising into the body.
TEST(GroundFeedback, AWheelPushedIntoItsArchStopsAtItsMount) {
    GroundRig rig("street");
    VehicleControl& vc = *rig.vc;
    const game::WheelComponent& w = vc.wheels[0];
    vel::WheelHit hit;
    ASSERT_TRUE(w.collider->groundHit(hit));
    // Lower the car until the mounts are 0.1 m above the ground, half a radius.
    const float mountAbove = vel::Vec3::dot(w.collider->object().position() - hit.point, vel::Vec3::up());
    vc.body->teleport(vc.object().position() - vel::Vec3{0, mountAbove - 0.1f, 0}, vc.object().rotation());
    vc.body->setVelocity({});
    rig.w.runFrame(kStep);  // the suspension casts from the new height
    rig.w.runFrame(kStep);  // the step that shows it
    for (const game::WheelComponent& x : vc.wheels) EXPECT_FLOAT_EQ(x.wheel->localPosition().y, x.pos_y) << x.wheel->name();
}

// Every rolling wheel leaves its angle in the car's one shared `w_rotate`; a braking wheel takes
// that angle (the last rolled before it), so its model stands still while the brake holds.
TEST(GroundFeedback, ABrakingWheelTakesTheAngleOfTheWheelThatRolledLast) {
    struct Case {
        const char* what;
        bool handBrake;
        float pedal;
        float angles[4];   // after the step, before the spin of the step
        float shared;      // w_rotate after the step
    };
    const Case cases[] = {
        {"rolling: every wheel keeps its own", false, 0, {10, 20, 30, 40}, 40},
        {"hand brake: the rear take the shared angle", true, 0, {10, 20, 77, 77}, 77},
        {"brake pedal: every wheel takes it", false, -1, {77, 77, 77, 77}, 77},
    };
    for (const Case& c : cases) {
        vel::World w;
        ProbeVehicle& vc = veltest::makeBareCar(w);
        vc.currentGear = 1;
        vc.intent().handBrake = c.handBrake;
        (c.pedal >= 0 ? vc.intent().accelForward : vc.intent().accelBack) = c.pedal;
        const float before[4] = {10, 20, 30, 40};
        for (int i = 0; i < 4; ++i) vc.wheels[static_cast<size_t>(i)].rotation = before[i];
        vc.w_rotate = 77;
        vc.lastSpeed = 30;
        veltest::stepAt(vc, 30);  // the colliders have not turned: no spin is added
        for (int i = 0; i < 4; ++i) {
            EXPECT_FLOAT_EQ(vc.wheels[static_cast<size_t>(i)].rotation, c.angles[i]) << c.what << ", wheel " << i;
            EXPECT_NEAR(vc.wheels[static_cast<size_t>(i)].wheel->localEulerAngles().x, c.angles[i], 1e-3f)
                << c.what << ", wheel " << i;
        }
        EXPECT_FLOAT_EQ(vc.w_rotate, c.shared) << c.what;
    }
}

// A car parked on another car's roof when the lower car is removed: the step after the removal
// (its handlers run before the physics world casts again) reads no ground under the wheels, not
// the removed car's collider, and shows the wheels hanging.
TEST(GroundFeedback, AWheelOnACarThatIsDestroyedReadsNoGround) {
    vel::World w;
    veltest::registerDust(w);
    vel::SceneObject& floor = w.create("Ground");
    floor.setPosition({0, -0.5f, 0});
    floor.add<vel::BoxCollider>().setSize({40, 1, 40});
    vel::SceneObject& lower = w.create("LowerCar");
    lower.setPosition({0, 0.5f, 0});
    lower.setTag("street");
    lower.add<vel::RigidBody>().setMass(1500);
    lower.add<vel::BoxCollider>().setSize({2.2f, 1, 4.4f});
    veltest::BareCarOptions o;
    o.position = {0, 1.85f, 0};
    o.particleTemplate = veltest::kDustTemplate;
    ProbeVehicle& vc = veltest::makeBareCar(w, o);
    vc.carSetting.hitGround = {{"street", true, kSqueal, kStreetRoll, kStreetSmoke}};
    w.advance(75, kStep);
    for (const game::WheelComponent& wc : vc.wheels) {
        vel::WheelHit hit;
        ASSERT_TRUE(wc.collider->groundHit(hit));
        ASSERT_EQ(&hit.collider->object(), &lower) << "the car stands on the lower one";
    }
    w.destroy(lower);
    w.runFrame(kStep);  // the destroy takes effect at the end of this frame
    w.runFrame(kStep);
    for (const game::WheelComponent& wc : vc.wheels)
        EXPECT_FLOAT_EQ(wc.wheel->localPosition().y, wc.startPos.y - vc.carWheels.setting.Distance) << wc.wheel->name();
}

} // namespace
