// Frame cost of the two maps: a fixed camera path through each map, drawn in a 1280x720 window
// at every quality level, once with the whole map and once with only its ground (every other
// mesh switched off), in the same run. Reports milliseconds per frame (median and mean), the
// triangles and draw calls per frame, and, with the adaptive quality left in charge from level 3
// for --settle seconds (default 25), the level it held over the last 10 s and the frame rate
// there (or the levels it swung between). Needs a display (run under Xvfb); without one it says
// so and exits 0.
//
//   bench_frame [--frames N] [--levels 0,1,3] [--settle SECONDS] [--map driveground|cybertown] [--dusk-shot FILE]
//               [--lamps-shot FILE] [--night [--shots DIR]]
//
// --night measures, in each map, the chase view of the player's car at rest at noon and at
// 22:30 (the map's own clock, lamps and head lamps as they switch by themselves): the mean
// luminance of the road in front of the car, and the ratio night / noon; then the level and
// frame rate the adaptive quality holds at 22:30 along the path. --shots writes the two pictures there.
// --dusk-shot writes a CyberTown picture with the sky blended toward night and a low sun;
// --lamps-shot one of the player's car at rest there with its head lamps on, from in front.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "game/content/content.h"
#include "game/entry/launch.h"
#include "game/vehicle/vehicle_camera.h"
#include "game/world/day_night_controller.h"
#include "platform/core/world.h"
#include "platform/render/adaptive_quality.h"
#include "platform/render/camera.h"
#include "platform/render/gl/render_system.h"
#include "platform/render/gl/window.h"
#include "platform/render/light.h"
#include "platform/render/mesh_instances.h"
#include "platform/render/mesh_renderer.h"
#include "platform/render/render_settings.h"
#include "platform/ui/ui_system.h"

namespace {

using vel::Vec2;
using vel::Vec3;

struct MapPath {
    std::string_view name;
    int scene;
    std::vector<Vec2> points;           // ground-plane path (x, z) the eye follows
    std::vector<std::string_view> ground; // objects that make "only the ground"
};

const std::vector<MapPath>& maps() {
    static const std::vector<MapPath> m{
        {"DriveGround",
         game::kDriveGroundScene,
         {{-220, -112}, {-220, 60}, {-220, 230}, {-194, 294}, {-130, 320}, {60, 320}},
         {"Grass"}},
        {"CyberTown", game::kCyberTownScene, {{0, -162}, {0, 100}, {8, 105}, {180, 105}}, {"Streets"}},
    };
    return m;
}

// Position and heading at fraction t of the path's length.
void along(const std::vector<Vec2>& path, float t, Vec2& at, Vec2& dir) {
    float total = 0;
    for (size_t i = 1; i < path.size(); ++i) total += (path[i] - path[i - 1]).length();
    float want = std::clamp(t, 0.0f, 1.0f) * total;
    for (size_t i = 1; i < path.size(); ++i) {
        Vec2 d = path[i] - path[i - 1];
        float len = d.length();
        if (want <= len || i + 1 == path.size()) {
            dir = d / std::max(len, 1e-3f);
            at = path[i - 1] + dir * std::min(want, len);
            return;
        }
        want -= len;
    }
}

// CPU time of the whole process (every thread: the software rasteriser's too), ms.
double processCpuMs() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) * 1000.0 + static_cast<double>(t.tv_nsec) / 1e6;
}

struct Result {
    double medianMs = 0, meanMs = 0;
    double cpuMs = 0;  // the process's CPU time per frame, all threads: less at the mercy of the load

    double triangles = 0, drawCalls = 0;
};

class Bench {
public:
    Bench(vel::World& w, vel::RenderSystem& r, vel::Window& win) : world_(w), renderer_(r), window_(win) {}

    void placeEye(const MapPath& m, float t) {
        Vec2 at, dir;
        along(m.points, t, at, dir);
        vel::Camera* cam = vel::Camera::main(world_);
        if (!cam) return;
        // A chase eye: 2.4 m up, looking a little down along the path.
        float yaw = std::atan2(dir.x, dir.y) * vel::kRad2Deg;
        cam->object().setPose({at.x, 2.4f, at.y}, vel::Quat::euler(8.0f, yaw, 0.0f));
    }

    // One frame given the previous frame's measured time, as the game's loop does.
    double frame() {
        auto start = std::chrono::steady_clock::now();
        window_.pumpEvents(world_);
        world_.runFrame(static_cast<float>(std::min(0.25, lastMs_ / 1000.0)));
        lastMs_ = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        return lastMs_;
    }

