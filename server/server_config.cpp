/*
 * Turns the text of a JSON configuration into a ServerConfig, and later folds a newly read
 * configuration into the one a running server uses. Parsing wraps the root object in a Reader,
 * reads key after key into a copy of the caller's base, and hands the copy over only when nothing
 * was refused. Nested objects get Readers of their own that write to the same error string, so the
 * first problem anywhere silences the reads after it. Each object's unknown-key check has to come
 * last, since it relies on the keys asked for until then. Applying a configuration compares field
 * by field: some settings are copied into the running one, the others are just named as needing a
 * restart.
 */
#include "server/server_config.h"

#include "platform/net/protocol.h"
#include "server/redis_address.h"

#include <algorithm>
#include <cctype>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

namespace vel {

namespace {

using nlohmann::json;

std::string lower(std::string_view s) {
    std::string out(s);
    // The cast to unsigned char matters: std::tolower is undefined for negative values, which a
    // plain char can hold for bytes above 0x7F.
    for (char& ch : out) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    return out;
}

// Edits between two names, ignoring case: how close a typo is to a key we know.
size_t distance(std::string_view a, std::string_view b) {
    const std::string x = lower(a), y = lower(b);
    // One row of the edit-distance table is enough: before pass i, row[k] is the cost of turning
    // the first i - 1 letters of x into the first k of y. For "prt" against "port" the row starts
    // as 0 1 2 3 4 and ends as 3 2 2 2 1, so the distance is 1.
    std::vector<size_t> row(y.size() + 1);
    for (size_t k = 0; k <= y.size(); ++k) row[k] = k;
    for (size_t i = 1; i <= x.size(); ++i) {
        size_t diagonal = row[0];
        row[0] = i;
        for (size_t k = 1; k <= y.size(); ++k) {
            // The old row[k] is saved before it is overwritten, because the next column needs it
            // as its diagonal: the cost without either current letter.
            size_t above = row[k];
            row[k] = std::min({row[k] + 1, row[k - 1] + 1, diagonal + (x[i - 1] == y[k - 1] ? 0 : 1)});
            diagonal = above;
        }
    }
    return row[y.size()];
}

// Worded to follow "not" in an error. The default covers signed and unsigned integers; a number
// written 5.0 is parsed as a float, so integer() refuses it as "a fraction".
const char* typeName(const json& v) {
    switch (v.type()) {
    case json::value_t::null: return "null";
    case json::value_t::boolean: return "true or false";
    case json::value_t::string: return "a string";
    case json::value_t::array: return "a list";
    case json::value_t::object: return "an object";
    case json::value_t::number_float: return "a fraction";
    default: return "a number";
    }
}

// Quotes the offending value as JSON, so strings keep their quotes. Past 40 bytes it is cut, which
// keeps a huge value from flooding the error.
std::string shortText(const json& v) {
    std::string t = v.dump();
    return t.size() > 40 ? t.substr(0, 40) + "..." : t;
}

// Reads the keys of one JSON object, each checked for its type and range; the first problem
// becomes `error`, naming the key by its path ("applications[1].maxUsers") and what it takes.
class Reader {
public:
    // Keeps references to the object and the error string, so both must outlive the Reader. A
    // nested Reader is given its parent's error string.
    Reader(const json& object, std::string path, std::string& error) : j_(object), path_(std::move(path)), error_(error) {}

    // `out` is written only after every check has passed, so an absent or refused key leaves it as
    // it was. The caller must pass bounds that fit Int, since the final cast does not check.
    template <typename Int>
    void integer(const char* key, long long lo, long long hi, Int& out) {
        const json* v = find(key);
        if (!v) return;
        const std::string range = "a whole number from " + std::to_string(lo) + " to " + std::to_string(hi);
        if (!v->is_number_integer()) return fail(key, range + ", not " + typeName(*v));
        // A huge unsigned value would wrap when read as long long: 18446744073709551615 would
        // become -1 and pass a range that starts at -1. Anything above 2^62 is therefore replaced
        // by hi + 1, which the next check refuses.
        const long long n = v->is_number_unsigned() && v->get<unsigned long long>() > 1ull << 62
                                ? hi + 1
                                : v->get<long long>();
        if (n < lo || n > hi) return fail(key, range + " (is " + shortText(*v) + ")");
        out = static_cast<Int>(n);
    }

