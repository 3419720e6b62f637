// velmora: the game. Opens the window (or runs headless), launches the game in one world and
// runs its frames at the target frame rate until the player, the command line, the window's
// close or SIGTERM/SIGINT ends the run; then it leaves the room, disconnects and flushes the
// settings store before it exits.
#include <CLI/CLI.hpp>

#include <chrono>
#include <csignal>
#include <iostream>
#include <random>
#include <thread>

#include "apps/velmora/input_script.h"
#include "apps/velmora/render_test_scene.h"
#include "game/entry/game_config.h"
#include "game/entry/launch.h"
#include "platform/net/room_client.h"
#include "server/embedded_server.h"
#include "platform/core/world.h"
#include "platform/render/gl/render_system.h"
#include "platform/render/gl/window.h"
#include "platform/ui/ui_system.h"

namespace {

constexpr int kWindowWidth = 1280;
constexpr int kWindowHeight = 720;
constexpr float kMaxFrameSeconds = 0.25f;  // a stall (debugger, slow disk) counts as one long frame at most
constexpr int kHeadlessFrameRate = 60;     // pacing of a headless run whose game asks for no limit
// s the quit path waits for the server to confirm the leave before it closes the connection anyway.
constexpr double kLeaveWaitSeconds = 0.3;

struct Options {
    std::string dataDir, server, logLevel = "info", screenshot, script;
    int scene = 0;
    uint64_t seed = 0;
    bool seedGiven = false;
    double after = 2.0, quitAfter = 0.0;
    bool headless = false, simpleControls = false, bot = false;
    float timeOfDay = -1.0f;
};

// A leave and a disconnect tell the room at once; a process that just ends is noticed only
// when the server's silence time-out runs out. The leave is reliable (resent until answered),
// the disconnect is not, so the leave goes first and gets a moment to be confirmed.
void leaveOnline(vel::World& world) {
    auto* rc = world.findSystem<vel::RoomClient>();
    if (!rc || rc->state() == vel::ClientState::Disconnected) return;
    if (rc->leaveRoom()) {
        using clock = std::chrono::steady_clock;
        const auto until = clock::now() + std::chrono::duration<double>(kLeaveWaitSeconds);
        while (rc->state() == vel::ClientState::Leaving && clock::now() < until) {
            rc->endFrame();
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
            rc->dispatch();
        }
    }
    rc->disconnect();
}

const char* signalName(int signal) {
    switch (signal) {
    case SIGTERM: return "SIGTERM";
    case SIGINT: return "SIGINT";
    default: return "a signal";
    }
}

} // namespace

