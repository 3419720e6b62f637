// Car lights off line: the head lights switch at once and take the range setting; the police
// bar's flash pattern, its siren, and resuming where it stood. On line: tests/netsync.
#include <gtest/gtest.h>

#include "game/content/cars.h"
#include "game/entry/player_prefs.h"
#include "game/vehicle/player_front_lights.h"
#include "game/vehicle/police_lights.h"
#include "game/vehicle/vehicle_camera.h"
#include "game/world/day_night_controller.h"
#include "platform/audio/audio_source.h"
#include "platform/audio/clip_generator.h"
#include "platform/core/world.h"
#include "platform/prefs/prefs.h"
#include "platform/render/light.h"

namespace {

using game::PlayerFrontLights;
using game::PoliceLights;

// Checks two kinds of car lights, each first through its own component and then on a car built
// from a template. The head light and police car tests build the car with carBehindCamera and act
// through the camera or a key, as a player would. The flash pattern test makes a bare object with
// two lamps and a siren and calls update itself, so that one call is exactly one step.
constexpr float kFrame = 1.0f / 60.0f;

// An empty list counts as not lit here but as dark in noneLit, so tests assert the list's size
// first; otherwise noneLit would pass on a car with no lamps.
bool allLit(const std::vector<vel::Ref<vel::Light>>& lights) {
    for (auto& l : lights)
        if (!l->enabled()) return false;
    return !lights.empty();
}
bool noneLit(const std::vector<vel::Ref<vel::Light>>& lights) {
    for (auto& l : lights)
        if (l->enabled()) return false;
    return true;
}

// A car template's copy followed by a chase camera, whose operations the HUD's buttons call.
vel::SceneObject* carBehindCamera(vel::World& w, std::string_view name) {
    // Templates have to be registered before instantiate can find one by name.
    game::registerCarTemplates(w);
    vel::SceneObject* car = w.instantiate(name, {0, 0, 0});
    w.create("Eye").add<game::VehicleCamera>().target = car;
    w.flushCreated();
    return car;
}

} // namespace

TEST(Lights, OfflineTheLightsButtonSwitchesTheHeadLightsAtOnceWithTheRangeSetting) {
    struct Case {
        bool stored;
        float range;
    } cases[] = {{false, 50.0f}, {true, 35.0f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.range);
        vel::World w;
        if (c.stored) w.prefs().setFloat(game::keys::RealTimeLightsRange, c.range);
        vel::SceneObject* car = carBehindCamera(w, game::kHatchbackTemplate);
        auto& cam = *w.findFirst<game::VehicleCamera>();
        w.runFrame(kFrame);
        auto* front = car->get<PlayerFrontLights>();
        ASSERT_NE(front, nullptr);
        ASSERT_EQ(front->lights.size(), 2u);
        EXPECT_TRUE(noneLit(front->lights));
        for (auto& l : front->lights) EXPECT_EQ(l->range, c.range);
        cam.CarFrontLights();  // the LIGHTS button
        EXPECT_TRUE(front->isEnabled);
        EXPECT_TRUE(allLit(front->lights)) << "no room: switched directly";
        cam.CarFrontLights();
        EXPECT_TRUE(noneLit(front->lights));
    }
}

// A car under a map clock that stands still at the hour it is given.
struct CarUnderClock {
    vel::World w;
    game::DayNightController* dn = nullptr;
    vel::SceneObject* car = nullptr;
    PlayerFrontLights* front = nullptr;
    explicit CarUnderClock(float hour) {
        dn = &w.create("DayNight").add<game::DayNightController>();
        dn->speed = 0.0f;
        dn->startTime = hour;
        car = carBehindCamera(w, game::kHatchbackTemplate);
        front = car->get<PlayerFrontLights>();
        at(hour);
        at(hour);
    }
    void at(float hour) {
        dn->time = hour;
        w.runFrame(kFrame);
    }
    void press() { w.findFirst<game::VehicleCamera>()->CarFrontLights(); }
};

TEST(Lights, TheHeadLightsComeOnAtDuskAndGoOffAtDawnWhileTheButtonStillSwitchesThem) {
    struct Case {
        float startHour;
        bool litAtStart;
    } cases[] = {{22.5f, true}, {12.0f, false}, {20.5f, true}, {20.4f, false}, {6.5f, true}, {6.6f, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.startHour);
        CarUnderClock k(c.startHour);
        EXPECT_EQ(allLit(k.front->lights), c.litAtStart);
        EXPECT_EQ(k.front->isEnabled, c.litAtStart);
    }

    // Over an evening and a morning: dusk switches on, a press switches off and holds through the
    // night, dawn switches off a pair pressed on again, the next dusk switches on.
    CarUnderClock k(19.0f);
    EXPECT_TRUE(noneLit(k.front->lights));
    k.at(20.6f);
    EXPECT_TRUE(allLit(k.front->lights)) << "dusk";
    k.press();
    EXPECT_TRUE(noneLit(k.front->lights)) << "the button";
    k.at(23.0f);
    k.at(3.0f);
    EXPECT_TRUE(noneLit(k.front->lights)) << "held off through the night";
    k.press();
    EXPECT_TRUE(allLit(k.front->lights));
    k.at(7.0f);
    EXPECT_TRUE(noneLit(k.front->lights)) << "dawn";
    EXPECT_FALSE(k.front->isEnabled);
    k.at(21.0f);
    EXPECT_TRUE(allLit(k.front->lights)) << "the next dusk";
}

