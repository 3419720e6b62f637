// velmora-server: the room service as a program. Stops cleanly on SIGINT, SIGTERM and SIGQUIT;
// SIGHUP reopens the log file (after logrotate moved it) and applies the configuration file's
// limits and log level again, saying what changed.
#include <CLI/CLI.hpp>

#include <pthread.h>

#include <atomic>
#include <csignal>
#include <ctime>
#include <filesystem>
#include <functional>
#include <thread>
#include <iostream>
#include <nlohmann/json.hpp>

#include "platform/core/application.h"
#include "platform/core/log.h"
#include "platform/net/net_types.h"
#include "server/metrics_endpoint.h"
#include "server/server_metrics.h"
#include "server/sharded_server.h"

namespace {

// The configuration file read when --config names none: the applications the server serves come
// from a file only. A server run from its build tree reads the source tree's; an installed one
// the installed file.
std::string defaultConfigFile() {
    namespace fs = std::filesystem;
    std::error_code ec;
    const std::string exe = fs::read_symlink("/proc/self/exe", ec).string();
    const std::string build = std::string(VELMORA_BUILD_DIR) + "/";
    const bool inBuildTree = !ec && exe.compare(0, build.size(), build) == 0;
    const std::string file = inBuildTree ? VELMORA_SOURCE_SERVER_CONFIG : VELMORA_INSTALLED_SERVER_CONFIG;
    return fs::is_regular_file(file, ec) ? file : std::string();
}
vel::ShardedServer* g_server = nullptr;
void onSignal(int) {
    if (g_server) g_server->requestStop();
}
// SIGHUP: the configuration file read again, with the command line over it as at start.
struct Reloadable {
    std::string configFile;  // empty: nothing to re-read
    vel::ServerConfig base;  // what the file's absent keys mean
    std::function<vel::ConfigResult(vel::ServerConfig)> commandLine;
    vel::ServerConfig running;  // as it serves now (the signal thread's own)
    std::atomic<vel::ShardedServer*> server{nullptr};
};

// What an operator may change without a restart: the limits and the log level, each change
// said; a key that needs a restart is named and left as it runs. A refused file changes nothing.
void reload(Reloadable& r) {
    std::string why;
    if (!vel::Log::reopenProcessFile(why)) vel::log::warn("SIGHUP: the log file could not be reopened: " + why);
    else vel::log::info("SIGHUP: log file reopened");
    if (r.configFile.empty()) return;
    vel::ConfigResult c = vel::loadServerConfig(r.configFile, r.base);
    if (c.ok) c = r.commandLine(c.config);
    if (!c.ok) {
        vel::log::warn("SIGHUP: " + r.configFile + " refused, nothing changed: " + c.error);
        return;
    }
    std::vector<std::string> restartOnly;
    const std::vector<std::string> changed = vel::takeLiveSettings(r.running, c.config, restartOnly);
    for (const auto& key : restartOnly)
        vel::log::warn("SIGHUP: " + key + " changed in " + r.configFile + ": it takes a restart, not applied");
    if (changed.empty()) {
        vel::log::info("SIGHUP: " + r.configFile + " re-read, no limit or log level changed");
        return;
    }
    for (const auto& line : changed) vel::log::info("SIGHUP: " + line);
    vel::Log::setProcessLevel(r.running.logLevel);
    if (vel::ShardedServer* server = r.server.load()) server->setLiveSettings(r.running);
}

// Waits for SIGHUP and SIGUSR1 (blocked on every thread, so only this one takes them) until `stop`.
void serveSignals(Reloadable& r, const std::atomic<bool>& stop) {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGHUP);
    sigaddset(&set, SIGUSR1);
    const timespec poll{0, 200'000'000};
    while (!stop.load()) {
        int sig = sigtimedwait(&set, nullptr, &poll);
        if (sig == SIGHUP) reload(r);
        else if (sig == SIGUSR1) vel::log::info("SIGUSR1 ignored (SIGHUP reopens the log file)");
    }
}

} // namespace

