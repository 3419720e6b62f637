// Instructions one car's physics step costs, counted by callgrind: a frame that runs exactly one
// physics step (the car's drive step, the physics world with the wheels, the feedback, and what
// else the scene does each frame) with one car driving, per map. On the maps the car follows the
// race route at cruise speed, as a player would; on the bare terrain (the test track's asphalt)
// it runs at full throttle down the straight.
//
//   bench_step_cost [--steps N] [--map terrain|driveground|cybertown] [--hash 1]
//
// Started outside valgrind it runs itself under `valgrind --tool=callgrind` (which must be
// installed) once per map, counting only the measured frames, and prints instructions per
// car-step. Figures: docs/physics.md (Step cost). With `--hash 1` it runs the same frames
// without valgrind and prints each map's physics state hash at the end instead, so that a change
// meant to keep the results bit for bit can be checked against the build before it.
#include <valgrind/callgrind.h>
#include <valgrind/valgrind.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <unistd.h>

#include "game/bots/route_driver.h"
#include "game/content/cars.h"
#include "game/content/content.h"
#include "game/content/test_track.h"
#include "game/gamescene/game_center.h"
#include "game/entry/launch.h"
#include "game/entry/player_prefs.h"
#include "game/race/race_route.h"
#include "game/vehicle/vehicle_control.h"
#include "platform/core/scene_object.h"
#include "platform/core/world.h"
#include "platform/physics/physics_world.h"

namespace {

constexpr int kWarmSteps = 300;  // spawn, settle and get up to speed first

struct Map {
    std::string_view name;
    int scene;  // -1: the bare terrain
};
constexpr Map kMaps[] = {{"terrain", -1}, {"driveground", game::kDriveGroundScene}, {"cybertown", game::kCyberTownScene}};

void step(vel::World& w) { w.runFrame(vel::Time::kFixedStep); }

// Inside callgrind: builds the map, drives, and counts only the measured steps.
int measure(const Map& map, int steps, const std::filesystem::path& dataDir, bool hash = false) {
    vel::WorldConfig cfg;
    cfg.name = "step-cost";
    cfg.dataDir = dataDir;
    cfg.seed = 7;
    cfg.headless = true;
    vel::World world(cfg);
    vel::WorldScope scope(world);
    if (map.scene < 0) {
        game::registerCarTemplates(world);
        game::buildTestTrackGround(world);
        vel::SceneObject* car = world.instantiate(game::kHatchbackTemplate, game::test_track::kStart);
        auto* vc = car->get<game::VehicleControl>();
        vc->activeControl = true;
        vc->accelFwd = 1.0f;
        vc->setEnabled(true);
        for (int i = 0; i < kWarmSteps; ++i) step(world);
    } else {
        world.prefs().setString(game::keys::PlayerName, "Bench");
        game::LaunchOptions o;
        o.server = "127.0.0.1:9";  // nothing answers there: the map plays offline
        game::launchGame(world, o);
        world.loadScene(map.scene);
        game::GameCenter* gc = nullptr;
        for (int i = 0; i < 200 && !(gc && gc->playerCar()); ++i) {
            step(world);
            gc = game::GameCenter::Instance(world);
        }
        const game::RaceRoute* route = world.findFirst<game::RaceRoute>();
        if (!gc || !gc->playerCar() || !gc->camera || !route) {
            std::fprintf(stderr, "%s: no car or no route\n", std::string(map.name).c_str());
            return 1;
        }
        auto& driver = world.create("Driver").add<game::RouteDriver>();
        driver.controls = gc->camera;
        driver.line = route->centreLine;
        driver.pickNearest();
        for (int i = 0; i < kWarmSteps; ++i) step(world);
    }
    CALLGRIND_ZERO_STATS;
    CALLGRIND_TOGGLE_COLLECT;
    for (int i = 0; i < steps; ++i) step(world);
    CALLGRIND_TOGGLE_COLLECT;
    CALLGRIND_DUMP_STATS_AT("measured");
    if (hash)
        std::printf("  %-12s %016llx\n", std::string(map.name).c_str(),
                    static_cast<unsigned long long>(world.system<vel::PhysicsWorld>().stateHash()));
    return 0;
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
    int steps = 500;
    std::string only;
    bool hash = false;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string_view a = argv[i];
        if (a == "--steps") steps = std::max(1, std::atoi(argv[i + 1]));
        else if (a == "--map") only = argv[i + 1];
        else if (a == "--hash") hash = std::atoi(argv[i + 1]) != 0;
    }
    const auto tmp = std::filesystem::temp_directory_path() / ("velmora-step-cost-" + std::to_string(getpid()));
    std::filesystem::create_directories(tmp);
    if (RUNNING_ON_VALGRIND) {
        for (const Map& m : kMaps)
            if (m.name == only) return measure(m, steps, tmp / "data");
        return 2;
    }
    int failed = 0;
    if (hash) {
        std::printf("physics state hash after %d steps after %d\n", steps, kWarmSteps);
        for (const Map& m : kMaps)
            if (only.empty() || m.name == only) failed |= measure(m, steps, tmp / ("data-" + std::string(m.name)), true);
        std::filesystem::remove_all(tmp);
        return failed;
    }
    std::printf("instructions per car-step (one car, a frame of one physics step, %d steps after %d)\n", steps, kWarmSteps);
    for (const Map& m : kMaps) {
        if (!only.empty() && m.name != only) continue;
        const auto out = tmp / (std::string(m.name) + ".callgrind");
        const std::string cmd = "valgrind --tool=callgrind --collect-atstart=no --callgrind-out-file=" +
                                out.string() + " " + std::filesystem::canonical("/proc/self/exe").string() +
                                " --steps " + std::to_string(steps) + " --map " + std::string(m.name) +
                                " > /dev/null 2>&1";
        const int rc = std::system(cmd.c_str());
        long long total = -1;
        for (const auto& f : std::filesystem::directory_iterator(tmp))
            if (f.path().filename().string().rfind(out.filename().string(), 0) == 0) total = std::max(total, readTotal(f.path()));
        if (rc != 0 || total < 0) {
            std::printf("  %-12s failed (valgrind exit %d; is valgrind installed?)\n", std::string(m.name).c_str(), rc);
            ++failed;
            continue;
        }
        std::printf("  %-12s %8.1f k\n", std::string(m.name).c_str(), static_cast<double>(total) / steps / 1000.0);
    }
    std::filesystem::remove_all(tmp);
    return failed ? 1 : 0;
}
