// velmora: the game. For now it runs the engine world headless; the window comes with the
// renderer.
#include <CLI/CLI.hpp>
#include <chrono>
#include <thread>

#include "platform/core/world.h"

int main(int argc, char** argv) {
    CLI::App cli{"VELMORA, an open-world driving game"};
    std::string dataDir, logLevel = "info";
    int scene = 0;
    uint64_t seed = std::random_device{}();
    double quitAfter = 1.0;
    bool headless = true;
    cli.add_option("--data-dir", dataDir, "Folder of the settings store and logs");
    cli.add_option("--scene", scene, "Build index of the first scene (0 menu, 1 DriveGround, 2 CyberTown)");
    cli.add_option("--seed", seed, "Seed of the random source");
    cli.add_option("--quit-after", quitAfter, "Quit after this many seconds");
    cli.add_option("--log-level", logLevel, "trace, debug, info, warn, error or off");
    cli.add_flag("--headless", headless, "Run without a window");
    CLI11_PARSE(cli, argc, argv);

    vel::WorldConfig cfg;
    cfg.name = "velmora";
    cfg.dataDir = vel::resolveDataDir(dataDir);
    cfg.seed = seed;
    vel::Log::configureProcess(vel::logLevelFromName(logLevel), cfg.dataDir / "velmora.log");
    vel::World world(cfg);
    world.log().info(std::string("VELMORA ") + vel::Application::version() + ", data in " + cfg.dataDir.string());
    world.log().info("headless runner: would load scene " + std::to_string(scene));

    using clock = std::chrono::steady_clock;
    auto last = clock::now();
    while (!world.app().quitRequested && world.time().unscaledTime < quitAfter) {
        std::this_thread::sleep_for(std::chrono::milliseconds(16));
        auto now = clock::now();
        world.runFrame(std::chrono::duration<float>(now - last).count());
        last = now;
    }
    world.quit();
    return 0;
}
