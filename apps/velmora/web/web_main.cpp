// velmora in a web page: the same game as apps/velmora/main.cpp, run by the browser. The page's
// query string stands for the command line (?server=HOST:PORT or ws://HOST:PORT, &scene=N,
// &seed=N, &trace=1, &log=debug); the frames run as the browser's per-frame callback; the
// settings store lives in the browser's database (IndexedDB), read back before the game starts
// and written back after each save. No threads, no embedded server, no signals.
#include <emscripten.h>
#include <emscripten/html5.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "game/entry/launch.h"
#include "game/content/content.h"
#include "game/diagnostics/pose_trace.h"
#include "game/netsync/car_lag_compensation.h"
#include "platform/net/network_view.h"
#include "platform/physics/rigid_body.h"
#include "platform/core/application.h"
#include "platform/core/log.h"
#include "platform/core/world.h"
#include "platform/render/gl/render_system.h"
#include "platform/render/gl/window.h"
#include "platform/ui/ui_system.h"

namespace {

constexpr const char* kDataDir = "/velmora-data";          // the browser store's mount point
constexpr const char* kConfigFile = "/velmora/config/velmora.json";  // packed with the page
constexpr const char* kPoseTraceFile = "/tmp/velmora-pose.csv";     // &trace=1, read by the tests
constexpr float kMaxFrameSeconds = 0.25f;
constexpr double kFpsReportMs = 5000;  // between the console's frame-rate lines
constexpr double kCarReportMs = 500;   // &trace=1: between the console's lines on the cars  // a tab in the background comes back as one long frame at most

struct Page {
    std::unique_ptr<vel::Window> window;
    std::unique_ptr<vel::World> world;
    vel::RenderSystem* renderer = nullptr;
    double lastMs = 0;
    int64_t frames = 0;
    double fpsSince = 0;  // ms, the start of the frame rate's current count
    int64_t fpsFrames = 0;
    double frameMs = 0, drawMs = 0;  // summed over the frame rate's count
    double carsSince = 0;  // ms, the last line on the cars
    bool traceCars = false;
    bool started = false;
    bool hidden = false;
};

Page& page() {
    static Page p;
    return p;
}

EM_JS(char*, velmoraQueryValue, (const char* key), {
    var v = new URLSearchParams(location.search).get(UTF8ToString(key));
    return v === null ? 0 : allocateUTF8(v);
});

// The value of `key` in the page's query string; empty when absent.
std::string queryValue(const char* key) {
    char* v = velmoraQueryValue(key);
    if (!v) return {};
    std::string out(v);
    std::free(v);
    return out;
}

// ws://host:port/ and wss://host:port/ name the server as a page writes it; the game takes HOST:PORT.
std::string serverAddress(std::string s) {
    for (const char* scheme : {"wss://", "ws://"})
        if (s.rfind(scheme, 0) == 0) s.erase(0, std::string(scheme).size());
    if (size_t slash = s.find('/'); slash != std::string::npos) s.erase(slash);
    return s;
}

// The tab went out of sight: the store is written back.
EM_BOOL onVisibility(int, const EmscriptenVisibilityChangeEvent* e, void*) {
    Page& p = page();
    p.hidden = e->hidden;
    if (!p.world) return EM_FALSE;
    vel::WorldScope scope(*p.world);
    if (e->hidden) {
        // The browser stops the frames of a hidden tab: the game stands still until it is back.
        p.world->prefs().save();
        p.world->log().info("page hidden: settings written back");
    }
    return EM_FALSE;
}

void start() {
    Page& p = page();
    std::string logLevel = queryValue("log");
    auto level = vel::parseLogLevel(logLevel.empty() ? "info" : logLevel);
    vel::Log::configureProcess(level ? *level : vel::LogLevel::Info, {});  // the console only

    std::string error;
    vel::WindowSettings ws;
    ws.keepWindow = true;  // the page decides the canvas' size
    ws.width = EM_ASM_INT({ return window.innerWidth; });
    ws.height = EM_ASM_INT({ return window.innerHeight; });
    p.window = vel::Window::open(ws, error);
    if (!p.window) {
        vel::currentLog().error("no WebGL 2 canvas: " + error);
        emscripten_cancel_main_loop();
        return;
    }

    vel::WorldConfig cfg;
    cfg.name = "velmora";
    cfg.dataDir = kDataDir;
    std::string seed = queryValue("seed");
    cfg.seed = seed.empty() ? static_cast<uint64_t>(emscripten_get_now() * 1000.0) : std::strtoull(seed.c_str(), nullptr, 10);
    cfg.headless = false;
    p.world = std::make_unique<vel::World>(cfg);
    vel::World& world = *p.world;
    vel::WorldScope scope(world);
    world.log().info(std::string("VELMORA ") + vel::Application::version() + " in the browser");
    world.app().screenWidth = p.window->drawableWidth();
    world.app().screenHeight = p.window->drawableHeight();
    world.log().info("canvas: " + std::to_string(p.window->drawableWidth()) + "x" +
                     std::to_string(p.window->drawableHeight()) + ", " + p.window->glVersion());
    world.system<vel::UiSystem>();
    p.renderer = &world.system<vel::RenderSystem>();
    if (!p.renderer->attach(*p.window, error)) {
        world.log().error("renderer set-up failed: " + error);
        emscripten_cancel_main_loop();
        return;
    }

    game::LaunchOptions launch;
    launch.configFile = kConfigFile;
    launch.server = serverAddress(queryValue("server"));
    game::launchGame(world, launch);
    p.traceCars = queryValue("trace") == "1";
    if (p.traceCars) {
        if (world.system<game::PoseTrace>().open(kPoseTraceFile, error)) world.log().info("pose trace in " + std::string(kPoseTraceFile));
        else world.log().error(error);
    }
    std::string sceneText = queryValue("scene");
    int scene = sceneText.empty() ? game::kMenuScene : std::atoi(sceneText.c_str());
    if (!world.hasScene(scene)) {
        world.log().error("no scene with build index " + sceneText + ": the menu instead");
        scene = game::kMenuScene;
    }
    world.loadScene(scene);
    emscripten_set_visibilitychange_callback(nullptr, EM_FALSE, onVisibility);
    p.lastMs = emscripten_get_now();
    p.started = true;
}

// &trace=1: one console line per car of the map, every kCarReportMs, for the tests (the pose
// trace writes rows only in a room): own or a copy, where it stands, where it heads, how fast.
void reportCars(vel::World& world) {
    for (game::CarLagCompensation* car : world.findAll<game::CarLagCompensation>()) {
        vel::RigidBody* body = car->body.get();
        if (!body || !car->object().activeInHierarchy()) continue;
        auto* view = car->object().get<vel::NetworkView>();
        const bool own = !view || !view->registered() || view->isMine();
        const vel::Vec3 pos = body->position(), v = body->velocity();
        const vel::Vec3 fwd = body->rotation() * vel::Vec3{0, 0, 1};
        const double heading = std::atan2(static_cast<double>(fwd.x), static_cast<double>(fwd.z)) * 57.29577951308232;
        char line[200];
        std::snprintf(line, sizeof line, "web: car own=%d actor=%d x=%.2f z=%.2f heading=%.1f speed=%.2f", own ? 1 : 0,
                      view ? view->ownerActor() : 0, pos.x, pos.z, heading, std::sqrt(v.x * v.x + v.z * v.z));
        world.log().info(line);
    }
}

void frame() {
    Page& p = page();
    if (!p.started) {
        // The browser's store is read back asynchronously; the game starts once it is in.
        if (EM_ASM_INT({ return Module.velmoraStoreReady ? 1 : 0; })) start();
        return;
    }
    vel::World& world = *p.world;
    vel::WorldScope scope(world);
    if (world.app().quitRequested) {
        world.prefs().save();
        emscripten_cancel_main_loop();
        return;
    }
    if (!p.window->pumpEvents(world)) return;
    const double now = emscripten_get_now();
    const float dt = std::min(kMaxFrameSeconds, static_cast<float>((now - p.lastMs) / 1000.0));
    p.lastMs = now;
    world.runFrame(dt);
    p.frameMs += emscripten_get_now() - now;
    if (p.renderer) p.drawMs += p.renderer->lastDrawMs();
    ++p.frames;
    if (p.frames == 1) {
        // performance.now() counts from the page's navigation: what a player waited for.
        char line[128];
        std::snprintf(line, sizeof line, "web: first frame drawn %.0f ms after the page started loading", now);
        world.log().info(line);
        p.fpsSince = now;
    }
    ++p.fpsFrames;
    if (p.traceCars && now - p.carsSince >= kCarReportMs) {
        p.carsSince = now;
        reportCars(world);
    }
    if (now - p.fpsSince >= kFpsReportMs) {
        char line[160];
        const double n = static_cast<double>(p.fpsFrames);
        std::snprintf(line, sizeof line, "web: %.1f fps, frame %.1f ms (draw %.1f ms), quality level %d, %dx%d",
                      1000.0 * n / (now - p.fpsSince), p.frameMs / n, p.drawMs / n, world.app().qualityLevel,
                      world.app().screenWidth, world.app().screenHeight);
        world.log().info(line);
        p.fpsSince = now;
        p.fpsFrames = 0;
        p.frameMs = p.drawMs = 0;
    }
}

} // namespace

int main() {
    // The settings folder on IndexedDB, read back before the first read of the store.
    EM_ASM(
        {
            FS.mkdir(UTF8ToString($0));
            FS.mount(IDBFS, {}, UTF8ToString($0));
            Module.velmoraStoreMounted = true;
            var started = performance.now();
            FS.syncfs(true, function(err) {
                if (err) console.error('the browser store could not be read: ' + err);
                console.log('velmora: browser store read in ' + (performance.now() - started).toFixed(1) + ' ms');
                Module.velmoraStoreReady = true;
            });
        },
        kDataDir);
    emscripten_set_main_loop(frame, 0, 1);
    return 0;
}
