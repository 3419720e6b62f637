#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "entry/entry_support.h"
#include "game/content/map_world.h"
#include "game/world/day_night_controller.h"
#include "platform/net/network_view.h"
#include "platform/render/light.h"
#include "platform/render/material.h"
#include "platform/render/reflection_probe.h"

using entrytest::Client;
using entrytest::TestServer;
using game::DayNightController;

namespace {

// A controller over its own sky, sun and probe, with the constructor's defaults.
struct Clock {
    vel::World world;
    DayNightController* dn = nullptr;
    vel::Light* sun = nullptr;
    vel::ReflectionProbe* probe = nullptr;
    vel::Light* lamp = nullptr;
    // Shared with the controller, so the test reads the blend from the very material the
    // controller writes.
    std::shared_ptr<vel::Material> sky = vel::Material::makeSky();

    Clock() {
        vel::WorldScope scope(world);
        world.log().startCapture(vel::LogLevel::Debug);
        sun = &world.create("Sun").add<vel::Light>(vel::LightType::Directional);
        probe = &world.create("Probe").add<vel::ReflectionProbe>();
        vel::SceneObject& o = world.create("DayNight");
        o.add<vel::NetworkView>().setViewId(DayNightController::kViewId);
        dn = &o.add<DayNightController>();
        dn->sky = sky;
        dn->sun = sun;
        dn->reflectionProbe = probe;
        dn->sunAngleOffset = 90.0f;
        lamp = &world.create("StreetLamp").add<vel::Light>(vel::LightType::Spot);
        lamp->setEnabled(false);
        dn->streetLamps.push_back(lamp);
        world.flushCreated();
    }
    float blend() const { return sky->getFloat("_Blend", -1.0f); }
};

DayNightController* clockOf(Client& c) { return c.world().findFirst<DayNightController>(); }

// Starts the map online and waits for its clock.
bool enterDriveGround(Client& c, std::vector<Client*> all) {
    if (!c.click(game::menu::kBtnOnline) || !c.click(game::menu::kBtnDriveGround)) return false;
    // The clients in the list run together, not just the one entering, because a joiner gets its
    // hour from the master. The null check comes first, as the clock does not exist until the map
    // is loaded.
    return entrytest::runAll(all, [&] { return clockOf(c) && clockOf(c)->started(); }, 15.0);
}

} // namespace

TEST(DayNightClock, EachBandMixesSkySunAndProbeWithoutJumps) {
    Clock c;
    // Street lamps shine from the middle of dusk to the middle of dawn.
    struct Case {
        float hour, blend, sunBase, probe;
        bool lamps;
    } cases[] = {
        {7.5f, 0.0f, 1.0f, 2.0f, false},       // the start: full day
        {6.5f, 0.5f, 0.5f, 1.05f, true},       // dawn, half way: the lamps' last moment
        {6.6f, 0.4f, 0.6f, 1.24f, false},
        {20.25f, 0.25f, 0.75f, 1.525f, false}, // dusk
        {20.5f, 0.5f, 0.5f, 1.05f, true},      // dusk, half way: the lamps come on
        {3.0f, 1.0f, 0.0f, 0.1f, true},        // night
        {6.0f, 1.0f, 0.0f, 0.1f, true},        // night meets dawn
        {7.0f, 0.0f, 1.0f, 2.0f, false},       // dawn meets day
        {20.0f, 0.0f, 1.0f, 2.0f, false},      // day meets dusk
        {21.0f, 1.0f, 0.0f, 0.1f, true},       // dusk meets night
        {24.0f, 1.0f, 0.0f, 0.1f, true},       // the clock's top, before it wraps
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.hour);
        c.dn->time = k.hour;
        c.dn->UpdateDayTime();
        EXPECT_EQ(c.lamp->enabled(), k.lamps);
        EXPECT_EQ(DayNightController::lampsLit(k.hour), k.lamps);
        EXPECT_NEAR(c.blend(), k.blend, 1e-5f);
        EXPECT_NEAR(c.sun->intensity, k.sunBase * 2.0f, 1e-5f);
        EXPECT_NEAR(c.probe->intensity, k.probe, 1e-5f);
        // 15 degrees an hour, less the offset, about the horizontal axis only.
        const vel::Quat want = vel::Quat::euler(15.0f * k.hour - 90.0f, 0, 0);
        EXPECT_NEAR(std::fabs(vel::Quat::dot(c.sun->object().rotation(), want)), 1.0f, 1e-5f);
    }
}

