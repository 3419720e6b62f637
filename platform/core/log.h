// Debug log. Each world has its own Log (named after the world) that writes through the
// process's sinks (stderr, and a log file in the app) and can capture its lines for tests.
#pragma once

#include <filesystem>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace vel {

enum class LogLevel { Trace, Debug, Info, Warn, Error, Off };

// "trace", "debug", "info", "warn", "error", "off"; Info for anything else.
LogLevel logLevelFromName(std::string_view name);

class Log {
public:
    explicit Log(std::string name = "velmora");

    // Process-wide: the level that reaches the sinks, and an optional log file.
    static void configureProcess(LogLevel level, const std::filesystem::path& file = {});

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
