// The settings store: a flat persisted key-value store of 32-bit integers, 32-bit floats and
// strings. Writes change memory at once; save() writes the whole store to disk, crash-safe
// (temporary file, fsync, rename, fsync of the folder). Every read names its default, which
// is also what a key stored with another type reads as.
#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>
#include <string_view>
#include <variant>

namespace vel {

class Prefs {
public:
    // Where the store of a data folder lives.
    static constexpr const char* kFileName = "settings.json";

    // Messages about load and save trouble (the world routes them to its log).
    using Reporter = std::function<void(bool isError, std::string_view message)>;

    // An empty folder keeps the store in memory only (save() then does nothing and succeeds).
    explicit Prefs(std::filesystem::path dataDir = {}, Reporter reporter = {});

    // Reads the file. A missing file gives an empty store; an unreadable or corrupt one is
    // moved aside (renamed with a time stamp, never deleted), reported, and the store starts empty.
    void load();
    // Writes the whole store; false (and a report) on failure, the memory staying intact.
    bool save();

    int getInt(std::string_view key, int def) const;
    float getFloat(std::string_view key, float def) const;
    std::string getString(std::string_view key, std::string_view def) const;
    void setInt(std::string_view key, int v) { values_[std::string(key)] = v; }
    void setFloat(std::string_view key, float v) { values_[std::string(key)] = v; }
    void setString(std::string_view key, std::string_view v) { values_[std::string(key)] = std::string(v); }
    bool hasKey(std::string_view key) const { return values_.find(key) != values_.end(); }

    const std::filesystem::path& file() const { return file_; }
    // The path a corrupt file was moved to by the last load (empty if none).
    const std::filesystem::path& quarantined() const { return quarantined_; }

private:
    using Value = std::variant<int, float, std::string>;
    void report(bool isError, std::string_view m) const;
    void quarantine(std::string_view why);

    std::filesystem::path dir_;
    std::filesystem::path file_;
    std::filesystem::path quarantined_;
    Reporter reporter_;
    std::map<std::string, Value, std::less<>> values_;
};

// Where the game keeps its files. A folder named on the command line (--data-dir) or in
// VELMORA_DATA_DIR holds both; otherwise the settings go to the XDG config home's velmora/
// (~/.config/velmora) and the log to the XDG state home's (~/.local/state/velmora).
struct DataFolders {
    std::filesystem::path settings;  // the settings store's folder
    std::filesystem::path log;       // the log file's folder
};
DataFolders resolveDataFolders(const std::filesystem::path& fromCommandLine = {});

// Earlier versions kept settings and log together in the XDG data home's velmora/
// (~/.local/share/velmora). Moves what that folder holds into `to` (log files to the log
// folder, the rest to the settings folder) once: only while the settings folder has no store
// of its own, so nothing newer is ever overwritten. Returns a line per thing moved or left.
std::vector<std::string> moveOldDataFolder(const DataFolders& to);

} // namespace vel
