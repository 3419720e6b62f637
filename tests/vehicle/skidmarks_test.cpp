// Skid marks: the slip threshold and darkness, the sections of a mark and what is drawn of
// them, the ring of sections, rebuilds only for new sections, and the emitters of the wheels.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "game/vehicle/skidmarks.h"
#include "platform/physics/box_collider.h"
#include "platform/physics/rigid_body.h"
#include "platform/physics/wheel_collider.h"
#include "platform/physics/wheel_hit.h"
#include "platform/render/mesh.h"
#include "platform/render/mesh_renderer.h"
#include "vehicle_fixture.h"

namespace {

using game::Skidmarks;
using game::WheelSkidmarks;
using vel::Vec3;

constexpr float kFrame = 1.0f / 60.0f;
constexpr float kStep = 0.02f;

struct SkidRig {
    vel::World w;
    Skidmarks* marks = nullptr;
    WheelSkidmarks* emitter = nullptr;
    SkidRig() {
        w.log().startCapture();
        marks = &w.create("Skidmarks").add<Skidmarks>();
        emitter = &w.create("Wheel").add<WheelSkidmarks>();
        w.flushCreated();
        frame();
    }
    void frame() { w.runFrame(kFrame); }
    // One step of the wheel sliding sideways by `slip` at `x` along the ground.
    void slide(float slip, float x = 0.0f) {
        vel::WheelHit hit{};
        hit.point = {x, 0, 0};
        hit.normal = Vec3::up();
        hit.sidewaysSlip = slip;
        emitter->markFrom(hit, {}, kStep);
    }
    size_t drawnVertices() { return marks->mesh()->positions.size(); }
};

} // namespace

TEST(Skidmarks, OnlyASlipAbove0_4MarksAndTheMarkDarkensWithItUpToFull) {
    struct Case {
        float slip;
        bool marks;
        float intensity;
    } cases[] = {{0.4f, false, 0}, {-0.4f, false, 0}, {0.5f, true, 0.25f}, {-0.5f, true, 0.25f}, {3.0f, true, 1.0f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.slip);
        SkidRig r;
        r.slide(c.slip);
        EXPECT_EQ(r.marks->numMarks, c.marks ? 1 : 0);
        EXPECT_EQ(r.emitter->lastSkidmark, c.marks ? 0 : -1);
        if (c.marks) {
            EXPECT_FLOAT_EQ(r.marks->skidmarks[0].intensity, c.intensity);
            EXPECT_NEAR(r.marks->skidmarks[0].pos.y, 0.02f, 1e-6f) << "lifted off the ground";
        }
    }
    // The mark is laid two steps ahead of the contact along the car's motion.
    SkidRig r;
    vel::WheelHit hit{};
    hit.normal = Vec3::up();
    hit.sidewaysSlip = 1.0f;
    r.emitter->markFrom(hit, {10, 0, 0}, kStep);
    EXPECT_NEAR(r.marks->skidmarks[0].pos.x, 0.4f, 1e-6f);
    EXPECT_EQ(r.marks->AddSkidMark({}, Vec3::up(), -0.1f, -1), -1) << "a negative intensity adds nothing";
}

TEST(Skidmarks, ASingleSlidingStepDrawsNothingAndTwoDrawOneSegmentOnlyWhenSectionsCame) {
    SkidRig r;
    r.slide(1.0f, 0.0f);
    r.slide(0.1f);  // grip again: the mark ends
    r.frame();
    EXPECT_EQ(r.marks->skidmarks[0].lastIndex, -1);
    EXPECT_EQ(r.drawnVertices(), 0u);
    EXPECT_EQ(r.marks->rebuilds(), 1);

    r.slide(1.0f, 1.0f);
    r.slide(1.0f, 2.0f);
    r.frame();
    vel::Mesh& m = *r.marks->mesh();
    ASSERT_EQ(m.positions.size(), 4u);
    EXPECT_EQ(m.indices.size(), 6u);
    EXPECT_EQ(r.marks->skidmarks[2].lastIndex, 1);
    // The first segment starts at the second section's centre line, half a width either side.
    EXPECT_NEAR(m.positions[0].x, 2.0f, 1e-5f);
    EXPECT_NEAR(std::fabs(m.positions[0].z - m.positions[1].z), r.marks->markWidth, 1e-5f);
    EXPECT_EQ(m.colors[0].a, 0.5f);
    EXPECT_EQ(r.marks->rebuilds(), 2);

    // Frames without new sections rebuild nothing.
    for (int i = 0; i < 5; ++i) r.frame();
    EXPECT_EQ(r.marks->rebuilds(), 2);
}