    // What the adaptive quality held at the end of its run: the levels seen over the last
    // kHeldWindow seconds of frames (one level when it held), the frames drawn there per second
    // and their median time.
    struct Held {
        int lowest = 0, highest = 0;
        double seconds = 0, fps = 0, medianMs = 0;
        bool held() const { return lowest == highest; }
    };
    static constexpr double kHeldWindow = 10.0;  // s

    // The adaptive quality in charge from level 3, over the path again and again for `seconds`
    // of frames (at least the held window).
    Held settle(const MapPath& m, double seconds, int frames) {
        auto& aq = world_.system<vel::AdaptiveQuality>();
        world_.app().qualityLevel = 3;
        aq.enabled = true;
        seconds = std::max(seconds, kHeldWindow);
        struct Seen {
            double endMs, ms;
            int level;
        };
        std::vector<Seen> seen;
        double spent = 0;
        int i = 0;
        while (spent < seconds * 1000.0) {
            placeEye(m, static_cast<float>(i % frames) / static_cast<float>(std::max(1, frames - 1)));
            // The level this frame is drawn at, chosen from the frames before it.
            const int level = world_.app().qualityLevel;
            const double ms = frame();
            spent += ms;
            seen.push_back({spent, ms, level});
            ++i;
        }
        aq.enabled = false;
        Held h;
        h.lowest = 1 << 30;
        h.highest = -1;
        std::vector<double> ms;
        for (const Seen& f : seen) {
            if (f.endMs <= spent - kHeldWindow * 1000.0) continue;
            h.lowest = std::min(h.lowest, f.level);
            h.highest = std::max(h.highest, f.level);
            h.seconds += f.ms / 1000.0;
            ms.push_back(f.ms);
        }
        std::sort(ms.begin(), ms.end());
        h.fps = h.seconds > 0 ? static_cast<double>(ms.size()) / h.seconds : 0;
        h.medianMs = ms.empty() ? 0 : ms[ms.size() / 2];
        return h;
    }

    static void printHeld(const char* what, const Held& h) {
        if (h.held())
            std::printf("  %s holds level %d over the last %.0f s: %.1f fps (median %.1f ms)\n", what, h.lowest,
                        h.seconds, h.fps, h.medianMs);
        else
            std::printf("  %s holds no level over the last %.0f s: levels %d to %d, %.1f fps (median %.1f ms)\n", what,
                        h.seconds, h.lowest, h.highest, h.fps, h.medianMs);
    }

    Result run(const MapPath& m, int frames) {
        for (int i = 0; i < 10; ++i) {
            placeEye(m, 0);
            frame();
        }
        std::vector<double> ms;
        double tris = 0, calls = 0;
        const double cpu0 = processCpuMs();
        for (int i = 0; i < frames; ++i) {
            placeEye(m, static_cast<float>(i) / static_cast<float>(std::max(1, frames - 1)));
            ms.push_back(frame());
            tris += static_cast<double>(renderer_.lastSceneStats().triangles);
            calls += renderer_.lastSceneStats().drawCalls;
        }
        Result r;
        r.cpuMs = (processCpuMs() - cpu0) / frames;
        std::vector<double> sorted = ms;
        std::sort(sorted.begin(), sorted.end());
        r.medianMs = sorted[sorted.size() / 2];
        for (double v : ms) r.meanMs += v;
        r.meanMs /= static_cast<double>(ms.size());
        r.triangles = tris / frames;
        r.drawCalls = calls / frames;
        return r;
    }

    // Only the ground objects (and the sky) drawn, or everything.
    void groundOnly(const MapPath& m, bool only) {
        for (vel::MeshRenderer* r : world_.findAll<vel::MeshRenderer>(true)) {
            bool ground = std::find(m.ground.begin(), m.ground.end(), r->object().name()) != m.ground.end();
            r->setEnabled(!only || ground);
        }
        for (vel::MeshInstances* r : world_.findAll<vel::MeshInstances>(true)) r->setEnabled(!only);
    }

private:
    vel::World& world_;
    vel::RenderSystem& renderer_;
    vel::Window& window_;
    double lastMs_ = 1000.0 / 60.0;
};

// A picture set by hand: the map's day-night clock would give it back its own hour each step.
void stopTheClock(vel::World& world) {
    for (game::DayNightController* dn : world.findAll<game::DayNightController>(true)) dn->setEnabled(false);
}

