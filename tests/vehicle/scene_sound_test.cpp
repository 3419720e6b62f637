// Sound as a player hears it: every scene hears through its main camera, and in a map the cars'
// engines reach that listener.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <vector>

#include "game/content/cars.h"
#include "game/content/content.h"
#include "game/gamescene/game_center.h"
#include "game/vehicle/vehicle_control.h"
#include "platform/audio/audio_listener.h"
#include "platform/audio/audio_source.h"
#include "platform/audio/audio_system.h"
#include "platform/core/world.h"
#include "platform/render/camera.h"

namespace {

using game::VehicleControl;

constexpr float kFrame = 1.0f / 30.0f;

struct MapSound {
    vel::World world;
    vel::WorldScope scope{world};
    VehicleControl* vc = nullptr;

    MapSound() {
        game::registerContent(world);
        world.loadScene(game::kDriveGroundScene);
        world.runFrame(kFrame);
        // The player's car arrives one second after the map starts.
        for (int i = 0; i < 120 && !vc; ++i) {
            world.runFrame(kFrame);
            if (game::GameCenter* gc = game::GameCenter::Instance(world))
                if (vel::SceneObject* car = gc->playerCar()) vc = car->get<VehicleControl>();
        }
        world.advance(30, kFrame);  // settled on its wheels
    }
    vel::AudioListener* ears() { return world.system<vel::AudioSystem>().activeListener(); }
    float engineGain() const {
        const game::CarSounds& s = vc->carSounds;
        return s.IdleEngine->heardGain() + s.LowEngine->heardGain() + s.HighEngine->heardGain();
    }
};

TEST(SceneSound, EverySceneHearsThroughItsMainCamera) {
    for (int scene : {game::kMenuScene, game::kDriveGroundScene, game::kCyberTownScene, game::kTestTrackScene}) {
        vel::World world;
        vel::WorldScope scope(world);
        game::registerContent(world);
        world.loadScene(scene);
        world.advance(3, kFrame);
        vel::AudioListener* ears = world.system<vel::AudioSystem>().activeListener();
        vel::Camera* eye = vel::Camera::main(world);
        ASSERT_NE(eye, nullptr) << "scene " << scene;
        ASSERT_NE(ears, nullptr) << "scene " << scene;
        EXPECT_EQ(&ears->object(), &eye->object()) << "scene " << scene;
        EXPECT_EQ(world.findAll<vel::AudioListener>().size(), 1u) << "scene " << scene;
    }
}

TEST(MapSound, TheDrivenCarsEngineReachesTheChaseCameraAndRisesWithEngineSpeed) {
    MapSound m;
    ASSERT_NE(m.vc, nullptr);
    ASSERT_NE(m.ears(), nullptr);
    vel::Camera* eye = vel::Camera::main(m.world);
    ASSERT_NE(eye, nullptr);
    EXPECT_EQ(&m.ears()->object(), &eye->object());
    const game::CarSounds& s = m.vc->carSounds;

    const float idleGain = m.engineGain();
    const float idleLoad = s.HighEngine->heardGain();
    EXPECT_GT(idleGain, 0.05f) << "at idle";
    EXPECT_LT(idleLoad, 0.01f) << "the loaded layer is silent at idle";

    // Full throttle from rest through the gears: the loaded layer comes in and its pitch follows
    // the engine speed up and down with each gear (the chase camera keeps pace: no doppler).
    m.vc->intent().accelForward = 1.0f;
    struct Sample {
        float rpm, gain, load, pitch;
    };
    std::vector<Sample> samples;
    for (int i = 0; i < 150; ++i) {
        m.world.runFrame(kFrame);
        if (i % 15 == 14)
            samples.push_back({m.vc->motorRPM, m.engineGain(), s.HighEngine->heardGain(), s.HighEngine->heardPitch()});
    }
    std::sort(samples.begin(), samples.end(), [](const Sample& a, const Sample& b) { return a.rpm < b.rpm; });
    ASSERT_GT(samples.back().rpm, samples.front().rpm + 1000.0f);
    for (size_t i = 0; i < samples.size(); ++i) {
        const Sample& x = samples[i];
        EXPECT_GT(x.gain, 0.05f) << "at " << x.rpm << " rpm";
        // A sample inside a gear change catches the loaded layer fading under the shift.
        EXPECT_GT(x.load, idleLoad + 0.03f) << "at " << x.rpm << " rpm";
        if (i > 0) {
            EXPECT_GT(x.pitch, samples[i - 1].pitch - 0.01f) << "at " << x.rpm << " rpm";
        }
    }
    EXPECT_GT(samples.back().pitch, samples.front().pitch + 1.0f);
    std::printf("[figures] engine heard at idle %.3f (loaded layer %.3f); under throttle %.0f rpm: %.3f (loaded %.3f, "
                "pitch %.2f), %.0f rpm: %.3f (loaded %.3f, pitch %.2f)\n",
                idleGain, idleLoad, samples.front().rpm, samples.front().gain, samples.front().load,
                samples.front().pitch, samples.back().rpm, samples.back().gain, samples.back().load,
                samples.back().pitch);
}

TEST(MapSound, AFarCarIsQuieterThanANearOne) {
    MapSound m;
    ASSERT_NE(m.ears(), nullptr);
    const vel::SceneObject& eye = m.ears()->object();
    // Two other players' cars, parked beside the camera and far down the road; their engines idle.
    const vel::Vec3 side = eye.right() * 3.0f + vel::Vec3{0, -2.0f, 0};
    vel::SceneObject* near = m.world.instantiate(game::kSportsCarTemplate, eye.position() + side);
    vel::SceneObject* far = m.world.instantiate(game::kSportsCarTemplate, eye.position() + side + eye.forward() * 60.0f);
    ASSERT_TRUE(near && far);
    m.world.advance(3, kFrame);
    const float nearGain = near->get<VehicleControl>()->carSounds.IdleEngine->heardGain();
    const float farGain = far->get<VehicleControl>()->carSounds.IdleEngine->heardGain();
    EXPECT_GT(farGain, 0.0f);
    EXPECT_GT(nearGain, 4.0f * farGain);
    std::printf("[figures] idle engine of a parked car heard at %.1f m: %.3f, at %.1f m: %.3f\n",
                (near->position() - eye.position()).length(), nearGain,
                (far->position() - eye.position()).length(), farGain);
}

} // namespace