TEST(Lights, ThePoliceBarFlashesTwiceRedTwiceBlueThenPausesAndResumesWhereItStood) {
    vel::World w;
    vel::SceneObject& car = w.create("Car");
    auto light = [&](const char* name) -> vel::Light& { return w.create(name, &car).add<vel::Light>(); };
    vel::Light& red = light("Red");
    vel::Light& blue = light("Blue");
    red.setEnabled(false);
    blue.setEnabled(false);
    vel::AudioSource& siren = car.add<vel::AudioSource>();
    siren.loop = true;
    PoliceLights& p = car.add<PoliceLights>();
    p.RedLights = {&red};
    p.BlueLights = {&blue};
    p.policeAudioSource = &siren;
    p.policeAudioClips = {vel::ClipGenerator::siren(0), vel::ClipGenerator::siren(1)};
    w.flushCreated();
    EXPECT_TRUE(siren.isPlaying()) << "started with a clip at creation";
    ASSERT_NE(siren.clip, nullptr);

    // One frame of 0.05 s is one step at 20 steps per second. Expected lamps per step 1..12.
    const char* pattern[] = {"R", "-", "R", "-", "B", "-", "B", "-", "-", "-", "-", "-", "R"};
    for (int step = 1; step <= 13; ++step) {
        p.update(0.05f);
        SCOPED_TRACE(step);
        EXPECT_EQ(p.lightNum, step == 13 ? 1 : step) << "the first active frame moves 0 to 1";
        const std::string want = pattern[step - 1];
        EXPECT_EQ(red.enabled(), want == "R");
        EXPECT_EQ(blue.enabled(), want == "B");
    }
    EXPECT_FALSE(siren.mute);

    // Off mid-cycle (at step 5, blue): dark and the siren muted, still running; on again: step 5 goes on.
    for (int i = 0; i < 4; ++i) p.update(0.05f);
    ASSERT_EQ(p.lightNum, 5);
    p.setActiveLight(false);
    p.update(0.05f);
    EXPECT_FALSE(red.enabled());
    EXPECT_FALSE(blue.enabled());
    EXPECT_TRUE(siren.mute);
    EXPECT_TRUE(siren.isPlaying());
    for (int i = 0; i < 10; ++i) p.update(0.05f);
    EXPECT_EQ(p.lightNum, 5);
    p.setActiveLight(true);
    p.update(0.05f);
    EXPECT_EQ(p.lightNum, 6);
    EXPECT_FALSE(siren.mute);

    // A long frame (2.4 steps' worth) moves one step, and the excess is dropped: the next step
    // starts full.
    p.update(0.12f);
    EXPECT_EQ(p.lightNum, 7);
    EXPECT_FLOAT_EQ(p.timer, 1.0f);
}

TEST(Lights, ThePoliceCarStartsDarkAndEFlashesItsBar) {
    vel::World w;
    vel::SceneObject* car = carBehindCamera(w, game::kPoliceCarTemplate);
    auto* p = car->get<PoliceLights>();
    ASSERT_NE(p, nullptr);
    ASSERT_EQ(p->RedLights.size(), 1u);
    ASSERT_EQ(p->BlueLights.size(), 1u);
    for (int i = 0; i < 30; ++i) w.runFrame(kFrame);
    EXPECT_TRUE(noneLit(p->RedLights));
    EXPECT_TRUE(noneLit(p->BlueLights));
    EXPECT_TRUE(p->policeAudioSource->mute);
    w.input().setKey(vel::Key::E, true);
    w.runFrame(kFrame);
    // E is down for one frame only, and the bar must go on flashing after the release: the key
    // switches it and does not have to be held.
    w.input().setKey(vel::Key::E, false);
    bool sawRed = false, sawBlue = false;
    // Sixty frames are one second. At 20 steps per second that is 20 steps, more than a full cycle
    // of 12, so both colours get their turn. Each lamp is lit only part of the time, so the flags
    // collect what was seen over all the frames.
    for (int i = 0; i < 60; ++i) {
        w.runFrame(kFrame);
        sawRed = sawRed || allLit(p->RedLights);
        sawBlue = sawBlue || allLit(p->BlueLights);
    }
    EXPECT_TRUE(sawRed);
    EXPECT_TRUE(sawBlue);
    EXPECT_FALSE(p->policeAudioSource->mute);
    // The other cars carry no police bar.
    vel::SceneObject* hatch = w.instantiate(game::kHatchbackTemplate, {5, 0, 0});
    EXPECT_EQ(hatch->get<PoliceLights>(), nullptr);
}