    // A number in [lo, hi] (above lo when `aboveLo`).
    template <typename Real>
    void number(const char* key, double lo, double hi, Real& out, bool aboveLo = false) {
        const json* v = find(key);
        if (!v) return;
        std::ostringstream range;
        range << "a number " << (aboveLo ? "above " : "from ") << lo << (aboveLo ? " up to " : " to ") << hi;
        if (!v->is_number()) return fail(key, range.str() + ", not " + typeName(*v));
        const double n = v->get<double>();
        // With `aboveLo` the lower bound itself is refused: for silenceTimeout 0 fails and 0.5
        // passes. Whole numbers are welcome here too, as is_number() accepts both kinds.
        if (!(aboveLo ? n > lo : n >= lo) || !(n <= hi)) return fail(key, range.str() + " (is " + shortText(*v) + ")");
        out = static_cast<Real>(n);
    }

    // A string that `valid` accepts (described as `what`).
    template <typename Valid>
    void text(const char* key, std::string& out, Valid valid, const char* what) {
        const json* v = find(key);
        if (!v) return;
        if (!v->is_string()) return fail(key, std::string(what) + ", not " + typeName(*v));
        const std::string& t = v->get_ref<const std::string&>();
        if (!valid(t)) return fail(key, std::string(what) + " (is " + shortText(*v) + ")");
        out = t;
    }

    // A list of objects, each read by `item(Reader&, index)`; at least `minItems`, at most `maxItems`.
    template <typename Item>
    void list(const char* key, size_t minItems, size_t maxItems, Item item) {
        const json* v = find(key);
        if (!v) return;
        const std::string what = "a list of " + std::to_string(minItems) + " to " + std::to_string(maxItems) + " objects";
        if (!v->is_array()) return fail(key, what + ", not " + typeName(*v));
        if (v->size() < minItems || v->size() > maxItems) return fail(key, what + " (has " + std::to_string(v->size()) + ")");
        // Stops at the first item that leaves an error, so later items are not handed to `item`
        // and cannot replace the message.
        for (size_t i = 0; i < v->size() && error_.empty(); ++i) {
            const std::string path = name(key) + "[" + std::to_string(i) + "]";
            if (!(*v)[i].is_object()) {
                error_ = path + ": an object, not " + std::string(typeName((*v)[i]));
                return;
            }
            Reader r((*v)[i], path, error_);
            item(r, i);
        }
    }

    // A list of at most `maxItems` strings, each one that `valid` accepts (described as `what`).
    template <typename Valid>
    void texts(const char* key, size_t maxItems, std::vector<std::string>& out, Valid valid, const char* what) {
        const json* v = find(key);
        if (!v) return;
        const std::string list = "a list of at most " + std::to_string(maxItems) + " strings, each " + what;
        if (!v->is_array() || v->size() > maxItems) return fail(key, list + ", not " + shortText(*v));
        // Collected apart and moved over at the end, so one bad entry leaves `out` untouched. A
        // valid list replaces the earlier one whole, and an empty list clears it.
        std::vector<std::string> got;
        for (const auto& e : *v) {
            if (!e.is_string() || !valid(e.get_ref<const std::string&>())) return fail(key, list + " (has " + shortText(e) + ")");
            got.push_back(e.get<std::string>());
        }
        out = std::move(got);
    }

    // One object, read by `fields(Reader&)`.
    template <typename Fields>
    void object(const char* key, Fields fields) {
        const json* v = find(key);
        if (!v) return;
        if (!v->is_object()) return fail(key, std::string("an object, not ") + typeName(*v));
        // The nested Reader records its own known keys. When the key is absent `fields` is not
        // called, so whatever it would have filled keeps its values.
        Reader r(*v, name(key), error_);
        fields(r);
    }

