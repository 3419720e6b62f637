/*
 * Keeps int, float and string settings in a map, stores them as one JSON file, and chooses the
 * folders for settings and logs. Loading is all or nothing: a file that fails a check is renamed
 * aside and the map stays empty. Saving writes the whole map to a temporary file and renames it
 * over the old one, so a failed write leaves the previous settings in place. The getters read only
 * the map and never touch the disk. Moving an older folder's entries has to come before the first
 * save to the new folder, because a settings.json already there stops the move.
 */
#include "platform/prefs/prefs.h"

#include <fcntl.h>
#include <unistd.h>
#ifdef __EMSCRIPTEN__
#include <emscripten.h>
#endif

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

namespace vel {
namespace {

constexpr const char* kFormat = "velmora-settings";
// load() accepts this version and lower ones alike, without converting them; a higher one is moved
// aside.
constexpr int kFormatVersion = 1;
// A settings file larger than this is not ours.
constexpr std::uintmax_t kMaxFileBytes = 16u << 20;

// write() may take only part of the data, so the loop goes on from where it stopped: of 100 bytes
// with 60 taken, p moves on by 60 and left becomes 40.
bool writeAll(int fd, const std::string& data) {
    const char* p = data.data();
    size_t left = data.size();
    while (left > 0) {
        ssize_t n = ::write(fd, p, left);
        if (n < 0) return false;
        p += n;
        left -= static_cast<size_t>(n);
    }
    return true;
}

// UTC, so the result does not depend on the local time zone. It resolves only whole seconds, which
// is why quarantine() still has to look for a free name.
std::string timeStamp() {
    auto now = std::chrono::system_clock::now();
    std::time_t t = std::chrono::system_clock::to_time_t(now);
    std::tm tm{};
    gmtime_r(&t, &tm);
    char buf[32];
    std::strftime(buf, sizeof buf, "%Y%m%d-%H%M%S", &tm);
    return buf;
}

} // namespace

Prefs::Prefs(std::filesystem::path dataDir, Reporter reporter)
    : dir_(std::move(dataDir)), reporter_(std::move(reporter)) {
    // Without a folder file_ stays empty, and load() and save() then do nothing, so the settings
    // live in memory only.
    if (!dir_.empty()) file_ = dir_ / kFileName;
}

void Prefs::report(bool isError, std::string_view m) const {
    if (reporter_) reporter_(isError, m);
}

void Prefs::quarantine(std::string_view why) {
    std::filesystem::path aside = file_;
    aside += ".corrupt-" + timeStamp();
    // Renaming onto an existing file would replace it on POSIX, so a second bad file within the
    // same second gets "-1", then "-2" and so on.
    for (int i = 1; std::filesystem::exists(aside); ++i) {
        aside = file_;
        aside += ".corrupt-" + timeStamp() + "-" + std::to_string(i);
    }
    std::error_code ec;
    std::filesystem::rename(file_, aside, ec);
    if (ec) {
        report(true, "settings file " + file_.string() + " is unreadable (" + std::string(why) +
                         ") and could not be moved aside: " + ec.message() + "; starting with empty settings");
        return;
    }
    // Set only once the rename has worked, so a non-empty path names a file that was really moved.
    quarantined_ = aside;
    report(true, "settings file " + file_.string() + " is unreadable (" + std::string(why) + "); moved to " +
                     aside.string() + ", starting with empty settings");
}

void Prefs::load() {
    // Cleared before any check, so each early return below leaves empty settings and not those of
    // an earlier load.
    values_.clear();
    quarantined_.clear();
    if (file_.empty()) return;
    std::error_code ec;
    if (!std::filesystem::exists(file_, ec)) return;
    auto size = std::filesystem::file_size(file_, ec);
    // Checked before reading, so an oversized file is never pulled into memory. The limit is 16 ·
    // 1048576 = 16777216 bytes, and a file of exactly that size still passes.
    if (ec || size > kMaxFileBytes) {
        quarantine(ec ? ec.message() : "file too large");
        return;
    }
    std::ifstream in(file_, std::ios::binary);
    if (!in) {
        quarantine("cannot open");
        return;
    }
    std::stringstream ss;
    ss << in.rdbuf();
    // The last argument turns off exceptions: a syntax error gives a discarded value, tested next.
    nlohmann::json doc = nlohmann::json::parse(ss.str(), nullptr, false);
    if (doc.is_discarded() || !doc.is_object() || doc.value("format", "") != kFormat) {
        quarantine("not a settings file");
        return;
    }
    if (!doc.contains("version") || !doc["version"].is_number_integer() ||
        doc["version"].get<int>() > kFormatVersion) {
        quarantine("unknown version");
        return;
    }
    // Entries gather here and reach values_ only when the whole file is good. The sections share
    // one key space, so a key found in several ends up with the value of the last one read:
    // strings over floats over ints.
    std::map<std::string, Value, std::less<>> loaded;
    // A section that is absent or not an object counts as empty and does not make the file
    // malformed.
    auto section = [&](const char* name) -> const nlohmann::json* {
        auto it = doc.find(name);
        if (it == doc.end()) return nullptr;
        return it->is_object() ? &*it : nullptr;
    };
    bool bad = false;
    if (auto* ints = section("ints"))
        for (auto& [k, v] : ints->items()) {
            if (!v.is_number_integer()) { bad = true; break; }
            // Read as 64 bits first, so that 2147483648 is rejected and not wrapped to a negative
            // int.
            auto n = v.get<int64_t>();
            if (n < INT32_MIN || n > INT32_MAX) { bad = true; break; }
            loaded[k] = static_cast<int>(n);
        }
    if (auto* floats = section("floats"))
        for (auto& [k, v] : floats->items()) {
            // is_number() also covers integers, so a float written as 3 loads as 3.0.
            if (!v.is_number() && !v.is_string()) { bad = true; break; }
            if (v.is_number()) {
                loaded[k] = static_cast<float>(v.get<double>());
            } else {
                // Non-finite floats are stored as text.
                auto s = v.get<std::string>();
                if (s == "NaN") loaded[k] = NAN;
                else if (s == "Infinity") loaded[k] = INFINITY;
                else if (s == "-Infinity") loaded[k] = -INFINITY;
                else { bad = true; break; }
            }
        }
    if (auto* strings = section("strings"))
        for (auto& [k, v] : strings->items()) {
            if (!v.is_string()) { bad = true; break; }
            loaded[k] = v.get<std::string>();
        }
    if (bad) {
        quarantine("malformed entry");
        return;
    }
    values_ = std::move(loaded);
}

bool Prefs::save() {
    if (file_.empty()) return true;
    nlohmann::json doc;
    doc["format"] = kFormat;
    doc["version"] = kFormatVersion;
    nlohmann::json ints = nlohmann::json::object(), floats = nlohmann::json::object(),
                   strings = nlohmann::json::object();
    for (auto& [k, v] : values_) {
        if (auto* i = std::get_if<int>(&v)) ints[k] = *i;
        else if (auto* f = std::get_if<float>(&v)) {
            // JSON has no NaN or infinity and the library would write null for them, so they go
            // out as the words load() knows.
            if (std::isnan(*f)) floats[k] = "NaN";
            else if (std::isinf(*f)) floats[k] = *f > 0 ? "Infinity" : "-Infinity";
            else floats[k] = static_cast<double>(*f);  // 17 digits: the float comes back exactly
        } else strings[k] = std::get<std::string>(v);
    }
    doc["ints"] = std::move(ints);
    doc["floats"] = std::move(floats);
    doc["strings"] = std::move(strings);
    std::string text;
    try {
        // The replace handler puts U+FFFD in place of invalid UTF-8, so one bad string does not
        // stop all settings from being saved.
        text = doc.dump(1, '\t', false, nlohmann::json::error_handler_t::replace) + "\n";
    } catch (const std::exception& e) {
        report(true, std::string("settings could not be written: ") + e.what());
        return false;
    }

    std::error_code ec;
    std::filesystem::create_directories(dir_, ec);
    std::filesystem::path tmp = file_;
    tmp += ".tmp";
    int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) {
        report(true, "settings could not be saved: cannot create " + tmp.string());
        return false;
    }
    // The data must be on disk before the rename below; otherwise a crash could leave the final
    // name pointing at incomplete contents.
    bool ok = writeAll(fd, text) && ::fsync(fd) == 0;
    // close() stands first so that it runs even when the write failed; its own error counts as a
    // failed save too.
    ok = (::close(fd) == 0) && ok;
    if (!ok || std::rename(tmp.c_str(), file_.c_str()) != 0) {
        ::unlink(tmp.c_str());
        report(true, "settings could not be saved to " + file_.string());
        return false;
    }
    // Syncing the folder makes the rename itself last through a crash. The new file is already in
    // place, so a failure here does not fail the save.
    int dfd = ::open(dir_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd >= 0) {
        ::fsync(dfd);
        ::close(dfd);
    }
#ifdef __EMSCRIPTEN__
    // In a page the files live in memory until they are written back to the browser's
    // database (IndexedDB); the write-back runs in the background and ends on its own.
    EM_ASM({
        if (typeof IDBFS === 'undefined' || !Module.velmoraStoreMounted) return;
        FS.syncfs(false, function(err) {
            // save() has already returned true by the time this runs, so the error can only go to
            // the console.
            if (err) console.error('settings could not be written back to the browser store: ' + err);
            else Module.velmoraStoreWrites = (Module.velmoraStoreWrites || 0) + 1;
        });
    });
#endif
    return true;
}

