// What one car's physics step costs, in instructions (counted by callgrind) and in time: frames
// that each run exactly one physics step (the car's drive step, the physics world with the
// wheels, the feedback, and what else the scene does each frame) with one car driving. On each
// map the car drives one whole lap of the map's race route at race pace, as a player racing
// would: flat out on the straights with the boost held while it has charge, braking for the
// bends, over the kerbs where the line cuts them. On the test track's flat asphalt (no scene
// controller) it runs at full throttle down the straight.
//
//   bench_step_cost [--map test-track|driveground|cybertown] [--steps N] [--hash 1]
//
// Started outside valgrind it runs itself under `valgrind --tool=callgrind` (which must be
// installed) once per ground, counting only the measured frames, and prints instructions per
// car-step; then it runs the same frames natively three times and prints the median time per
// step (that figure follows the machine's load; the instructions do not). `--steps` sets the
// test track's run (default 500); a lap takes as many steps as it takes, at most kMaxLapSteps.
// Figures: docs/physics.md (Step cost). With `--hash 1` it runs the same frames without
// valgrind and prints each ground's physics state hash at the end instead, so that a change
// meant to keep the results bit for bit can be checked against the build before it.
#include <valgrind/callgrind.h>
#include <valgrind/valgrind.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <unistd.h>
#include <vector>

#include "game/bots/route_driver.h"
#include "game/content/cars.h"
#include "game/content/content.h"
#include "game/content/test_track.h"
#include "game/gamescene/game_center.h"
#include "game/entry/launch.h"
#include "game/entry/player_prefs.h"
#include "game/race/race_route.h"
#include "game/vehicle/car_driver.h"
#include "game/vehicle/vehicle_control.h"
#include "platform/core/scene_object.h"
#include "platform/core/world.h"
#include "platform/physics/physics_world.h"
#include "platform/physics/rigid_body.h"

namespace {

constexpr int kWarmSteps = 300;       // spawn, settle and get up to speed first
constexpr int kMaxLapSteps = 15000;   // 300 s: a lap not done by then is reported as such
constexpr int kTimedRuns = 3;

// Race pace: the route driver's line, pushing to kRaceCruise where the line runs straight and
// slowed for bends. 35 m/s is the fastest lap of DriveGround that stays on the road (at 38 and
// more the car overshoots the corners into the grass and walls); the hatchback's top is 45.
constexpr float kRaceCruise = 35.0f;  // m/s
constexpr float kRaceBend = 15.0f;    // m/s
constexpr float kBoostSteer = 0.2f;   // the boost is held while the steering is below this

struct Ground {
    std::string_view name;
    std::string_view what;
    int scene;  // -1: the test track's asphalt
};
constexpr Ground kGrounds[] = {
    {"test-track", "test track, flat asphalt, full throttle down the straight", -1},
    {"driveground", "DriveGround, one lap of the race route", game::kDriveGroundScene},
    {"cybertown", "CyberTown, one lap of the race route", game::kCyberTownScene},
};

void step(vel::World& w) { w.runFrame(vel::Time::kFixedStep); }

struct Run {
    int steps = 0;            // measured steps
    bool lapDone = true;      // the lap closed within kMaxLapSteps (maps only)
    double seconds = 0;       // of the measured steps, native runs only
    double meanSpeed = 0;     // m/s over the measured steps
    uint64_t hash = 0;
};

// Builds the ground, drives, and counts (inside callgrind) only the measured steps.
bool drive(const Ground& g, int trackSteps, const std::filesystem::path& dataDir, Run& run) {
    vel::WorldConfig cfg;
    cfg.name = "step-cost";
    cfg.dataDir = dataDir;
    cfg.seed = 7;
    cfg.headless = true;
    vel::World world(cfg);
    vel::WorldScope scope(world);
    vel::SceneObject* car = nullptr;
    game::RouteDriver* driver = nullptr;
    game::CarDriver* seat = nullptr;
    if (g.scene < 0) {
        game::registerCarTemplates(world);
        game::buildTestTrackGround(world);
        car = world.instantiate(game::kHatchbackTemplate, game::test_track::kStart);
        auto* vc = car->get<game::VehicleControl>();
        vc->takeControl();
        vc->intent().accelForward = 1.0f;
        vc->setEnabled(true);
    } else {
        world.prefs().setString(game::keys::PlayerName, "Bench");
        game::LaunchOptions o;
        o.server = "127.0.0.1:9";  // nothing answers there: the map plays offline
        game::launchGame(world, o);
        world.loadScene(g.scene);
        game::GameCenter* gc = nullptr;
        for (int i = 0; i < 200 && !(gc && gc->playerCar()); ++i) {
            step(world);
            gc = game::GameCenter::Instance(world);
        }
        const game::RaceRoute* route = world.findFirst<game::RaceRoute>();
        if (!gc || !gc->playerCar() || !gc->driver || !route) {
            std::fprintf(stderr, "%s: no car or no route\n", std::string(g.name).c_str());
            return false;
        }
        car = gc->playerCar();
        seat = gc->driver.get();
        driver = &world.create("Driver").add<game::RouteDriver>();
        driver->controls = gc->driver;
        driver->resetButton = gc->camera;
        driver->line = route->centreLine;
        driver->settings.cruiseSpeed = kRaceCruise;
        driver->settings.bendSpeed = kRaceBend;
        driver->pickNearest();
    }
    auto* vc = car->get<game::VehicleControl>();
    auto* body = car->get<vel::RigidBody>();
    // The boost on the straights: held while the driver pushes with the wheel nearly straight.
    auto boost = [&] {
        if (seat && vc) seat->boost(vc->intent().accelForward > 0.0f && std::fabs(vc->intent().steer) < kBoostSteer);
    };
    for (int i = 0; i < kWarmSteps; ++i) {
        boost();
        step(world);
    }
    // A lap: every point of the line passed once, back to the one driven to when counting began.
    const size_t points = driver ? driver->line.size() : 0;
    size_t passed = 0, last = driver ? driver->next : 0;
    double speedSum = 0;
    const auto t0 = std::chrono::steady_clock::now();
    CALLGRIND_ZERO_STATS;
    CALLGRIND_TOGGLE_COLLECT;
    if (!driver) {
        for (; run.steps < trackSteps; ++run.steps) {
            step(world);
            speedSum += body->velocity().length();
        }
    } else {
        while (passed < points && run.steps < kMaxLapSteps) {
            boost();
            step(world);
            ++run.steps;
            speedSum += body->velocity().length();
            if (driver->next != last) {
                passed += (driver->next + points - last) % points;
                last = driver->next;
            }
        }
        run.lapDone = passed >= points;
    }
    CALLGRIND_TOGGLE_COLLECT;
    CALLGRIND_DUMP_STATS_AT("measured");
    run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    run.meanSpeed = speedSum / std::max(1, run.steps);
    run.hash = world.system<vel::PhysicsWorld>().stateHash();
    return true;
}

// The instruction total of the callgrind output's measured part.
long long readTotal(const std::filesystem::path& file) {
    std::ifstream in(file);
    std::string line;
    long long total = -1;
    while (std::getline(in, line))
        if (line.rfind("summary:", 0) == 0 || line.rfind("totals:", 0) == 0) total = std::atoll(line.c_str() + line.find(':') + 1);
    return total;
}

} // namespace

