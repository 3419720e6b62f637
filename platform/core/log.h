// Debug log. Each world has its own Log (named after the world) that writes through the
// process's sinks (stderr, and a log file in the app) and can capture its lines for tests.
// Lines carry their date and time in UTC. The log file rotates by size and is written out at once on a warning or an error and
// otherwise at least once a second (a thread of the log's own), so a crash loses at most the
// last second of lines.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vel {

enum class LogLevel { Trace, Debug, Info, Warn, Error, Off };

inline constexpr const char* kLogLevelNames = "trace, debug, info, warn, error or off";
// "trace", "debug", "info", "warn" (or "warning"), "error", "off"; nothing for any other text.
inline std::optional<LogLevel> parseLogLevel(std::string_view n) {
    if (n == "trace") return LogLevel::Trace;
    if (n == "debug") return LogLevel::Debug;
    if (n == "info") return LogLevel::Info;
    if (n == "warn" || n == "warning") return LogLevel::Warn;
    if (n == "error") return LogLevel::Error;
    if (n == "off") return LogLevel::Off;
    return std::nullopt;
}

// How large the log file grows: when a line would take it past maxBytes it becomes
// <name>.1<ext> (the older ones move up one) and a new file starts; beyond `keptFiles` the oldest goes.
struct LogFileLimits {
    std::uintmax_t maxBytes = 4u << 20;
    std::size_t keptFiles = 3;
};

class Log {
public:
    // s: the longest a line below warning waits in memory before it reaches the log file.
    static constexpr double kFileFlushSeconds = 1.0;

    explicit Log(std::string name = "velmora");

    // Process-wide: the level that reaches the sinks, and an optional log file (replacing any
    // earlier one). Called at start-up, before other threads log.
    static void configureProcess(LogLevel level, const std::filesystem::path& file = {}, LogFileLimits limits = {});
    // Writes out whatever the process's sinks hold (the quit path; a flush-on-demand).
    static void flushProcess();
    // The level that reaches the sinks, changed while other threads log.
    static void setProcessLevel(LogLevel level);
    // Opens the log file again at its path, appending: after another program (logrotate) moved
    // it away. True when there is no file; false with `why` when it cannot be opened (lines
    // keep going to the old file).
    static bool reopenProcessFile(std::string& why);

    void write(LogLevel level, std::string_view message);
    void trace(std::string_view m) { write(LogLevel::Trace, m); }
    void debug(std::string_view m) { write(LogLevel::Debug, m); }
    void info(std::string_view m) { write(LogLevel::Info, m); }
    void warn(std::string_view m) { write(LogLevel::Warn, m); }
    void error(std::string_view m) { write(LogLevel::Error, m); }

    // Tests: keep every line at or above `level` (whatever reaches the sinks).
    void startCapture(LogLevel level = LogLevel::Trace);
    void stopCapture();
    std::vector<std::string> captured() const;
    bool hasLine(std::string_view exact) const;
    bool hasLineContaining(std::string_view part) const;
    void clearCaptured();

private:
    std::string name_;
    bool capturing_ = false;
    LogLevel captureLevel_ = LogLevel::Trace;
    mutable std::mutex mu_;  // a worker thread may log (update check, ads)
    std::vector<std::string> lines_;
};

// The current world's log, or the process log outside any world.
Log& currentLog();
namespace log {
inline void trace(std::string_view m) { currentLog().trace(m); }
inline void debug(std::string_view m) { currentLog().debug(m); }
inline void info(std::string_view m) { currentLog().info(m); }
inline void warn(std::string_view m) { currentLog().warn(m); }
inline void error(std::string_view m) { currentLog().error(m); }
} // namespace log

} // namespace vel