int Prefs::getInt(std::string_view key, int def) const {
    auto it = values_.find(key);
    if (it == values_.end()) return def;
    // There is no conversion between types: a key held as a float gives def here, even if its
    // value is whole.
    auto* v = std::get_if<int>(&it->second);
    return v ? *v : def;
}

float Prefs::getFloat(std::string_view key, float def) const {
    auto it = values_.find(key);
    if (it == values_.end()) return def;
    auto* v = std::get_if<float>(&it->second);
    return v ? *v : def;
}

std::string Prefs::getString(std::string_view key, std::string_view def) const {
    auto it = values_.find(key);
    if (it == values_.end()) return std::string(def);
    auto* v = std::get_if<std::string>(&it->second);
    return v ? *v : std::string(def);
}

namespace {

std::filesystem::path xdgFolder(const char* variable, const char* underHome) {
    // A relative path in the variable is ignored, as if it were unset.
    if (const char* xdg = std::getenv(variable); xdg && *xdg && std::filesystem::path(xdg).is_absolute())
        return std::filesystem::path(xdg) / "velmora";
    if (const char* home = std::getenv("HOME"); home && *home) return std::filesystem::path(home) / underHome / "velmora";
    return {};
}

bool isLogFile(const std::filesystem::path& p) {
    const std::string name = p.filename().string();
    // Matches "velmora.log" and "velmora-2.log", but not "velmora.log.1", which moves with the
    // settings.
    return name.rfind("velmora", 0) == 0 && name.size() > 4 && name.compare(name.size() - 4, 4, ".log") == 0;
}

// A rename, or a copy and remove across file systems.
bool moveEntry(const std::filesystem::path& from, const std::filesystem::path& to, std::error_code& ec) {
    std::filesystem::create_directories(to.parent_path(), ec);
    if (ec) return false;
    std::filesystem::rename(from, to, ec);
    if (!ec) return true;
    // Whatever made the rename fail, a copy is tried next; the source is removed only after the
    // whole copy has succeeded.
    ec.clear();
    std::filesystem::copy(from, to, std::filesystem::copy_options::recursive, ec);
    if (ec) return false;
    std::filesystem::remove_all(from, ec);
    return !ec;
}

} // namespace