TEST(Skidmarks, After1030SectionsASegmentWhosePreviousSectionWasOverwrittenIsNotDrawn) {
    SkidRig r;
    for (int k = 0; k < 1030; ++k) r.slide(1.0f, static_cast<float>(k) * 0.1f);
    r.frame();
    // Sections 6..1029 remain; those whose previous number is 6 or less (6 and 7) are not drawn.
    EXPECT_EQ(r.drawnVertices(), 4u * (1029 - 8 + 1));
    for (const auto& s : r.marks->skidmarks) EXPECT_TRUE(s.lastIndex == -1 || s.lastIndex >= 5);
    EXPECT_EQ(r.marks->numMarks, 1030) << "the count never wraps";
}

TEST(Skidmarks, WheelsOfACarSpawnedLaterGetEmittersAndWithoutAMeshAnEmitterSaysSoOnce) {
    {
        vel::World w;
        w.create("Skidmarks").add<Skidmarks>();
        w.flushCreated();
        for (int i = 0; i < 3; ++i) w.runFrame(kFrame);
        veltest::makeBareCar(w);  // its wheel colliders come after the marks' first frame
        for (int i = 0; i < 3; ++i) w.runFrame(kFrame);
        auto wheels = w.findAll<vel::WheelCollider>();
        ASSERT_EQ(wheels.size(), 4u);
        for (auto* wc : wheels) {
            auto* e = wc->object().get<WheelSkidmarks>();
            ASSERT_NE(e, nullptr) << wc->object().name();
            EXPECT_TRUE(e->skidmarks) << "found the scene's marks";
        }
    }
    vel::World w;
    w.log().startCapture();
    auto& e = w.create("Wheel").add<WheelSkidmarks>();
    w.flushCreated();
    for (int i = 0; i < 5; ++i) w.runFrame(kFrame);
    int lines = 0;
    // The message as the player's log shows it, written out: a wrong constant must not pass.
    for (const std::string& l : w.log().captured())
        lines += l.find("No skidmarks object found. Skidmarks will not be drawn") != std::string::npos;
    EXPECT_EQ(lines, 1);
    vel::WheelHit hit{};
    hit.sidewaysSlip = 2.0f;
    e.markFrom(hit, {}, kStep);
    EXPECT_EQ(e.lastSkidmark, -1);
}

// The physics step's own path: each emitter reads its wheel's contact, so a car on the ground
// slid sideways marks at every wheel, and the same car at rest on its wheels starts none.
TEST(Skidmarks, EachPhysicsStepMarksFromTheWheelsOwnContact) {
    vel::World w;
    vel::SceneObject& ground = w.create("Ground");
    ground.setPosition({0, -0.5f, 0});
    ground.add<vel::BoxCollider>().setSize({200, 1, 200});
    Skidmarks& marks = w.create("Skidmarks").add<Skidmarks>();
    w.flushCreated();
    w.runFrame(kFrame);
    veltest::ProbeVehicle& car = veltest::makeBareCar(w);
    car.setEnabled(false);  // no engine: the test moves the body itself
    for (int i = 0; i < 90; ++i) w.runFrame(kFrame);  // settled on its wheels
    auto emitters = w.findAll<WheelSkidmarks>();
    ASSERT_EQ(emitters.size(), 4u);
    EXPECT_EQ(marks.numMarks, 0) << "a car at rest on its wheels starts no mark";
    for (auto* e : emitters) EXPECT_EQ(e->lastSkidmark, -1);

    car.body->setVelocity({9, 0, 0});  // sideways: the tyres slide
    // Two physics steps: the emitters run before the step's wheels, so the second reads the
    // slide of the first.
    w.runFrame(2 * kStep);
    EXPECT_EQ(marks.numMarks, 4) << "one section per wheel";
    for (auto* e : emitters) EXPECT_NE(e->lastSkidmark, -1) << e->object().name();
}