int main(int argc, char** argv) {
    int trackSteps = 500;
    std::string only, stepsFile;
    bool hash = false;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string_view a = argv[i];
        if (a == "--steps") trackSteps = std::max(1, std::atoi(argv[i + 1]));
        else if (a == "--map") only = argv[i + 1];
        else if (a == "--hash") hash = std::atoi(argv[i + 1]) != 0;
        else if (a == "--steps-file") stepsFile = argv[i + 1];
    }
    const auto tmp = std::filesystem::temp_directory_path() / ("velmora-step-cost-" + std::to_string(getpid()));
    std::filesystem::create_directories(tmp);
    if (RUNNING_ON_VALGRIND) {
        for (const Ground& g : kGrounds)
            if (g.name == only) {
                Run r;
                if (!drive(g, trackSteps, tmp / "data", r)) return 1;
                std::ofstream(stepsFile) << r.steps << " " << (r.lapDone ? 1 : 0) << " " << r.meanSpeed << "\n";
                std::filesystem::remove_all(tmp);
                return 0;
            }
        return 2;
    }
    int failed = 0;
    if (hash) {
        std::printf("physics state hash after the measured steps (test track %d, maps one lap) after %d\n", trackSteps,
                    kWarmSteps);
        for (const Ground& g : kGrounds) {
            if (!only.empty() && g.name != only) continue;
            Run r;
            if (!drive(g, trackSteps, tmp / ("data-" + std::string(g.name)), r)) {
                ++failed;
                continue;
            }
            std::printf("  %-12s %016llx (%d steps, mean %.1f m/s, %.2f s%s)\n", std::string(g.name).c_str(),
                        static_cast<unsigned long long>(r.hash), r.steps, r.meanSpeed, r.seconds,
                        r.lapDone ? "" : ", lap not done");
        }
        std::filesystem::remove_all(tmp);
        return failed;
    }
    std::printf("one car's step (a frame of one physics step), counted after %d steps of spawning and speeding up\n",
                kWarmSteps);
    std::printf("  %-12s %7s %9s %14s %12s  %s\n", "ground", "steps", "mean m/s", "instr/step", "us/step",
                "what it drives");
    for (const Ground& g : kGrounds) {
        if (!only.empty() && g.name != only) continue;
        const auto out = tmp / (std::string(g.name) + ".callgrind");
        const auto counted = tmp / (std::string(g.name) + ".steps");
        const std::string cmd = "valgrind --tool=callgrind --collect-atstart=no --callgrind-out-file=" +
                                out.string() + " " + std::filesystem::canonical("/proc/self/exe").string() +
                                " --steps " + std::to_string(trackSteps) + " --map " + std::string(g.name) +
                                " --steps-file " + counted.string() + " > /dev/null 2>&1";
        const int rc = std::system(cmd.c_str());
        long long total = -1;
        for (const auto& f : std::filesystem::directory_iterator(tmp))
            if (f.path().filename().string().rfind(out.filename().string(), 0) == 0) total = std::max(total, readTotal(f.path()));
        int steps = 0, lapDone = 0;
        double speed = 0;
        std::ifstream(counted) >> steps >> lapDone >> speed;
        if (rc != 0 || total < 0 || steps <= 0) {
            std::printf("  %-12s failed (valgrind exit %d; is valgrind installed?)\n", std::string(g.name).c_str(), rc);
            ++failed;
            continue;
        }
        std::vector<double> us;
        for (int k = 0; k < kTimedRuns; ++k) {
            Run r;
            if (!drive(g, trackSteps, tmp / ("data-" + std::string(g.name) + std::to_string(k)), r)) break;
            us.push_back(r.seconds * 1e6 / std::max(1, r.steps));
        }
        std::sort(us.begin(), us.end());
        std::printf("  %-12s %7d %9.1f %12.1f k %12.1f  %s%s\n", std::string(g.name).c_str(), steps, speed,
                    static_cast<double>(total) / steps / 1000.0, us.empty() ? 0.0 : us[us.size() / 2],
                    std::string(g.what).c_str(), lapDone ? "" : " (LAP NOT DONE)");
    }
    std::filesystem::remove_all(tmp);
    return failed ? 1 : 0;
}