DataFolders resolveDataFolders(const std::filesystem::path& fromCommandLine) {
    if (!fromCommandLine.empty()) return {fromCommandLine, fromCommandLine};
    if (const char* env = std::getenv("VELMORA_DATA_DIR"); env && *env) return {env, env};
    DataFolders f{xdgFolder("XDG_CONFIG_HOME", ".config"), xdgFolder("XDG_STATE_HOME", ".local/state")};
    // Both folders fall back together: with XDG_CONFIG_HOME set but neither XDG_STATE_HOME nor
    // HOME, the settings folder found is dropped as well.
    if (f.settings.empty() || f.log.empty()) {
        const auto here = std::filesystem::current_path() / "velmora-data";
        return {here, here};
    }
    return f;
}

std::vector<std::string> moveOldDataFolder(const DataFolders& to) {
    std::vector<std::string> said;
    const std::filesystem::path old = xdgFolder("XDG_DATA_HOME", ".local/share");
    std::error_code ec;
    // The old folder may also be one of the chosen ones, and its entries would then be moved onto
    // themselves.
    if (old.empty() || !std::filesystem::is_directory(old, ec) || old == to.settings || old == to.log) return said;
    if (std::filesystem::exists(to.settings / "settings.json", ec)) return said;
    std::vector<std::filesystem::path> entries;
    // The entries are listed in full first, because moving them changes the folder being iterated.
    for (const auto& e : std::filesystem::directory_iterator(old, ec)) entries.push_back(e.path());
    for (const auto& from : entries) {
        const auto dest = (isLogFile(from) ? to.log : to.settings) / from.filename();
        // An entry already at the destination wins; the old one stays where it is and is named in
        // the result.
        if (std::filesystem::exists(dest, ec)) {
            said.push_back("kept " + from.string() + ": " + dest.string() + " exists");
        } else if (moveEntry(from, dest, ec)) {
            said.push_back("moved " + from.string() + " to " + dest.string());
        } else {
            said.push_back("could not move " + from.string() + " to " + dest.string() + ": " + ec.message());
        }
    }
    std::filesystem::remove(old, ec);  // only when empty
    return said;
}

} // namespace vel