int main(int argc, char** argv) {
    Options opt;
    opt.seed = std::random_device{}();
    CLI::App cli{"VELMORA, an open-world driving game"};
    cli.add_option("--data-dir", opt.dataDir, "Folder of the settings store and the log");
    cli.add_option("--server", opt.server, "Room service address HOST:PORT");
    cli.add_option("--scene", opt.scene, "Build index of the first scene (0 menu, 1 DriveGround, 2 CyberTown, 90 render test)");
    cli.add_option("--seed", opt.seed, "Seed of the random source");
    cli.add_option("--screenshot", opt.screenshot, "Write a PNG of the window after --after seconds, then quit");
    cli.add_option("--after", opt.after, "Game seconds before the screenshot")->check(CLI::NonNegativeNumber);
    cli.add_option("--quit-after", opt.quitAfter, "Quit after this many seconds (0: never)")->check(CLI::NonNegativeNumber);
    cli.add_option("--log-level", opt.logLevel, "trace, debug, info, warn, error or off");
    cli.add_option("--script", opt.script, "Timed input to play (key, pointer and text events)");
    cli.add_flag("--headless", opt.headless, "Run without a window, sound or GPU");
    cli.add_flag("--simple-controls", opt.simpleControls, "Drive with the keyboard instead of the on-screen controls");
    cli.add_flag("--bot", opt.bot, "Drive the player's car along the map's race route");
    cli.add_option("--time-of-day", opt.timeOfDay, "Hour a map's clock starts at, 0..24 (default 7.5)")->check(CLI::Range(0.0f, 24.0f));
    CLI11_PARSE(cli, argc, argv);
    // Before the window: the video layer keeps handlers that are already in place.
    vel::Application::catchQuitSignals();

    std::filesystem::path dataDir = vel::resolveDataDir(opt.dataDir);
    std::error_code ec;
    std::filesystem::create_directories(dataDir, ec);
    vel::Log::configureProcess(vel::logLevelFromName(opt.logLevel), dataDir / "velmora.log");
    vel::Log& processLog = vel::currentLog();

    std::optional<velmora::InputScript> script;
    if (!opt.script.empty()) {
        std::string error;
        script = velmora::InputScript::load(opt.script, error);
        if (!script) processLog.error("script refused, running without it: " + error);
    }

    // The window comes first: whether one exists decides whether the world opens an audio device.
    std::unique_ptr<vel::Window> window;
    if (!opt.headless) {
        if (!vel::Window::displayNamed()) {
            processLog.warn("no display (DISPLAY and WAYLAND_DISPLAY unset): running headless");
        } else {
            vel::WindowSettings ws;
            ws.width = kWindowWidth;
            ws.height = kWindowHeight;
            std::string error;
            window = vel::Window::open(ws, error);
            if (!window) processLog.warn(error + ": running headless");
        }
    }

    vel::WorldConfig cfg;
    cfg.name = "velmora";
    cfg.dataDir = dataDir;
    cfg.seed = opt.seed;
    cfg.headless = !window;
    vel::World world(cfg);
    vel::WorldScope scope(world);
    world.log().info(std::string("VELMORA ") + vel::Application::version() + ", data in " + dataDir.string());

    vel::RenderSystem* renderer = nullptr;
    if (window) {
        world.app().screenWidth = window->drawableWidth();
        world.app().screenHeight = window->drawableHeight();
        world.log().info("window: " + window->videoDriver() + ", OpenGL " + window->glVersion());
        world.system<vel::UiSystem>();
        renderer = &world.system<vel::RenderSystem>();
        std::string error;
        if (!renderer->attach(*window, error)) {
            world.log().error("renderer set-up failed: " + error);
            return 1;
        }
    } else if (!opt.screenshot.empty()) {
        world.log().error("--screenshot needs a window; none was made");
    }

    game::LaunchOptions launch;
    launch.server = opt.server;
    launch.simpleControls = opt.simpleControls;
    launch.bot = opt.bot;
    launch.timeOfDay = opt.timeOfDay;
    game::launchGame(world, launch);
    // When nothing answers at a local server address, serve the configured maps ourselves, so a
    // fresh install plays online with no set-up and a second game on this machine joins us.
    {
        const game::GameConfig& net = game::gameConfig(world);
        vel::ServerConfig embedded;
        embedded.apps.clear();
        for (const std::string& id : {net.appIdDriveGround, net.appIdCyberTown})
            if (!id.empty()) embedded.apps.push_back({id, 1000});
        if (embedded.apps.empty()) embedded.apps = vel::ServerConfig::defaultApps();
        vel::RoomClient::setLocalServerFactory(vel::embeddedServerFactory(embedded));
    }
    if (!world.hasScene(velmora::kRenderTestScene)) velmora::registerRenderTestScene(world);
    if (!world.hasScene(opt.scene)) {
        world.log().error("no scene with build index " + std::to_string(opt.scene));
        return 2;
    }
    world.loadScene(opt.scene);

    using clock = std::chrono::steady_clock;
    auto last = clock::now();
    bool screenshotAsked = false;
    int exitCode = 0;
    int64_t frames = 0;
    double drawMsTotal = 0;
    while (!world.app().quitRequested) {
        auto frameStart = clock::now();
        if (int signal = vel::Application::quitSignal()) {
            world.log().info(std::string("quitting on ") + signalName(signal));
            break;
        }
        if (window && !window->pumpEvents(world)) {
            world.log().info("quitting: the window was closed");
            break;
        }
        if (script) script->apply(world.time().unscaledTime, world.input(), world.app().screenWidth, world.app().screenHeight);
        if (!opt.screenshot.empty() && !screenshotAsked && world.time().time >= opt.after) {
            screenshotAsked = true;
            if (renderer) renderer->requestScreenshot(opt.screenshot);
        }
        float dt = std::min(kMaxFrameSeconds, std::chrono::duration<float>(frameStart - last).count());
        last = frameStart;
        world.runFrame(dt);
        ++frames;
        if (renderer) drawMsTotal += renderer->lastDrawMs();
        if (screenshotAsked && (!renderer || !renderer->screenshotPending())) {
            if (!renderer || !renderer->lastScreenshotError().empty()) exitCode = 1;
            world.quit();
        }
        if (opt.quitAfter > 0 && world.time().unscaledTime >= opt.quitAfter) world.quit();

        int rate = world.app().targetFrameRate;
        if (rate <= 0 && !window) rate = kHeadlessFrameRate;
        if (rate > 0) std::this_thread::sleep_until(frameStart + std::chrono::duration<double>(1.0 / rate));
    }
    leaveOnline(world);
    world.quit();  // flushes the settings store
    vel::Log::flushProcess();
    if (renderer && frames > 0)
        world.log().info("frames: " + std::to_string(frames) + ", draw " +
                         std::to_string(drawMsTotal / static_cast<double>(frames)) + " ms per frame on average");
    return exitCode;
}
