/*
 * Turns the JSON configuration file into a GameConfig, replacing what is missing or bad with
 * defaults and noting problems as text lines instead of throwing. loadGameConfig checks and reads
 * the file, then parseGameConfig takes the advertising and update parts through readServices
 * before the network part. The result is kept per world by setGameConfig and read back through
 * gameConfig. applyServerOverride can replace the servers of a parsed configuration, using the
 * same address parser as the file's server list.
 */
#include "game/entry/game_config.h"


#include <algorithm>
#include <cmath>
#include <fstream>
#include <optional>
#include <nlohmann/json.hpp>
#include <sstream>
#include <system_error>

#include "platform/core/text.h"
#include "platform/core/world.h"

namespace game {
namespace {

using Json = nlohmann::json;

// The range parseGameConfig accepts for network.sendRate, both ends included.
constexpr int kMinSendRate = 1;
constexpr int kMaxSendRate = 100;

// Reads one string member of the "network" object when it is there and valid.
void readAppId(const Json& net, const char* key, std::string& out, std::vector<std::string>& errors) {
    // A failure leaves out untouched, so a caller that passes an empty string can tell by its
    // emptiness. The type is tested before get_ref, which throws when the value is not a string.
    auto it = net.find(key);
    if (it == net.end()) {
        errors.push_back(std::string("network.") + key + " is missing: online play of that map is off");
        return;
    }
    if (!it->is_string() || !isApplicationId(it->get_ref<const std::string&>())) {
        errors.push_back(std::string("network.") + key +
                         " is not a 36-character lower-case GUID text: online play of that map is off");
        return;
    }
    out = it->get<std::string>();
}

// Compared case-sensitively with the keys under "network"; something must follow it, so a key of
// just these five letters is passed over.
constexpr std::string_view kAppIdPrefix = "appId";

// Longest unit identifier or store address accepted, bytes.
constexpr size_t kMaxIdLength = 200;
constexpr size_t kMaxUrlLength = 2000;
// Upper limit for both loadDelaySeconds and showSeconds of a test ad unit.
constexpr double kMaxAdSeconds = 120;
constexpr double kMaxUpdateSeconds = 120;

// A number member in [lo, hi] when present; an error line (and the default kept) when not.
void readNumber(const Json& obj, const char* key, const std::string& where, double lo, double hi, double& out,
                std::vector<std::string>& errors) {
    auto it = obj.find(key);
    if (it == obj.end()) return;
    // is_number has to come first, because get<double> throws on a text or an object. Both bounds
    // are accepted.
    if (it->is_number() && std::isfinite(it->get<double>()) && it->get<double>() >= lo && it->get<double>() <= hi) {
        out = it->get<double>();
        return;
    }
    // out still holds its earlier value here, so the line names the number that will really be
    // used. The narrowing to float touches the message only.
    errors.push_back(where + "." + key + " is not a number from " + vel::formatFloat(static_cast<float>(lo)) +
                     " to " + vel::formatFloat(static_cast<float>(hi)) + ": using " +
                     vel::formatFloat(static_cast<float>(out)));
}

// Only a bad id or format makes the whole unit fail. A number that is out of range costs an error
// line and keeps the unit's default, and the unit is still used. The index in the message counts
// from 0.
bool readAdUnit(const Json& u, size_t index, vel::AdUnitSettings& out, std::vector<std::string>& errors) {
    std::string where = "ads.testNetwork.units[" + std::to_string(index) + "]";
    if (!u.is_object()) {
        errors.push_back(where + " is not an object: left out");
        return false;
    }
    auto id = u.find("id");
    if (id == u.end() || !id->is_string() || id->get_ref<const std::string&>().empty() ||
        id->get_ref<const std::string&>().size() > kMaxIdLength) {
        errors.push_back(where + ".id is not a unit identifier (1 to 200 characters): left out");
        return false;
    }
    out.id = id->get<std::string>();
    auto format = u.find("format");
    std::optional<vel::AdFormat> f;
    // f stays empty for a missing format, one that is not text and an unknown name alike, so the
    // single check below covers all three.
    if (format != u.end() && format->is_string()) f = vel::adFormatFromName(format->get_ref<const std::string&>());
    if (!f) {
        errors.push_back(where + ".format is not \"banner\", \"interstitial\" or \"rewarded\": left out");
        return false;
    }
    out.format = *f;
    readNumber(u, "fillRate", where, 0, 1, out.fillRate, errors);
    readNumber(u, "loadDelaySeconds", where, 0, kMaxAdSeconds, out.loadDelay, errors);
    readNumber(u, "failureRate", where, 0, 1, out.failureRate, errors);
    readNumber(u, "rewardAmount", where, -1e9, 1e9, out.rewardAmount, errors);
    readNumber(u, "showSeconds", where, 0, kMaxAdSeconds, out.showSeconds, errors);
    return true;
}

// An https:// address, or plain http:// to this machine (a page served for a try-out).
bool isStoreListingUrl(const std::string& url) {
    // The prefixes for this machine end in ':' or '/', so a longer host name that merely begins
    // with localhost does not pass. A bare prefix with nothing after it is refused too, and the
    // comparison is case-sensitive.
    if (url.size() > kMaxUrlLength) return false;
    for (const char* prefix : {"https://", "http://127.0.0.1:", "http://127.0.0.1/", "http://localhost:", "http://localhost/"})
        if (url.rfind(prefix, 0) == 0 && url.size() > std::string_view(prefix).size()) return true;
    return false;
}

// "ads" and "update", whatever the "network" object holds. A file without one of them (older
// than the services) is no error: the ads manager and the update check say so in the log.
void readServices(const Json& doc, GameConfig& c, std::vector<std::string>& errors) {
    // Problems under "ads" are noted without returning, so "update" is still read after them.
    auto ads = doc.find("ads");
    if (ads != doc.end() && !ads->is_object()) {
        errors.push_back("\"ads\" is not an object: advertisements will not load");
    } else if (ads != doc.end()) {
        // Pairs a JSON key with the AdUnitIds member it fills, so one loop can read and check them
        // all. A new identifier needs a row in kIds as well as its member.
        struct Id {
            const char* key;
            std::string AdUnitIds::*field;
        };
        static constexpr Id kIds[] = {
            {"Test_BannerID", &AdUnitIds::Test_BannerID},
            {"Test_InterstitialID", &AdUnitIds::Test_InterstitialID},
            {"Test_RewardedID", &AdUnitIds::Test_RewardedID},
            {"Test_NativeID", &AdUnitIds::Test_NativeID},
            {"Real_InterstitialID", &AdUnitIds::Real_InterstitialID},
            {"Real_RewardedID", &AdUnitIds::Real_RewardedID},
            {"Real_BannerID", &AdUnitIds::Real_BannerID},
        };
        for (const Id& id : kIds) {
            auto it = ads->find(id.key);
            if (it != ads->end() && it->is_string() && !it->get_ref<const std::string&>().empty() &&
                it->get_ref<const std::string&>().size() <= kMaxIdLength)
                c.adUnitIds.*id.field = it->get<std::string>();
            else
                errors.push_back(std::string("ads.") + id.key + " is missing or not a unit identifier (1 to 200 " +
                                 "characters): its advertisements will not load");
        }
        auto net = ads->find("testNetwork");
        // Stays null when testNetwork is missing or no object, or when its units are missing or no
        // list; one message then serves for all of these. Otherwise it points into doc, which
        // outlives the loop below.
        const Json* units = nullptr;
        if (net != ads->end() && net->is_object())
            if (auto u = net->find("units"); u != net->end() && u->is_array()) units = &*u;
        if (!units) {
            errors.push_back("ads.testNetwork.units is missing or not a list: no advertisement will load");
        } else {
            for (size_t i = 0; i < units->size(); ++i) {
                // A fresh unit for each entry: readAdUnit may have filled in the id before it
                // refuses, and that must not carry over to the next one.
                vel::AdUnitSettings unit;
                if (readAdUnit((*units)[i], i, unit, errors)) c.adUnits.push_back(std::move(unit));
            }
        }
    }

    auto update = doc.find("update");
    if (update == doc.end()) return;
    if (!update->is_object()) {
        errors.push_back("\"update\" is not an object: the update check reports no connection");
        return;
    }
    // No address (or an empty one): the check is off. The shipped file has none, so that a game
    // nobody configured never reaches out to a store.
    auto url = update->find("storeListingUrl");
    // An absent or empty address passes silently, while a number or another type does reach the
    // error below. is_string guards get_ref here as well.
    if (url != update->end() && !(url->is_string() && url->get_ref<const std::string&>().empty())) {
        if (url->is_string() && isStoreListingUrl(url->get_ref<const std::string&>()))
            c.storeListingUrl = url->get<std::string>();
        else
            errors.push_back("update.storeListingUrl is not an https:// address: the update check is off");
    }
    // The time-outs are read even when no address is set. The lower bound of 0.1 keeps a zero or
    // negative time-out from being taken over.
    readNumber(*update, "connectTimeoutSeconds", "update", 0.1, kMaxUpdateSeconds, c.updateConnectTimeout, errors);
    readNumber(*update, "timeoutSeconds", "update", 0.1, kMaxUpdateSeconds, c.updateTimeout, errors);
}

// Holds one GameConfig per world, starting with the defaults; gameConfig and setGameConfig at the
// end of the file are its way in and out.
struct ConfigState : vel::Subsystem {
    explicit ConfigState(vel::World&) {}
    GameConfig config;
};

} // namespace

const std::string& GameConfig::appIdFor(std::string_view appIdKey) const {
    // Static because a reference is returned: an empty string local to the call would be gone by
    // the time the caller reads it.
    static const std::string none;
    auto it = appIds.find(appIdKey);
    return it == appIds.end() ? none : it->second;
}

const std::string& GameConfig::appIdFor(const MapEntry& map) const { return appIdFor(map.appIdKey); }

bool isApplicationId(std::string_view text) {
    static constexpr int kGroups[] = {8, 4, 4, 4, 12};
    // 32 digits and 4 hyphens make 36. Checking the length first keeps every text[pos] below in
    // range, since the loops step through exactly that many characters.
    if (text.size() != 36) return false;
    size_t pos = 0;
    for (int g = 0; g < 5; ++g) {
        if (g > 0) {
            if (text[pos] != '-') return false;
            ++pos;
        }
        for (int i = 0; i < kGroups[g]; ++i, ++pos) {
            char c = text[pos];
            if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
        }
    }
    return pos == text.size();
}

GameConfigLoad parseGameConfig(std::string_view jsonText) {
    GameConfigLoad out;
    // With exceptions off, malformed text comes back as a discarded value, which is tested next
    // together with a root that is not an object.
    Json doc = Json::parse(jsonText.begin(), jsonText.end(), nullptr, /*allow_exceptions=*/false);
    if (doc.is_discarded() || !doc.is_object()) {
        out.errors.push_back("not a JSON object: using the built-in defaults, online play is off");
        return out;
    }
    // Set once the root is known to be an object, so it stays true even when "network" turns out
    // to be missing.
    out.fileRead = true;
    // Must come before the network part: the return for a missing "network" would otherwise skip
    // the advertising and update settings.
    readServices(doc, out.config, out.errors);
    auto netIt = doc.find("network");
    if (netIt == doc.end() || !netIt->is_object()) {
        out.errors.push_back("no \"network\" object: using the built-in defaults, online play is off");
        return out;
    }
    const Json& net = *netIt;
    GameConfig& c = out.config;
    // Every "appId<Map>" key: the configuration names the maps' applications, whichever maps
    // the catalogue holds.
    for (auto it = net.begin(); it != net.end(); ++it) {
        if (it.key().size() <= kAppIdPrefix.size() || it.key().compare(0, kAppIdPrefix.size(), kAppIdPrefix) != 0)
            continue;
        std::string id;
        readAppId(net, it.key().c_str(), id, out.errors);
        if (id.empty()) continue;
        // A repeated identifier is reported but still stored, so both maps keep it. If three maps
        // share one, the third adds two lines, one for each earlier match.
        for (const auto& [key, other] : c.appIds)
            if (other == id)
                out.errors.push_back("network." + key + " and network." + it.key() +
                                     " are the same: the players of both maps would meet in one application");
        c.appIds.emplace(it.key(), std::move(id));
    }

    if (auto it = net.find("serverHost"); it != net.end()) {
        if (it->is_string() && !it->get_ref<const std::string&>().empty() &&
            it->get_ref<const std::string&>().size() <= 255)
            c.serverHost = it->get<std::string>();
        else
            out.errors.push_back("network.serverHost is not a host name: using " + c.serverHost);
    }
    if (auto it = net.find("serverPort"); it != net.end()) {
        // The range is checked on the 64-bit value before narrowing; 65537 cast straight to
        // uint16_t would turn into port 1. A number written as 5000.0 is not an integer to the
        // parser and is refused.
        if (it->is_number_integer() && it->get<int64_t>() >= 1 && it->get<int64_t>() <= 65535)
            c.serverPort = static_cast<uint16_t>(it->get<int64_t>());
        else
            out.errors.push_back("network.serverPort is not a port (1..65535): using " + std::to_string(c.serverPort));
    }
    // Read after serverPort, because an entry without a port takes c.serverPort: with 5000 there,
    // "hostb" becomes hostb at 5000.
    if (auto it = net.find("moreServers"); it != net.end()) {
        // Strictly less than kMaxServers, as serverHost takes one of the 16 places and leaves 15.
        // One bad entry refuses the whole list: entries gather in more and reach the configuration
        // only if all of them parse.
        bool ok = it->is_array() && it->size() < kMaxServers;
        std::vector<vel::ServerAddress> more;
        for (size_t i = 0; ok && i < it->size(); ++i) {
            const Json& e = (*it)[i];
            auto a = e.is_string() ? parseServerAddress(e.get_ref<const std::string&>(), c.serverPort) : std::nullopt;
            if (a) more.push_back(std::move(*a));
            else ok = false;
        }
        if (ok) c.moreServers = std::move(more);
        else
            out.errors.push_back("network.moreServers is not a list of at most " + std::to_string(kMaxServers - 1) +
                                 " \"host:port\" texts: only the first server is used");
    }
    readNumber(net, "timeoutSeconds", "network", 1, 60, c.timeoutSeconds, out.errors);
    if (auto it = net.find("sendRate"); it != net.end()) {
        if (it->is_number_integer() && it->get<int64_t>() >= kMinSendRate && it->get<int64_t>() <= kMaxSendRate)
            c.sendRate = static_cast<int>(it->get<int64_t>());
        else
            out.errors.push_back("network.sendRate is not a whole number from 1 to 100: using " +
                                 std::to_string(c.sendRate));
    }
    return out;
}

GameConfigLoad loadGameConfig(const std::filesystem::path& file) {
    std::error_code ec;
    // The size is asked for before opening, so an oversized file is turned away without being read
    // into memory. It also catches a path that does not exist.
    auto size = std::filesystem::file_size(file, ec);
    if (ec) {
        GameConfigLoad out;
        out.errors.push_back(file.string() + ": cannot be read (" + ec.message() +
                             "): using the built-in defaults, online play is off");
        return out;
    }
    if (size > kMaxConfigFileBytes) {
        GameConfigLoad out;
        out.errors.push_back(file.string() + ": larger than " + std::to_string(kMaxConfigFileBytes) +
                             " bytes: using the built-in defaults, online play is off");
        return out;
    }
    std::ifstream in(file, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    // Catches a file that has a size but could not be opened or read. An empty file gets past this
    // and is reported by parseGameConfig as not a JSON object.
    if (!in && !in.eof()) {
        GameConfigLoad out;
        out.errors.push_back(file.string() + ": cannot be read: using the built-in defaults, online play is off");
        return out;
    }
    GameConfigLoad out = parseGameConfig(text.str());
    // parseGameConfig knows no file name, so the path is put in front of its messages here,
    // matching the ones made above.
    for (auto& e : out.errors) e = file.string() + ": " + e;
    return out;
}

std::optional<vel::ServerAddress> parseServerAddress(std::string_view text, uint16_t defaultPort) {
    std::string s = vel::trim(text);
    if (s.empty()) return std::nullopt;
    vel::ServerAddress a{s, defaultPort};
    // Splits at the last colon: "hosta:5001" gives hosta and 5001, while "hosta" keeps
    // defaultPort.
    auto colon = s.rfind(':');
    if (colon != std::string::npos) {
        a.host = s.substr(0, colon);
        auto p = vel::parseInt(std::string_view(s).substr(colon + 1));
        if (!p || *p < 1 || *p > 65535) return std::nullopt;
        a.port = static_cast<uint16_t>(*p);
    }
    // A colon left in the host means there was more than one, so a bare IPv6 address such as "::1"
    // is refused: its last colon is taken for the port's and ":" remains.
    if (a.host.empty() || a.host.size() > 255 || a.host.find(':') != std::string::npos) return std::nullopt;
    return a;
}

bool applyServerOverride(GameConfig& config, std::string_view server) {
    // Collected apart from config, which is changed only after every piece has parsed; a false
    // return therefore leaves it as it was.
    std::vector<vel::ServerAddress> list;
    size_t start = 0;
    // The <= lets an empty last piece be seen: for "a," start reaches 2, the text's size, and the
    // empty piece is refused. An empty text fails the same way, so list holds at least one server
    // when front() is called.
    while (start <= server.size()) {
        size_t comma = std::min(server.find(',', start), server.size());
        auto a = parseServerAddress(server.substr(start, comma - start), config.serverPort);
        // Tested before adding, so the 16th server is taken and a 17th refuses the whole text.
        if (!a || list.size() == kMaxServers) return false;
        list.push_back(std::move(*a));
        start = comma + 1;
    }
    // serverPort changes only now, because pieces without a port were given the previous one in
    // the loop.
    config.serverHost = list.front().host;
    config.serverPort = list.front().port;
    // A single server also clears moreServers, so the ones from the file are not tried after the
    // override.
    if (list.size() > 1) config.moreServers.assign(list.begin() + 1, list.end());
    else config.moreServers.clear();
    return true;
}

std::vector<std::filesystem::path> defaultConfigFiles() {
    std::vector<std::filesystem::path> out;
    std::error_code ec;
    // The link leads to the running program itself, so the search does not depend on the working
    // directory. If it cannot be read, only the source tree's file is left in the list.
    auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (!ec) {
        out.push_back(exe.parent_path() / "config" / "velmora.json");
        out.push_back(exe.parent_path().parent_path() / "config" / "velmora.json");
        out.push_back(exe.parent_path().parent_path() / "share" / "velmora" / "config" / "velmora.json");
    }
    // Last in the list and added without a condition, so the result is never empty. The paths are
    // only candidates: whether a file exists there is not checked here.
    out.push_back(std::filesystem::path(VELMORA_SOURCE_DIR) / "config" / "velmora.json");
    return out;
}

// Returns a reference to the world's own configuration, so a later setGameConfig changes what a
// holder of it sees; copy a value that must stay the same.
const GameConfig& gameConfig(vel::World& world) { return world.system<ConfigState>().config; }

// Replaces the whole configuration. To change one setting, copy the current one, edit the copy and
// pass that in.
void setGameConfig(vel::World& world, GameConfig config) { world.system<ConfigState>().config = std::move(config); }

} // namespace game