int main(int argc, char** argv) {
    CLI::App cli{"VELMORA room server"};
    cli.set_version_flag("--version", std::string("velmora-server ") + vel::Application::version() + " (protocol " +
                                          std::to_string(vel::kProtocolVersion) + ")");
    std::string configFile, bindAddress, logLevel, logFile, directory, publicAddress;
    int port = -1, metricsPort = -2;
    int wsPort = -1;
    int shards = 0;
    cli.add_option("-c,--config", configFile,
                   "JSON configuration file (applications and limits); default: the installed " VELMORA_INSTALLED_SERVER_CONFIG);
    cli.add_option("-p,--port", port, "UDP port (default 47650)")->check(CLI::Range(0, 65535));
    CLI::Option* wsOption = cli.add_option("--ws-port", wsPort,
                   "TCP port of the WebSocket door, for web pages (default: none; with shards, one port each from it up)")
        ->check(CLI::Range(0, 65535));
    std::string webRoot;
    cli.add_option("--web-root", webRoot,
                   "folder of the page (make web: build-web/dist), served over HTTP on the WebSocket port")
        ->check(CLI::ExistingDirectory)
        ->needs(wsOption);
    cli.add_option("--metrics-port", metricsPort, "TCP port of /metrics and /healthz (-1: none, the default)")
        ->check(CLI::Range(-1, 65535));
    cli.add_option("-b,--bind", bindAddress, "bind address (default 127.0.0.1)");
    cli.add_option("-l,--log-level", logLevel, vel::kLogLevelNames)->check([](const std::string& v) {
        return vel::parseLogLevel(v) ? std::string() : std::string("the log level is one of ") + vel::kLogLevelNames;
    });
    cli.add_option("--log-file", logFile, "also write the log to this file (rotated by size; reopened on SIGHUP)");
    cli.add_option("-s,--shards", shards,
                   "shards, one thread and port (from --port up) each, holding a share of the rooms (default 1)")
        ->check(CLI::Range(1, 64));
    cli.add_option("-d,--directory", directory,
                   "the fleet's room directory, redis://[:password@]host:port: rooms are placed across every "
                   "server sharing it");
    cli.add_option("--public-address", publicAddress,
                   "the host name or address other servers of the fleet send clients to (default: the bind address)");
    CLI11_PARSE(cli, argc, argv);

    if (configFile.empty()) configFile = defaultConfigFile();
    if (configFile.empty()) {
        std::cerr << "velmora-server: no configuration file (" << VELMORA_INSTALLED_SERVER_CONFIG
                  << " is missing): name one with --config; its \"applications\" are what the server serves\n";
        return 2;
    }
    Reloadable reloadable;
    reloadable.configFile = configFile;
    reloadable.base.tickRate = vel::kServerTickRate;
    // The command line over the file's keys, checked as the file's are.
    reloadable.commandLine = [&](vel::ServerConfig config) {
        if (port >= 0) config.port = static_cast<uint16_t>(port);
        if (wsPort >= 0) config.webSocketPort = wsPort;
        if (!webRoot.empty()) config.webRoot = webRoot;
        if (metricsPort >= -1) config.metricsPort = metricsPort;
        if (!bindAddress.empty()) config.bindAddress = bindAddress;
        if (!logLevel.empty()) config.logLevel = *vel::parseLogLevel(logLevel);
        if (!logFile.empty()) config.logFile = logFile;
        if (directory.empty() && publicAddress.empty()) return vel::ConfigResult{true, "", config};
        nlohmann::json j = nlohmann::json::object();
        if (!directory.empty()) j["directory"] = directory;
        if (!publicAddress.empty()) j["publicAddress"] = publicAddress;
        return vel::parseServerConfig(j.dump(), config);
    };
    vel::ConfigResult loaded{true, "", reloadable.base};
    if (!configFile.empty()) loaded = vel::loadServerConfig(configFile, reloadable.base);
    if (loaded.ok) loaded = reloadable.commandLine(loaded.config);
    if (!loaded.ok) {
        std::cerr << "velmora-server: " << loaded.error << "\n";
        return 2;
    }
    if (loaded.config.apps.empty()) {
        std::cerr << "velmora-server: " << configFile << " serves no application: list them under \"applications\"\n";
        return 2;
    }
    const vel::ServerConfig config = loaded.config;
    reloadable.running = config;
    // Before any other thread starts (the log file's flusher is the first), so that every
    // thread inherits the mask and only the signal thread takes these.
    sigset_t reloadSignals;
    sigemptyset(&reloadSignals);
    sigaddset(&reloadSignals, SIGHUP);
    sigaddset(&reloadSignals, SIGUSR1);
    pthread_sigmask(SIG_BLOCK, &reloadSignals, nullptr);
    vel::Log::configureProcess(config.logLevel, config.logFile);
    std::atomic<bool> stopSignals{false};
    std::thread signalThread(serveSignals, std::ref(reloadable), std::cref(stopSignals));
    struct StopSignals {
        std::atomic<bool>& stop;
        std::thread& thread;
        void now() {
            stop = true;
            if (thread.joinable()) thread.join();
        }
        ~StopSignals() { now(); }
    } stopSignalsAtEnd{stopSignals, signalThread};

    vel::ShardedServer server(config, shards > 0 ? shards : config.shards);
    g_server = &server;
    struct sigaction sa {};
    sa.sa_handler = onSignal;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);
    sigaction(SIGQUIT, &sa, nullptr);
    // A connection to the fleet's Redis that breaks mid-write reports an error, not a signal.
    signal(SIGPIPE, SIG_IGN);
    if (!server.start()) return 1;
    reloadable.server = &server;
    vel::MetricsEndpoint metrics([&server] { return vel::prometheusText(server); },
                                 [&server](std::string& why) { return vel::serverHealthy(server, why); });
    if (config.metricsPort >= 0) {
        std::string error;
        if (!metrics.start(config.bindAddress, static_cast<uint16_t>(config.metricsPort), error)) {
            vel::log::error(error);
            stopSignalsAtEnd.now();
            server.stop();
            return 1;
        }
        vel::log::info("metrics on http://" + config.bindAddress + ":" + std::to_string(metrics.port()) +
                       "/metrics and /healthz");
    }
    server.run();
    // No reload may reach the server once it goes.
    stopSignalsAtEnd.now();
    g_server = nullptr;
    return 0;
}