// The player's car at rest with its head lamps on at dusk, seen from in front of it.
void lampsShot(vel::World& world, Bench& bench, vel::RenderSystem& renderer, const std::string& file) {
    stopTheClock(world);
    auto& look = world.system<vel::RenderSettings>();
    if (look.sky) look.sky->setFloat("_Blend", 0.55f);
    if (vel::Light* sun = look.activeSun()) {
        sun->object().setRotation(vel::Quat::euler(10.0f, -60.0f, 0.0f));
        sun->intensity = 0.4f;
        sun->color = {1.0f, 0.62f, 0.38f, 1};
    }
    look.ambientColor = {0.2f, 0.2f, 0.3f, 1};
    vel::SceneObject* car = nullptr;
    for (vel::SceneObject* o : world.findAllWithTag("Player")) car = o;
    if (!car) return;
    for (vel::Light* l : world.findAll<vel::Light>(true))
        if (l->object().name().rfind("HeadLight", 0) == 0) l->setEnabled(true);
    vel::Camera* cam = vel::Camera::main(world);
    for (int i = 0; i < 20; ++i) {
        vel::Vec3 p = car->position(), fwd = car->rotation() * vel::Vec3::forward();
        vel::Vec3 eye = p + fwd * 9.0f + car->rotation() * vel::Vec3{2.5f, 1.6f, 0};
        vel::Vec3 look = p - eye;
        if (cam) cam->object().setPose(eye, vel::Quat::lookRotation(look.normalized(), vel::Vec3::up()));
        if (i == 19) renderer.requestScreenshot(file);
        bench.frame();
    }
    std::printf("wrote %s\n", file.c_str());
}

void duskShot(vel::World& world, Bench& bench, vel::RenderSystem& renderer, const std::string& file) {
    const MapPath& m = maps()[1];
    stopTheClock(world);
    auto& look = world.system<vel::RenderSettings>();
    if (look.sky) look.sky->setFloat("_Blend", 0.62f);
    if (vel::Light* sun = look.activeSun()) {
        sun->object().setRotation(vel::Quat::euler(7.0f, -60.0f, 0.0f));
        sun->intensity = 0.45f;
        sun->color = {1.0f, 0.62f, 0.38f, 1};
    }
    look.ambientColor = {0.22f, 0.22f, 0.32f, 1};
    for (int i = 0; i < 20; ++i) {
        bench.placeEye(m, 0.08f);
        bench.frame();
    }
    renderer.requestScreenshot(file);
    bench.placeEye(m, 0.08f);
    bench.frame();
    std::printf("wrote %s\n", file.c_str());
}

// Mean display luminance (0..255, Rec. 709 weights) of a screen rectangle given in fractions
// of the captured picture, origin top-left.
double meanLuminance(const vel::RenderSystem& r, float x0, float y0, float x1, float y1) {
    const auto& px = r.capturedPixels();
    const int w = r.capturedWidth(), h = r.capturedHeight();
    if (px.empty() || w <= 0 || h <= 0) return 0;
    double sum = 0;
    long n = 0;
    for (int y = static_cast<int>(y0 * static_cast<float>(h)); y < static_cast<int>(y1 * static_cast<float>(h)); ++y)
        for (int x = static_cast<int>(x0 * static_cast<float>(w)); x < static_cast<int>(x1 * static_cast<float>(w)); ++x) {
            const size_t i = (static_cast<size_t>(h - 1 - y) * static_cast<size_t>(w) + static_cast<size_t>(x)) * 4;
            sum += 0.2126 * px[i] + 0.7152 * px[i + 1] + 0.0722 * px[i + 2];
            ++n;
        }
    return n ? sum / static_cast<double>(n) : 0;
}

// The road ahead of the car in the chase view: above the car, below the horizon.
constexpr float kRoadX0 = 0.38f, kRoadX1 = 0.62f, kRoadY0 = 0.34f, kRoadY1 = 0.48f;

// The player's car in the chase view at `hour` by the map's clock (stopped there).
double chaseLuminance(vel::World& world, Bench& bench, vel::RenderSystem& renderer, float hour,
                      const std::string& shot) {
    for (game::DayNightController* dn : world.findAll<game::DayNightController>()) {
        dn->speed = 0.0f;
        dn->time = hour;
        dn->UpdateDayTime();
    }
    for (int i = 0; i < 30; ++i) bench.frame();
    renderer.requestCapture();
    if (!shot.empty()) renderer.requestScreenshot(shot);
    bench.frame();
    return meanLuminance(renderer, kRoadX0, kRoadY0, kRoadX1, kRoadY1);
}

} // namespace