    // A key this object must have (call before reading it).
    void required(const char* key) {
        // Only checks presence and does not mark the key as known; the read that follows does
        // that. With "ID" written for "id" the error is "id: missing", since noOtherKeys() then
        // returns at once.
        if (error_.empty() && !j_.contains(key)) error_ = name(key) + ": missing";
    }

    // Call last: every key that was not read is unknown, reported with the nearest known one.
    void noOtherKeys() {
        if (!error_.empty()) return;
        for (const auto& [key, value] : j_.items()) {
            // The match is exact while distance() ignores case, so "maxpeers" is unknown yet zero
            // edits from "maxPeers", which is then suggested.
            if (std::find(known_.begin(), known_.end(), key) != known_.end()) continue;
            std::string nearest;
            size_t best = 4;  // more than three edits away is no suggestion
            for (const std::string& k : known_) {
                const size_t d = distance(key, k);
                // Strictly less, so among equally near keys the one read first is suggested.
                if (d < best) best = d, nearest = k;
            }
            error_ = name(key.c_str()) + ": unknown key" + (nearest.empty() ? "" : " (did you mean \"" + nearest + "\"?)");
            return;
        }
    }

private:
    const json* find(const char* key) {
        // Recorded before anything can return, so a key counts as known even if the file lacks it.
        // That is what lets noOtherKeys() suggest it for a misspelling.
        known_.push_back(key);
        // Once an error stands every lookup reports the key as absent. Callers can thus read one
        // key after another without checking, and the first message survives.
        if (!error_.empty()) return nullptr;
        auto it = j_.find(key);
        return it == j_.end() ? nullptr : &*it;
    }
    // The root has an empty path, so its keys appear bare; inside "incoming" the key delayMs
    // becomes "incoming.delayMs".
    std::string name(const char* key) const { return path_.empty() ? std::string(key) : path_ + "." + key; }
    // Overwrites without looking: it is called only after find() returned a value, which means no
    // error was set yet.
    void fail(const char* key, const std::string& what) { error_ = name(key) + ": " + what; }

