// The game's configuration file (config/velmora.json): the room service's address and send
// rate and the networking application identifier of each map, the advertising unit identifiers
// with the test ad network's account, and the store listing page the update check reads. Read
// once by launchGame and kept per world; the command line's --server overrides the address.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "game/entry/map_catalogue.h"
#include "platform/ads/ad_unit.h"
#include "platform/net/net_types.h"

namespace vel {
class World;
}

namespace game {

// The advertising unit identifiers: the network's test units and the production units.
struct AdUnitIds {
    std::string Test_BannerID, Test_InterstitialID, Test_RewardedID, Test_NativeID;
    std::string Real_InterstitialID, Real_RewardedID, Real_BannerID;
};

struct GameConfig {
    // Application identifier of each map by its key under "network" (a map catalogue entry's
    // appIdKey, "appId" and the map's name): players of one map meet only among themselves.
    // 36-character lower-case GUID texts; a map whose key the file lacks or gives badly has none
    // (its online starts fail).
    std::map<std::string, std::string, std::less<>> appIds;
    std::string serverHost = "127.0.0.1";  // room service address; this machine by default
    uint16_t serverPort = vel::kDefaultServerPort;  // room service UDP port; the service's default
    // "moreServers": further servers of the same fleet ("host:port", or "host" at serverPort),
    // tried in turn after the first when it does not answer or went silent.
    std::vector<vel::ServerAddress> moreServers;
    // "timeoutSeconds": silence from the server until the game calls the connection lost. Long
    // enough for a poor mobile link's gaps, short enough that a dead server's players meet again
    // on another one soon.
    double timeoutSeconds = 5;
    int sendRate = 5;                      // messages per second sent to the service, 1..100

    // The identifier of `map`, or of the map keyed `appIdKey`; empty when none was configured.
    const std::string& appIdFor(const MapEntry& map) const;
    const std::string& appIdFor(std::string_view appIdKey) const;

    // "ads": the unit identifiers the ads manager starts with (empty when not configured: its
    // requests then fail to load) and what each unit of the test ad network answers.
    AdUnitIds adUnitIds;
    std::vector<vel::AdUnitSettings> adUnits;
    // "update": the app's public store listing page, an https:// address (or http:// to this
    // machine, for a page served locally; empty: the check fails at once), and the fetch's
    // time-outs in seconds.
    std::string storeListingUrl;
    double updateConnectTimeout = 5;
    double updateTimeout = 10;
};

// What reading a file gave: the values (defaults for whatever was missing or bad) and one
// line per problem found. A problem never stops the game: it starts with what could be read.
struct GameConfigLoad {
    GameConfig config;
    std::vector<std::string> errors;
    bool fileRead = false;
};

// Most servers one configuration names.
inline constexpr size_t kMaxServers = 16;

// Largest configuration file accepted, bytes.
inline constexpr std::uintmax_t kMaxConfigFileBytes = 1 << 20;

GameConfigLoad loadGameConfig(const std::filesystem::path& file);
GameConfigLoad parseGameConfig(std::string_view jsonText);

// True for five groups of 8, 4, 4, 4 and 12 lower-case hexadecimal digits joined by hyphens.
bool isApplicationId(std::string_view text);

// "host:port", or "host" at defaultPort; nullopt for anything else.
std::optional<vel::ServerAddress> parseServerAddress(std::string_view text, uint16_t defaultPort);

// Applies a "host:port" or "host" override, or a comma-separated list of them (the first is
// the server asked first, the rest replace moreServers); false (config unchanged) for a
// malformed one.
bool applyServerOverride(GameConfig& config, std::string_view server);

// Where config/velmora.json is looked for when no file is named: next to the program, one
// folder above it (the build tree), then the source tree.
std::vector<std::filesystem::path> defaultConfigFiles();

// The configuration of a world (defaults until launchGame or setGameConfig stores one).
const GameConfig& gameConfig(vel::World& world);
void setGameConfig(vel::World& world, GameConfig config);

} // namespace game
