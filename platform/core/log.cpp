/*
 * Sends the lines of each Log to one logger shared by the process and, while capturing, also keeps
 * them in memory for lookup. The shared logger writes to stderr from the start; configureProcess
 * adds or replaces a rotating file and sets the level. A background thread flushes at a fixed
 * period, so quiet spells do not leave lines in a buffer. Captured lines belong to one Log and are
 * guarded by its own mutex.
 */
#include "platform/core/log.h"

#include <spdlog/sinks/rotating_file_sink.h>
#include <spdlog/sinks/stdout_color_sinks.h>
#include <spdlog/spdlog.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <thread>

#include "platform/core/world.h"

namespace vel {
namespace {

// The process's logger and the thread that writes its file out while the game is quiet. The
// flusher is declared last so that it stops before the logger goes.
struct ProcessSinks {
    std::shared_ptr<spdlog::logger> logger;
    // Kept apart from the logger's sink list so that configureProcess can find and remove the
    // previous file.
    std::shared_ptr<spdlog::sinks::sink> file;
    std::mutex mu;
    // The _any variant is needed for a wait that takes a stop token.
    std::condition_variable_any wake;
    std::jthread flusher;

    ProcessSinks() {
        logger = std::make_shared<spdlog::logger>("velmora", std::make_shared<spdlog::sinks::stderr_color_sink_mt>());
        logger->set_level(spdlog::level::info);
        logger->set_pattern("[%H:%M:%S.%e] [%^%l%$] %v");
    }
    ~ProcessSinks() {
        if (flusher.joinable()) {
            // The stop request also wakes the wait, so the join does not sit out the rest of a
            // period.
            flusher.request_stop();
            flusher.join();
        }
        logger->flush();
    }

    void startFlusher() {
        // One thread is enough: it flushes through the logger, whichever file is attached.
        if (flusher.joinable()) return;
        flusher = std::jthread([this](std::stop_token stop) {
            const auto period = std::chrono::duration<double>(Log::kFileFlushSeconds);
            std::unique_lock lock(mu);
            while (!stop.stop_requested()) {
                // The predicate is never true, so spurious wake-ups do not count: the wait ends
                // after a full period or on a stop request. Either way one more flush follows.
                wake.wait_for(lock, stop, period, [] { return false; });
                logger->flush();
            }
        });
    }
};

ProcessSinks& processSinks() {
    // Built on first use, so logging works before configureProcess is called.
    static ProcessSinks sinks;
    return sinks;
}

std::shared_ptr<spdlog::logger>& processLogger() { return processSinks().logger; }

spdlog::level::level_enum toSpd(LogLevel l) {
    switch (l) {
    case LogLevel::Trace: return spdlog::level::trace;
    case LogLevel::Debug: return spdlog::level::debug;
    case LogLevel::Info: return spdlog::level::info;
    case LogLevel::Warn: return spdlog::level::warn;
    case LogLevel::Error: return spdlog::level::err;
    case LogLevel::Off: return spdlog::level::off;
    }
    return spdlog::level::info;
}

} // namespace

LogLevel logLevelFromName(std::string_view n) {
    if (n == "trace") return LogLevel::Trace;
    if (n == "debug") return LogLevel::Debug;
    if (n == "warn" || n == "warning") return LogLevel::Warn;
    if (n == "error") return LogLevel::Error;
    if (n == "off") return LogLevel::Off;
    // An unknown name falls back to Info.
    return LogLevel::Info;
}

Log::Log(std::string name) : name_(std::move(name)) {}

void Log::configureProcess(LogLevel level, const std::filesystem::path& file, LogFileLimits limits) {
    ProcessSinks& ps = processSinks();
    auto& l = ps.logger;
    if (!file.empty()) {
        // The old file is flushed and detached before the new one is opened. If opening then
        // fails, the logger goes on without a file.
        if (ps.file) {
            ps.file->flush();
            auto& sinks = l->sinks();
            sinks.erase(std::remove(sinks.begin(), sinks.end(), ps.file), sinks.end());
            ps.file.reset();
        }
        try {
            std::filesystem::create_directories(file.parent_path());
            // A size limit of 0 is raised to 1 byte.
            auto sink = std::make_shared<spdlog::sinks::rotating_file_sink_mt>(
                file.string(), static_cast<size_t>(std::max<std::uintmax_t>(limits.maxBytes, 1)),
                limits.keptFiles);
            // Set on this sink alone, so file lines carry the date while stderr keeps its shorter
            // pattern.
            sink->set_pattern("[%Y-%m-%d %H:%M:%S.%e] [%l] %v");
            l->sinks().push_back(sink);
            ps.file = sink;
            ps.startFlusher();
        } catch (const std::exception& e) {
            l->warn("log file {} could not be opened: {}", file.string(), e.what());
        }
    }
    // Applied even when the path is empty or the file could not be opened.
    l->set_level(toSpd(level));
    // Warnings and errors are flushed at once; lower levels may wait for the flusher.
    l->flush_on(spdlog::level::warn);
}

void Log::flushProcess() { processLogger()->flush(); }

void Log::write(LogLevel level, std::string_view message) {
    {
        // The lock covers only the captured lines and is released before the shared logger is
        // called.
        std::lock_guard lock(mu_);
        // Capture has its own threshold: a Debug line can be captured while the process logger
        // drops it.
        if (capturing_ && level >= captureLevel_) lines_.emplace_back(message);
    }
    auto& l = processLogger();
    if (l->should_log(toSpd(level))) l->log(toSpd(level), "[{}] {}", name_, message);
}

// Lines of an earlier capture stay, and new ones are appended until clearCaptured is called.
void Log::startCapture(LogLevel level) {
    std::lock_guard lock(mu_);
    capturing_ = true;
    captureLevel_ = level;
}

// The captured lines remain readable afterwards.
void Log::stopCapture() {
    std::lock_guard lock(mu_);
    capturing_ = false;
}

std::vector<std::string> Log::captured() const {
    std::lock_guard lock(mu_);
    // Returns a copy made under the lock, so later writes do not change what the caller holds.
    return lines_;
}

bool Log::hasLine(std::string_view exact) const {
    std::lock_guard lock(mu_);
    for (auto& l : lines_)
        if (l == exact) return true;
    return false;
}

bool Log::hasLineContaining(std::string_view part) const {
    std::lock_guard lock(mu_);
    for (auto& l : lines_)
        if (l.find(part) != std::string::npos) return true;
    return false;
}

void Log::clearCaptured() {
    std::lock_guard lock(mu_);
    lines_.clear();
}

// Picks the current world's log, or one process-wide log when no world is current.
Log& currentLog() {
    static Log processLog("velmora");
    World* w = World::currentOrNull();
    return w ? w->log() : processLog;
}

} // namespace vel