    const json& j_;
    std::string path_;
    std::string& error_;
    std::vector<std::string> known_;
};

// Shared by both directions. Keys left out keep what `f` already holds, and a misspelled one
// refuses the whole configuration.
void readFaults(Reader& r, NetFaults& f) {
    r.integer("delayMs", 0, 10000, f.delayMs);
    r.integer("jitterMs", 0, 10000, f.jitterMs);
    r.number("lossPercent", 0, 100, f.lossPercent);
    r.number("duplicatePercent", 0, 100, f.duplicatePercent);
    r.noOtherKeys();
}

bool printableId(const std::string& s) {
    if (s.empty() || s.size() > wire::kMaxAppIdBytes) return false;
    // Unsigned, so that bytes from 0x80 up compare as large and are refused; what passes is 0x21
    // to 0x7E.
    for (unsigned char ch : s)
        if (ch <= 0x20 || ch >= 0x7F) return false;
    return true;
}

} // namespace

// Keys missing from the text keep the base's values. Until the very end r.config is the base, so a
// caller gets usable settings back even with an error.
ConfigResult parseServerConfig(const std::string& text, ServerConfig base) {
    ConfigResult r;
    r.config = std::move(base);
    // Read into a copy: a refused file leaves the base as it was.
    ServerConfig c = r.config;
    // The last argument turns exceptions off: malformed text yields a discarded value, tested
    // next, instead of a throw.
    json j = json::parse(text, nullptr, false);
    if (j.is_discarded()) {
        r.error = "not JSON (a comma or quote out of place?)";
        return r;
    }
    if (!j.is_object()) {
        r.error = "the configuration is not a JSON object";
        return r;
    }
    Reader top(j, "", r.error);
    const auto anyText = [](const std::string&) { return true; };
    top.text("bindAddress", c.bindAddress, [](const std::string& t) { return wire::validHost(t); },
             "a host name or address");
    top.integer("port", 0, 65535, c.port);
    top.integer("webSocketPort", -1, 65535, c.webSocketPort);
    top.texts("allowedOrigins", 64, c.allowedOrigins, [](const std::string& t) {
        return !t.empty() && t.size() <= 1024 &&
               std::none_of(t.begin(), t.end(), [](unsigned char ch) { return ch <= 0x20 || ch == 0x7F; });
    }, "an origin such as \"https://play.example\"");
    // A join's packet must fit.
    top.integer("webSocketQueueBytes", static_cast<long long>(wire::kMaxServerPacketBytes), 1ll << 30,
                c.webSocketQueueBytes);
    top.integer("metricsPort", -1, 65535, c.metricsPort);
    std::string level;
    top.text("logLevel", level, [](const std::string& t) { return parseLogLevel(t).has_value(); },
             "trace, debug, info, warn, error or off");
    // `level` stays empty when the key is absent or refused, so the optional is dereferenced only
    // for text that parseLogLevel() has just accepted.
    if (!level.empty()) c.logLevel = *parseLogLevel(level);
    top.text("logFile", c.logFile, anyText, "a file name");
    top.number("silenceTimeout", 0, 600, c.silenceTimeout, true);
    top.number("helloTimeout", 0, 600, c.helloTimeout, true);
    // Past 4095 (one datagram host's most) the server opens several hosts on its port.
    top.integer("maxPeers", 1, 65535, c.maxPeers);
    top.integer("maxPeersPerAddress", 1, 100000, c.maxPeersPerAddress);
    top.integer("maxRoomsPerApp", 1, 1000000, c.maxRoomsPerApp);
    top.integer("maxCachedObjectsPerRoom", 0, static_cast<long long>(wire::kMaxCachedInMessage), c.maxCachedObjectsPerRoom);
    top.integer("maxCachedObjectsPerPlayer", 0, static_cast<long long>(wire::kMaxCachedInMessage),
                c.maxCachedObjectsPerPlayer);
    // What a joiner can take in one message.
    top.integer("maxRoomProperties", 0, static_cast<long long>(wire::kMaxPropertiesInSet), c.maxRoomProperties);
    top.integer("maxPlayerProperties", 0, static_cast<long long>(wire::kMaxPropertiesInSet), c.maxPlayerProperties);
    top.number("messagesPerSecond", 0, 1e6, c.messagesPerSecond, true);
    top.number("messageBurst", 1, 1e6, c.messageBurst);
    top.integer("maxBadMessages", 0, 1000000, c.maxBadMessages);
    top.number("lobbyUpdateInterval", 0, 60, c.lobbyUpdateInterval, true);
    top.number("tickRate", 0, 1000, c.tickRate);
    // (A schedule's tick is at most a second: a slower one a client's decoder refuses.)
    if (r.error.empty() && c.tickRate > 0 && c.tickRate < 1) r.error = "tickRate: 0 or a number from 1 to 1000";
    top.number("streamHold", 0, 1, c.streamHold);
    top.integer("shards", 1, 64, c.shards);
    top.text("directory", c.directory, [](const std::string& t) {
        RedisAddress a;
        return t.empty() || parseRedisUrl(t, a, nullptr);
    }, "redis://[:password@]host[:port][/database], or empty");
    if (r.error.empty() && !c.directory.empty()) {
        // The reason, without the URL itself (it may hold a password).
        RedisAddress a;
        std::string why;
        if (!parseRedisUrl(c.directory, a, &why)) r.error = "directory: " + why;
    }
    top.text("publicAddress", c.publicAddress, [](const std::string& t) { return t.empty() || wire::validHost(t); },
             "a host name or address, or empty");
    top.object("incoming", [&](Reader& f) { readFaults(f, c.incoming); });
    top.object("outgoing", [&](Reader& f) { readFaults(f, c.outgoing); });
    // Tells an absent key from an empty list: without the key the base's limits stay, whereas
    // "callLimits": [] removes them all.
    bool callLimitsGiven = j.contains("callLimits");
    std::vector<CallLimit> limits;
    top.list("callLimits", 0, 64, [&](Reader& l, size_t) {
        // Each entry starts from CallLimit's defaults, not from a base entry of the same name, so
        // a key left out of an entry falls back to the default.
        CallLimit limit;
        l.required("name");
        l.text("name", limit.name, [](const std::string& t) {
            return !t.empty() && t.size() <= wire::kMaxNameBytes &&
                   std::none_of(t.begin(), t.end(), [](unsigned char ch) { return ch < 0x20 || ch == 0x7F; });
        }, "a call's name");
        l.integer("maxTextCharacters", 0, static_cast<long long>(wire::kMaxTextBytes), limit.maxTextCharacters);
        l.integer("callsPerWindow", 0, 1000000, limit.callsPerWindow);
        l.number("windowSeconds", 0, 3600, limit.windowSeconds, true);
        l.noOtherKeys();
        limits.push_back(std::move(limit));
    });
    bool appsGiven = j.contains("applications");
    std::vector<AppConfig> apps;
    // At least one entry is demanded, so a file can replace the base's applications but not empty
    // them.
    top.list("applications", 1, 64, [&](Reader& a, size_t) {
        AppConfig app;
        a.required("id");
        a.text("id", app.id, printableId, "1 to 64 printable characters without spaces");
        a.integer("maxUsers", 1, 1000000, app.maxUsers);
        a.noOtherKeys();
        apps.push_back(std::move(app));
    });
    top.noOtherKeys();
    // The one exit for every problem found by the reads above; past it the lists and the copy can
    // be moved into place together.
    if (!r.error.empty()) return r;
    if (callLimitsGiven) c.callLimits = std::move(limits);
    if (appsGiven) c.apps = std::move(apps);
    r.config = std::move(c);
    r.ok = true;
    return r;
}

ConfigResult loadServerConfig(const std::filesystem::path& file, ServerConfig base) {
    std::ifstream in(file);
    if (!in) {
        ConfigResult r;
        r.config = std::move(base);
        r.error = "cannot read " + file.string();
        return r;
    }
    std::stringstream ss;
    // An empty file leaves `ss` empty, and the parser then reports it as not JSON.
    ss << in.rdbuf();
    return parseServerConfig(ss.str(), std::move(base));
}

namespace {

// A stream drops trailing zeros, so 0.5 reads "0.5" and not "0.500000". It prints six significant
// digits by default, so two large values that differ slightly may look alike.
std::string shown(float v) {
    std::ostringstream o;
    o << v;
    return o.str();
}
std::string shown(int v) { return std::to_string(v); }
std::string shown(LogLevel v) {
    // Indexed by the enum's numeric value, so the names must stay in the order of LogLevel's
    // enumerators.
    static const char* names[] = {"trace", "debug", "info", "warn", "error", "off"};
    return names[static_cast<int>(v)];
}
std::string shown(const std::vector<CallLimit>& limits) {
    std::string s;
    // An entry reads like "chat 200 chars 5/10 s": name, text limit, calls per window, window
    // length. The window is cast to float because a double would be ambiguous between the float
    // and int overloads.
    for (const auto& l : limits)
        s += (s.empty() ? "" : ", ") + l.name + " " + std::to_string(l.maxTextCharacters) + " chars " +
             std::to_string(l.callsPerWindow) + "/" + shown(static_cast<float>(l.windowSeconds)) + " s";
    return "[" + s + "]";
}
// Compares position by position, so the same limits in another order count as a change. A field
// added to CallLimit must be added here too, or a change to it goes unnoticed.
bool same(const std::vector<CallLimit>& a, const std::vector<CallLimit>& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (a[i].name != b[i].name || a[i].maxTextCharacters != b[i].maxTextCharacters ||
            a[i].callsPerWindow != b[i].callsPerWindow || a[i].windowSeconds != b[i].windowSeconds)
            return false;
    return true;
}
bool same(const std::vector<AppConfig>& a, const std::vector<AppConfig>& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (a[i].id != b[i].id || a[i].maxUsers != b[i].maxUsers) return false;
    return true;
}
// Takes every type without an overload above, as a plain function wins over a template when both
// match equally. Floating-point settings are thus compared exactly.
template <class T>
bool same(const T& a, const T& b) {
    return a == b;
}

} // namespace

// `running` is changed in place. The result holds one line per setting taken over, such as
// "maxBadMessages: 10 -> 20", and `restartOnly` the keys that differ but were left alone.
std::vector<std::string> takeLiveSettings(ServerConfig& running, const ServerConfig& wanted,
                                          std::vector<std::string>& restartOnly) {
    std::vector<std::string> changed;
    auto live = [&](const char* key, auto ServerConfig::*field) {
        if (same(running.*field, wanted.*field)) return;
        // Built before the assignment below, which would lose the old value. A setting listed as
        // live needs a shown() overload for its type.
        changed.push_back(std::string(key) + ": " + shown(running.*field) + " -> " + shown(wanted.*field));
        running.*field = wanted.*field;
    };
    live("logLevel", &ServerConfig::logLevel);
    live("silenceTimeout", &ServerConfig::silenceTimeout);
    live("helloTimeout", &ServerConfig::helloTimeout);
    live("maxPeersPerAddress", &ServerConfig::maxPeersPerAddress);
    live("maxRoomsPerApp", &ServerConfig::maxRoomsPerApp);
    live("maxCachedObjectsPerRoom", &ServerConfig::maxCachedObjectsPerRoom);
    live("maxCachedObjectsPerPlayer", &ServerConfig::maxCachedObjectsPerPlayer);
    live("maxRoomProperties", &ServerConfig::maxRoomProperties);
    live("maxPlayerProperties", &ServerConfig::maxPlayerProperties);
    live("messagesPerSecond", &ServerConfig::messagesPerSecond);
    live("messageBurst", &ServerConfig::messageBurst);
    live("maxBadMessages", &ServerConfig::maxBadMessages);
    live("lobbyUpdateInterval", &ServerConfig::lobbyUpdateInterval);
    live("callLimits", &ServerConfig::callLimits);
    // Emptied first, so names from an earlier call do not linger in the caller's list.
    restartOnly.clear();
    // Leaves `running` untouched, so it goes on describing what the server was started with, and a
    // pending difference is named again on the next call. Only the key is kept, so these types
    // need no shown().
    auto fixed = [&](const char* key, auto ServerConfig::*field) {
        if (!same(running.*field, wanted.*field)) restartOnly.push_back(key);
    };
    fixed("bindAddress", &ServerConfig::bindAddress);
    fixed("port", &ServerConfig::port);
    fixed("webSocketPort", &ServerConfig::webSocketPort);
    fixed("allowedOrigins", &ServerConfig::allowedOrigins);
    fixed("webSocketQueueBytes", &ServerConfig::webSocketQueueBytes);
    // Reported under the key used in the JSON, which differs from the field's name. Changing one
    // maxUsers is enough to list it.
    fixed("applications", &ServerConfig::apps);
    fixed("metricsPort", &ServerConfig::metricsPort);
    fixed("logFile", &ServerConfig::logFile);
    fixed("maxPeers", &ServerConfig::maxPeers);
    fixed("tickRate", &ServerConfig::tickRate);
    fixed("streamHold", &ServerConfig::streamHold);
    fixed("shards", &ServerConfig::shards);
    fixed("directory", &ServerConfig::directory);
    fixed("publicAddress", &ServerConfig::publicAddress);
    return changed;
}

} // namespace vel
