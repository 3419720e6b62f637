// velmora: the game. Opens the window (or runs headless), launches the game in one world and
// runs its frames at the target frame rate until the player, the command line, the window's
// close or SIGTERM/SIGINT ends the run; then it leaves the room, disconnects and flushes the
// settings store before it exits. With --bots N it runs N bot players headless instead, each
// its own world with its own data folder, advanced one after the other each frame.
#include <CLI/CLI.hpp>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <csignal>
#include <filesystem>
#include <iostream>
#include <memory>
#include <random>
#include <thread>
#include <vector>

#include "apps/velmora/input_script.h"
#include "apps/velmora/render_test_scene.h"
#include "game/bots/bot_client.h"
#include "game/bots/bot_runner.h"
#include "game/bots/race_bot.h"
#include "game/content/content.h"
#include "game/content/maps.h"
#include "game/diagnostics/pose_trace.h"
#include "game/entry/game_config.h"
#include "game/entry/launch.h"
#include "platform/net/room_client.h"
#include "server/embedded_server.h"
#include "platform/core/world.h"
#include "platform/render/adaptive_quality.h"
#include "platform/render/gl/render_system.h"
#include "platform/render/gl/window.h"
#include "platform/ui/ui_system.h"

namespace {

constexpr int kWindowWidth = 1280;
constexpr int kWindowHeight = 720;
constexpr float kMaxFrameSeconds = 0.25f;  // a stall (debugger, slow disk) counts as one long frame at most
constexpr int kHeadlessFrameRate = 60;     // pacing of a headless run whose game asks for no limit
constexpr double kBotReportSeconds = 30.0; // s between the log lines on what the bots' frames cost
// s the quit path waits for the server to confirm the leave before it closes the connection anyway.
constexpr double kLeaveWaitSeconds = 0.3;

struct Options {
    std::string dataDir, server, logLevel = "info", screenshot, script, poseTrace, config;
    int scene = 0;
    uint64_t seed = 0;
    bool seedGiven = false;
    double after = 2.0, quitAfter = 0.0;
    bool headless = false, simpleControls = false, raceDriver = false, bot = false, windowed = false;
    int bots = 0;
    std::string botMap = "driveground", botName = "Bot";
    float botChat = 0.0f;
    float botSpeed = 0.0f;        // m/s; 0: the bots' own spread of speeds
    float botLane = std::nanf("");  // m right of the route's line; unset: the bots' alternating lanes
    float timeOfDay = -1.0f;
    int quality = -1;  // a fixed quality level (0, 1 or 3); -1: the adaptive quality picks
};

// A leave and a disconnect tell the room at once; a process that just ends is noticed only
// when the server's silence time-out runs out. The leave is reliable (resent until answered),
// the disconnect is not, so the leave goes first and gets a moment to be confirmed. All the
// worlds of the process (the bots) leave together and share that moment.
void leaveOnline(const std::vector<vel::World*>& worlds) {
    struct Client {
        vel::World* world;
        vel::RoomClient* rc;
    };
    std::vector<Client> leaving, connected;
    for (vel::World* world : worlds) {
        vel::WorldScope scope(*world);
        auto* rc = world->findSystem<vel::RoomClient>();
        if (!rc || rc->state() == vel::ClientState::Disconnected) continue;
        connected.push_back({world, rc});
        if (rc->leaveRoom()) leaving.push_back({world, rc});
    }
    using clock = std::chrono::steady_clock;
    const auto until = clock::now() + std::chrono::duration<double>(kLeaveWaitSeconds);
    while (!leaving.empty() && clock::now() < until) {
        for (const Client& c : leaving) c.rc->endFrame();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        for (const Client& c : leaving) {
            vel::WorldScope scope(*c.world);
            c.rc->dispatch();
        }
        std::erase_if(leaving, [](const Client& c) { return c.rc->state() != vel::ClientState::Leaving; });
    }
    for (const Client& c : connected) {
        vel::WorldScope scope(*c.world);
        c.rc->disconnect();
    }
}

// When nothing answers at a local server address, serve the configured maps ourselves, so a
// fresh install plays online with no set-up and a second game on this machine joins us. Only
// for a game without a server of its own: an address given with --server or a list of servers
// names servers somebody runs, and a port of theirs that went quiet is theirs to come back on.
void serveLocallyWhenNoneAnswers(vel::World& world, const std::string& serverOption) {
    const game::GameConfig& net = game::gameConfig(world);
    if (!serverOption.empty() || !net.moreServers.empty()) {
        world.log().info("no embedded room server: the game was given its server");
        return;
    }
    vel::ServerConfig embedded;
    for (const auto& [key, id] : net.appIds) embedded.apps.push_back({id, 1000});
    if (embedded.apps.empty()) {
        world.log().info("no embedded room server: the configuration names no application");
        return;
    }
    vel::RoomClient::setLocalServerFactory(vel::embeddedServerFactory(embedded));
}

// Bot `index` of this process: its nickname, and a spread of speeds and lanes so that bots
// driving the same route do not sit in one queue.
game::BotSettings botSettings(const Options& opt, int index) {
    game::BotSettings b;
    b.nickname = opt.botName + " " + std::to_string(index + 1);
    // --bot-map took only the catalogue's bot names.
    b.map = game::shippedMaps().findByBotName(opt.botMap)->scene;
    b.cruiseSpeed = (opt.botSpeed > 0.0f ? opt.botSpeed : 14.0f) + static_cast<float>(index % 5) * 2.0f;
    b.laneOffset = !std::isnan(opt.botLane) ? opt.botLane : index % 2 == 0 ? -2.5f : 2.5f;
    b.chatEvery = opt.botChat;
    return b;
}

const char* signalName(int signal) {
    switch (signal) {
    case SIGTERM: return "SIGTERM";
    case SIGINT: return "SIGINT";
    case SIGHUP: return "SIGHUP";
    case SIGQUIT: return "SIGQUIT";
    default: return "a signal";
    }
}

// --pose-trace: a file that cannot be written is an error line; the run goes on without it.
void startPoseTrace(vel::World& world, const std::filesystem::path& path) {
    std::string error;
    if (world.system<game::PoseTrace>().open(path, error)) world.log().info("pose trace in " + path.string());
    else world.log().error(error);
}

// --bots N: N bot players headless, each its own world and data folder (<data>/bot-<n>), the
// frames of all run one after the other at the headless pace. Ends like the game: a signal or
// --quit-after, then each leaves its room, disconnects and flushes its store.
// What the first map load of the process makes once for every world (the cars' meshes and
// sounds, the maps' shared meshes and sprites) takes seconds: made in a world of its own, offline,
// before any bot connects, it holds up no connection; a bot's frame that made it left every
// bot unheard by the server for as long.
void warmSharedResources(const Options& opt, const std::filesystem::path& dataDir) {
    const auto started = std::chrono::steady_clock::now();
    vel::WorldConfig cfg;
    cfg.name = "bots-warm-up";
    cfg.dataDir = dataDir / cfg.name;
    cfg.headless = true;
    vel::World world(cfg);
    vel::WorldScope scope(world);
    game::LaunchOptions launch;
    launch.configFile = opt.config;
    launch.raceDriver = game::addRaceBot;
    game::launchGame(world, launch);
    world.loadScene(botSettings(opt, 0).map);
    // The map, then its car, spawned a second after the map starts.
    for (int i = 0; i < 2 * kHeadlessFrameRate; ++i) world.runFrame(1.0f / kHeadlessFrameRate);
    const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    char line[160];
    std::snprintf(line, sizeof line, "bots: the shared resources made in %.1f s (%s, %zu objects)", s,
                  world.activeSceneName().c_str(), world.objectCount());
    vel::currentLog().info(line);
}

int runBots(const Options& opt, const std::filesystem::path& dataDir) {
    warmSharedResources(opt, dataDir);
    game::BotRunner runner;
    for (int i = 0; i < opt.bots; ++i) {
        vel::WorldConfig cfg;
        cfg.name = "bot-" + std::to_string(i + 1);
        cfg.dataDir = dataDir / cfg.name;
        cfg.seed = opt.seed + static_cast<uint64_t>(i);
        cfg.headless = true;
        vel::World& world = runner.add(std::make_unique<vel::World>(cfg));
        vel::WorldScope scope(world);
        game::LaunchOptions launch;
        launch.configFile = opt.config;
        launch.server = opt.server;
        launch.raceDriver = game::addRaceBot;
        launch.timeOfDay = opt.timeOfDay;
        game::launchGame(world, launch);
        if (i == 0) serveLocallyWhenNoneAnswers(world, opt.server);
        // One file per bot: FILE.bot-<n>.
        if (!opt.poseTrace.empty()) startPoseTrace(world, opt.poseTrace + "." + cfg.name);
        game::BotSettings bot = botSettings(opt, i);
        bot.bareCopies = true;  // 200 worlds of 199 whole cars each: 9.5 MiB a bot
        game::startBot(world, bot);
        world.loadScene(game::kMenuScene);
        // Making many worlds takes a while: the ones already connecting keep being heard.
        runner.serviceAll();
    }
    vel::currentLog().info(std::to_string(opt.bots) + " bots, data in " + dataDir.string());

    using clock = std::chrono::steady_clock;
    auto last = clock::now();
    auto lastReport = last;
    long rounds = 0;
    double elapsed = 0.0;
    bool quit = false;
    while (!quit) {
        auto frameStart = clock::now();
        if (int signal = vel::Application::quitSignal()) {
            vel::currentLog().info(std::string("bots quitting on ") + signalName(signal));
            break;
        }
        float dt = std::min(kMaxFrameSeconds, std::chrono::duration<float>(frameStart - last).count());
        last = frameStart;
        elapsed += dt;
        quit = runner.runRound(dt);
        ++rounds;
        if (opt.quitAfter > 0 && elapsed >= opt.quitAfter) quit = true;
        const double sinceReport = std::chrono::duration<double>(clock::now() - lastReport).count();
        if (sinceReport >= kBotReportSeconds) {
            const game::BotFrameCost c = runner.takeCost();
            char line[160];
            std::snprintf(line, sizeof line, "bots: a bot's frame %.2f ms on average, %.1f ms at most (%s); %.1f rounds a second",
                          c.averageMs(), c.maxMs, c.slowest.c_str(), static_cast<double>(rounds) / sinceReport);
            vel::currentLog().info(line);
            rounds = 0;
            lastReport = clock::now();
        }
        std::this_thread::sleep_until(frameStart + std::chrono::duration<double>(1.0 / kHeadlessFrameRate));
    }
    leaveOnline(runner.all());
    for (vel::World* w : runner.all()) {
        vel::WorldScope scope(*w);
        w->quit();  // flushes the settings store
    }
    runner.clear();
    vel::Log::flushProcess();
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    Options opt;
    opt.seed = std::random_device{}();
    CLI::App cli{"VELMORA, an open-world driving game"};
    cli.set_version_flag("--version", std::string("velmora ") + vel::Application::version() + " (protocol " +
                                          std::to_string(vel::kProtocolVersion) + ")");
    cli.add_option("--data-dir", opt.dataDir,
                   "Folder of the settings store and the log (default: ~/.config/velmora and ~/.local/state/velmora)");
    cli.add_option("--config", opt.config,
                   "Game configuration file (default: config/velmora.json beside the program, or in "
                   "<prefix>/share/velmora/config when installed)");
    cli.add_option("--server", opt.server, "Room service address HOST:PORT, or several: HOST:PORT,HOST:PORT,...");
    cli.add_option("--scene", opt.scene, "Build index of the first scene (0 menu, 1 DriveGround, 2 CyberTown, 90 render test)");
    cli.add_option("--seed", opt.seed, "Seed of the random source");
    cli.add_option("--screenshot", opt.screenshot, "Write a PNG of the window after --after seconds, then quit");
    cli.add_option("--after", opt.after, "Game seconds before the screenshot")->check(CLI::NonNegativeNumber);
    cli.add_option("--quit-after", opt.quitAfter, "Quit after this many seconds (0: never)")->check(CLI::NonNegativeNumber);
    cli.add_option("--log-level", opt.logLevel, vel::kLogLevelNames)->check([](const std::string& v) {
        return vel::parseLogLevel(v) ? std::string() : std::string("the log level is one of ") + vel::kLogLevelNames;
    });
    cli.add_option("--script", opt.script, "Timed input to play (key, pointer and text events)");
    cli.add_flag("--headless", opt.headless, "Run without a window, sound or GPU");
    cli.add_flag("--simple-controls", opt.simpleControls, "Drive with the keyboard instead of the on-screen controls");
    cli.add_flag("--race-driver", opt.raceDriver, "Drive the player's car along the map's race route while it races");
    cli.add_flag("--bot", opt.bot, "Play as a bot: join a map online, drive its route, join races");
    cli.add_option("--bots", opt.bots, "Run this many bots headless in this process, each its own world")
        ->check(CLI::Range(1, 1000));
    std::vector<std::string> botMaps;
    const game::MapCatalogue shipped = game::shippedMaps();
    for (const game::MapEntry& m : shipped.maps()) botMaps.push_back(m.botName);
    cli.add_option("--bot-map", opt.botMap, "The map the bots join")->check(CLI::IsMember(botMaps));
    cli.add_option("--bot-name", opt.botName, "The bots' nickname; each adds its number");
    cli.add_option("--bot-speed", opt.botSpeed, "m/s a bot cruises at on the straight (bot n of --bots N: 2·(n mod 5) more)")
        ->check(CLI::Range(1.0f, 60.0f));
    cli.add_option("--bot-lane", opt.botLane, "m right of the route's line a bot drives (negative: left)")
        ->check(CLI::Range(-6.0f, 6.0f));
    cli.add_option("--bot-chat", opt.botChat, "Seconds between a bot's quick chat messages (0: none)")
        ->check(CLI::NonNegativeNumber);
    cli.add_option("--pose-trace", opt.poseTrace,
                   "Write every frame's shared-clock moment and the poses of the own car and its copies to "
                   "this CSV file (with --bots N: one file each, FILE.bot-<n>)");
    cli.add_option("--quality", opt.quality, "Draw at this quality level (0, 1 or 3) instead of the one the frame time picks")
        ->check(CLI::IsMember({0, 1, 3}));
    cli.add_flag("--windowed", opt.windowed, "Keep the window: the settings' full screen and size are not applied");
    cli.add_option("--time-of-day", opt.timeOfDay, "Hour a map's clock starts at, 0..24 (default 7.5)")->check(CLI::Range(0.0f, 24.0f));
    CLI11_PARSE(cli, argc, argv);
    // Before the window: the video layer keeps handlers that are already in place.
    vel::Application::catchQuitSignals();

    const vel::DataFolders folders = vel::resolveDataFolders(opt.dataDir);
    const std::vector<std::string> moved = opt.dataDir.empty() ? vel::moveOldDataFolder(folders) : std::vector<std::string>{};
    const std::filesystem::path& dataDir = folders.settings;
    std::error_code ec;
    std::filesystem::create_directories(dataDir, ec);
    vel::Log::configureProcess(*vel::parseLogLevel(opt.logLevel), folders.log / "velmora.log");
    vel::Log& processLog = vel::currentLog();
    for (const std::string& line : moved) processLog.info("data folder of an earlier version: " + line);

    if (opt.bots > 0) return runBots(opt, dataDir);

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
            ws.keepWindow = opt.windowed;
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
        if (opt.quality >= 0) {
            world.app().qualityLevel = opt.quality;
            world.system<vel::AdaptiveQuality>().enabled = false;
        }
    } else if (!opt.screenshot.empty()) {
        world.log().error("--screenshot needs a window; none was made");
    }

    game::LaunchOptions launch;
    launch.configFile = opt.config;
    launch.server = opt.server;
    launch.simpleControls = opt.simpleControls;
    if (opt.raceDriver || opt.bot) launch.raceDriver = game::addRaceBot;
    launch.timeOfDay = opt.timeOfDay;
    game::launchGame(world, launch);
    serveLocallyWhenNoneAnswers(world, opt.server);
    if (!opt.poseTrace.empty()) startPoseTrace(world, opt.poseTrace);
    if (opt.bot) {
        // A bot finds its way from the menu.
        game::startBot(world, botSettings(opt, 0));
        opt.scene = game::kMenuScene;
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
    leaveOnline({&world});
    world.quit();  // flushes the settings store
    vel::Log::flushProcess();
    if (renderer && frames > 0)
        world.log().info("frames: " + std::to_string(frames) + ", draw " +
                         std::to_string(drawMsTotal / static_cast<double>(frames)) + " ms per frame on average");
    return exitCode;
}
