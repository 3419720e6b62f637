// velmora-server: the room service as a program. Stops cleanly on SIGINT and SIGTERM.
#include <CLI/CLI.hpp>

#include <csignal>
#include <iostream>
#include <nlohmann/json.hpp>

#include "platform/core/application.h"
#include "platform/core/log.h"
#include "platform/net/net_types.h"
#include "server/sharded_server.h"

namespace {
vel::ShardedServer* g_server = nullptr;
void onSignal(int) {
    if (g_server) g_server->requestStop();
}
} // namespace

int main(int argc, char** argv) {
    CLI::App cli{"VELMORA room server"};
    cli.set_version_flag("--version", std::string("velmora-server ") + vel::Application::version() + " (protocol " +
                                          std::to_string(vel::kProtocolVersion) + ")");
    std::string configFile, bindAddress, logLevel, directory, publicAddress;
    int port = -1;
    int shards = 0;
    cli.add_option("-c,--config", configFile, "JSON configuration file (applications and limits)");
    cli.add_option("-p,--port", port, "UDP port (default 47650)")->check(CLI::Range(0, 65535));
    cli.add_option("-b,--bind", bindAddress, "bind address (default 127.0.0.1)");
    cli.add_option("-l,--log-level", logLevel, "trace, debug, info, warn, error or off");
    cli.add_option("-s,--shards", shards,
                   "shards, one thread and port (from --port up) each, holding a share of the rooms (default 1)")
        ->check(CLI::Range(1, 64));
    cli.add_option("-d,--directory", directory,
                   "the fleet's room directory, redis://[:password@]host:port: rooms are placed across every "
                   "server sharing it");
    cli.add_option("--public-address", publicAddress,
                   "the host name or address other servers of the fleet send clients to (default: the bind address)");
    CLI11_PARSE(cli, argc, argv);

    vel::ServerConfig config;
    config.tickRate = vel::kServerTickRate;
    if (!configFile.empty()) {
        vel::ConfigResult r = vel::loadServerConfig(configFile, config);
        if (!r.ok) {
            std::cerr << "velmora-server: " << r.error << "\n";
            return 2;
        }
        config = r.config;
    }
    if (port >= 0) config.port = static_cast<uint16_t>(port);
    if (!bindAddress.empty()) config.bindAddress = bindAddress;
    if (!logLevel.empty()) config.logLevel = vel::logLevelFromName(logLevel);
    if (!directory.empty() || !publicAddress.empty()) {
        // Checked as the configuration file's keys are.
        nlohmann::json j = nlohmann::json::object();
        if (!directory.empty()) j["directory"] = directory;
        if (!publicAddress.empty()) j["publicAddress"] = publicAddress;
        vel::ConfigResult r = vel::parseServerConfig(j.dump(), config);
        if (!r.ok) {
            std::cerr << "velmora-server: " << r.error << "\n";
            return 2;
        }
        config = r.config;
    }
    vel::Log::configureProcess(config.logLevel);

    vel::ShardedServer server(config, shards > 0 ? shards : config.shards);
    g_server = &server;
    struct sigaction sa {};
    sa.sa_handler = onSignal;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);
    // A connection to the fleet's Redis that breaks mid-write reports an error, not a signal.
    signal(SIGPIPE, SIG_IGN);
    if (!server.start()) return 1;
    server.run();
    g_server = nullptr;
    return 0;
}