TEST(DayNightClock, AnOfflineStartIsAtHalfPastSevenAndTheClockWrapsAfterPassingMidnight) {
    Clock c;
    c.world.runFrame(0.0f);  // start, no step yet
    EXPECT_FLOAT_EQ(c.dn->time, 7.5f);
    EXPECT_FLOAT_EQ(c.blend(), 0.0f);
    EXPECT_FLOAT_EQ(c.sun->intensity, 2.0f);
    EXPECT_FLOAT_EQ(c.probe->intensity, 2.0f);

    c.dn->time = 23.95f;
    c.world.runFrame(0.02f);  // one step of 0.1 h
    EXPECT_NEAR(c.dn->time, 24.05f, 1e-4f);
    EXPECT_FLOAT_EQ(c.blend(), 1.0f);
    EXPECT_FLOAT_EQ(c.sun->intensity, 0.0f);
    c.world.runFrame(0.02f);
    EXPECT_NEAR(c.dn->time, 0.1f, 1e-6f);
    EXPECT_FLOAT_EQ(c.blend(), 1.0f);

    // Exactly 24 is already the next day: the step wraps it to 0 before adding, and never
    // shows 24.1.
    c.dn->time = 24.0f;
    c.world.runFrame(0.02f);
    EXPECT_NEAR(c.dn->time, 0.1f, 1e-6f);
}

TEST(DayNightClock, TheMapsClockMakesADayLastAboutTwentyMinutes) {
    // 50 physics steps a second.
    const float minutes = 24.0f / game::kDayNightSpeed / 50.0f / 60.0f;
    // A speed of 0.0004 hours a step would give 24 / 0.0004 = 60000 steps, or 1200 seconds, which
    // is exactly 20 minutes.
    EXPECT_NEAR(minutes, 20.0f, 0.5f);
}

TEST(DayNightOnline, AJoinerAdoptsTheMastersHour) {
    TestServer s;
    ASSERT_TRUE(s.started());
    Client ann(s.port(), "Ann", 1), bob(s.port(), "Bob", 2);
    std::vector<Client*> all{&ann, &bob};
    ASSERT_TRUE(enterDriveGround(ann, all));
    EXPECT_NEAR(clockOf(ann)->time, 7.5f, 0.01f) << "alone in the room: the clock starts at 7.5";
    // Far from the 7.5 at which a clock starts, so Bob can only match it by taking Ann's hour.
    clockOf(ann)->time = 15.0f;

    ASSERT_TRUE(enterDriveGround(bob, all));
    ASSERT_TRUE(entrytest::runAll(all, [&] { return std::fabs(clockOf(bob)->time - clockOf(ann)->time) < 0.01f; }));
    EXPECT_GT(clockOf(bob)->time, 14.9f);
    EXPECT_LT(clockOf(bob)->time, 15.2f);
    EXPECT_GT(clockOf(bob)->speed, 0.0f);
}

TEST(DayNightOnline, AForgedOrUnrealHourIsIgnored) {
    TestServer s;
    ASSERT_TRUE(s.started());
    Client ann(s.port(), "Ann", 1), bob(s.port(), "Bob", 2);
    std::vector<Client*> all{&ann, &bob};
    ASSERT_TRUE(enterDriveGround(ann, all));
    ASSERT_TRUE(enterDriveGround(bob, all));
    // The condition is never true, so this just runs both clients for 0.3 seconds and lets
    // messages from the joining settle before the clocks are frozen and set.
    entrytest::runAll(all, [] { return false; }, 0.3);
    for (Client* c : all) clockOf(*c)->speed = 0.0f;
    clockOf(ann)->time = 9.0f;
    clockOf(bob)->time = 9.0f;

    // Bob is not the master client: his hour is nobody's.
    {
        vel::WorldScope scope(bob.world());
        auto* view = clockOf(bob)->object().get<vel::NetworkView>();
        // The send itself succeeds; the refusal happens at Ann's end, which is why her log and her
        // clock are checked later.
        ASSERT_TRUE(view->rpc("TimeIs", vel::RpcTargets::Others, 3.0f));
    }
    // The master's hour only when it is one.
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    {
        vel::WorldScope scope(ann.world());
        auto* view = clockOf(ann)->object().get<vel::NetworkView>();
        vel::NetPlayerPtr toBob = ann.net().player(bob.net().localPlayer()->actorNumber());
        ASSERT_NE(toBob, nullptr);
        for (float bad : {nan, inf, -inf, -0.5f, 24.5f, 1e9f}) ASSERT_TRUE(view->rpc("TimeIs", toBob, bad));
        // A valid hour sent after the bad ones: once Bob shows 18, the earlier calls have had
        // their turn. Both clocks stand still at speed 0, so exact comparison works.
        ASSERT_TRUE(view->rpc("TimeIs", toBob, 18.0f));
    }
    ASSERT_TRUE(entrytest::runAll(all, [&] {
        return clockOf(bob)->time == 18.0f && ann.world().log().hasLineContaining("not the master client ignored");
    }));
    EXPECT_EQ(clockOf(ann)->time, 9.0f);
    EXPECT_TRUE(bob.world().log().hasLineContaining("no hour of the day ignored"));
}