int main(int argc, char** argv) {
    int frames = 150;
    double settleSeconds = 25;
    std::string only, dusk, lamps, shots;
    bool night = false;
    std::vector<int> levels{0, 1, 3};
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--frames" && i + 1 < argc) frames = std::max(2, std::atoi(argv[++i]));
        else if (a == "--map" && i + 1 < argc) only = argv[++i];
        else if (a == "--dusk-shot" && i + 1 < argc) dusk = argv[++i];
        else if (a == "--lamps-shot" && i + 1 < argc) lamps = argv[++i];
        else if (a == "--settle" && i + 1 < argc) settleSeconds = std::max(0.0, std::atof(argv[++i]));
        else if (a == "--night") night = true;
        else if (a == "--levels" && i + 1 < argc) {
            levels.clear();
            for (const char* p = argv[++i]; *p; ++p)
                if (*p >= '0' && *p <= '9') levels.push_back(*p - '0');
        }
        else if (a == "--shots" && i + 1 < argc) shots = argv[++i];
    }
    if (!vel::Window::displayNamed()) {
        std::printf("bench_frame: no display (run under Xvfb); skipped\n");
        return 0;
    }
    std::string error;
    vel::WindowSettings ws;
    ws.width = 1280;
    ws.height = 720;
    ws.resizable = false;
    auto window = vel::Window::open(ws, error);
    if (!window) {
        std::printf("bench_frame: no window (%s); skipped\n", error.c_str());
        return 0;
    }
    const char* threads = std::getenv("LP_NUM_THREADS");
    std::printf("bench_frame: %dx%d, OpenGL %s, LP_NUM_THREADS=%s, %d frames per run\n", window->drawableWidth(),
                window->drawableHeight(), window->glVersion().c_str(), threads ? threads : "(unset)", frames);

    for (const MapPath& m : maps()) {
        if ((!dusk.empty() || !lamps.empty()) && m.scene != game::kCyberTownScene) continue;
        if (!only.empty() && only != m.name && !(only == "driveground" && m.scene == game::kDriveGroundScene) &&
            !(only == "cybertown" && m.scene == game::kCyberTownScene))
            continue;
        auto dir = std::filesystem::temp_directory_path() / ("velmora-bench-frame-" + std::to_string(::getpid()));
        vel::WorldConfig cfg;
        cfg.name = "bench";
        cfg.dataDir = dir;
        cfg.headless = false;
        {
            vel::World world(cfg);
            vel::WorldScope scope(world);
            world.app().screenWidth = window->drawableWidth();
            world.app().screenHeight = window->drawableHeight();
            world.system<vel::UiSystem>();
            auto& renderer = world.system<vel::RenderSystem>();
            if (!renderer.attach(*window, error)) {
                std::printf("bench_frame: renderer set-up failed: %s\n", error.c_str());
                return 1;
            }
            game::launchGame(world, {});
            world.loadScene(m.scene);
            Bench bench(world, renderer, *window);
            world.system<vel::AdaptiveQuality>().enabled = false;
            for (int i = 0; i < 60; ++i) bench.frame();  // the car spawns and settles
            if (night) {
                const std::string base = shots.empty() ? "" : shots + "/" + std::string(m.name);
                const double noon = chaseLuminance(world, bench, renderer, 12.0f, base.empty() ? "" : base + "-noon.png");
                const double late = chaseLuminance(world, bench, renderer, 22.5f, base.empty() ? "" : base + "-2230.png");
                std::printf("\n%s: road ahead of the car, mean luminance at 12:00 %.1f, at 22:30 %.1f: %.2f of noon\n",
                            std::string(m.name).c_str(), noon, late, noon > 0 ? late / noon : 0.0);
                for (game::VehicleCamera* c : world.findAll<game::VehicleCamera>()) c->setEnabled(false);
                Bench::printHeld("at 22:30 the adaptive quality", bench.settle(m, settleSeconds, frames));
                std::fflush(stdout);
            } else {
                for (game::VehicleCamera* c : world.findAll<game::VehicleCamera>()) c->setEnabled(false);
                if (!dusk.empty() || !lamps.empty()) {
                    if (!dusk.empty()) duskShot(world, bench, renderer, dusk);
                    if (!lamps.empty()) lampsShot(world, bench, renderer, lamps);
                    break;
                }

                std::printf("\n%s\n", std::string(m.name).c_str());
                std::printf("  %-7s %-12s %10s %10s %8s %8s %11s %7s\n", "level", "content", "median ms", "mean ms",
                            "fps", "cpu ms", "triangles", "draws");
                for (int level : levels) {
                    world.app().qualityLevel = level;
                    for (bool ground : {false, true}) {
                        bench.groundOnly(m, ground);
                        Result r = bench.run(m, frames);
                        std::printf("  %-7d %-12s %10.1f %10.1f %8.1f %8.1f %11.0f %7.0f\n", level,
                                    ground ? "ground only" : "full map", r.medianMs, r.meanMs, 1000.0 / r.medianMs,
                                    r.cpuMs, r.triangles, r.drawCalls);
                        std::fflush(stdout);
                    }
                }
                bench.groundOnly(m, false);
                Bench::printHeld("the adaptive quality", bench.settle(m, settleSeconds, frames));
            }
        }
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }
    return 0;
}
