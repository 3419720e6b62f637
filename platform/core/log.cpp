#include "platform/core/log.h"

#include <spdlog/sinks/dist_sink.h>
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
// Every line is stamped in UTC with its date (ISO 8601), so that lines of a server running past
// midnight, or of machines in other zones, read unambiguously side by side.
constexpr const char* kStderrPattern = "[%Y-%m-%dT%H:%M:%S.%eZ] [%^%l%$] %v";
constexpr const char* kFilePattern = "[%Y-%m-%dT%H:%M:%S.%eZ] [%l] %v";

struct ProcessSinks {
    std::shared_ptr<spdlog::logger> logger;
    // The file sits behind a distributing sink, whose own lock lets the file be swapped (a new
    // file, a reopen after rotation by another program) while other threads log.
    std::shared_ptr<spdlog::sinks::dist_sink_mt> fileSlot = std::make_shared<spdlog::sinks::dist_sink_mt>();
    std::mutex fileMu;  // the fields below
    std::filesystem::path filePath;
    LogFileLimits fileLimits;
    std::mutex mu;
    std::condition_variable_any wake;
    std::jthread flusher;

    ProcessSinks() {
        auto err = std::make_shared<spdlog::sinks::stderr_color_sink_mt>();
        err->set_formatter(std::make_unique<spdlog::pattern_formatter>(kStderrPattern, spdlog::pattern_time_type::utc));
        logger = std::make_shared<spdlog::logger>("velmora", spdlog::sinks_init_list{err, fileSlot});
        logger->set_level(spdlog::level::info);
    }

    // Opens (or reopens, appending) the file at `path`; false with `why` when it cannot.
    bool openFile(const std::filesystem::path& path, LogFileLimits limits, std::string& why) {
        try {
            std::filesystem::create_directories(path.parent_path());
            auto sink = std::make_shared<spdlog::sinks::rotating_file_sink_mt>(
                path.string(), static_cast<size_t>(std::max<std::uintmax_t>(limits.maxBytes, 1)), limits.keptFiles);
            sink->set_formatter(std::make_unique<spdlog::pattern_formatter>(kFilePattern, spdlog::pattern_time_type::utc));
            fileSlot->flush();
            fileSlot->set_sinks({sink});
            {
                std::lock_guard lock(fileMu);
                filePath = path;
                fileLimits = limits;
            }
            startFlusher();
            return true;
        } catch (const std::exception& e) {
            why = e.what();
            return false;
        }
    }
    ~ProcessSinks() {
        if (flusher.joinable()) {
            flusher.request_stop();
            flusher.join();
        }
        logger->flush();
    }

    void startFlusher() {
#ifndef __EMSCRIPTEN__  // a page has no threads and no log file of its own: its lines go to the console
        if (flusher.joinable()) return;
        flusher = std::jthread([this](std::stop_token stop) {
            const auto period = std::chrono::duration<double>(Log::kFileFlushSeconds);
            std::unique_lock lock(mu);
            while (!stop.stop_requested()) {
                wake.wait_for(lock, stop, period, [] { return false; });
                logger->flush();
            }
        });
#endif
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

Log::Log(std::string name) : name_(std::move(name)) {}

void Log::configureProcess(LogLevel level, const std::filesystem::path& file, LogFileLimits limits) {
    ProcessSinks& ps = processSinks();
    auto& l = ps.logger;
    std::string why;
    if (!file.empty() && !ps.openFile(file, limits, why))
        l->warn("log file {} could not be opened: {}", file.string(), why);
    l->set_level(toSpd(level));
    l->flush_on(spdlog::level::warn);
}

void Log::setProcessLevel(LogLevel level) { processLogger()->set_level(toSpd(level)); }

bool Log::reopenProcessFile(std::string& why) {
    ProcessSinks& ps = processSinks();
    std::filesystem::path path;
    LogFileLimits limits;
    {
        std::lock_guard lock(ps.fileMu);
        path = ps.filePath;
        limits = ps.fileLimits;
    }
    if (path.empty()) return true;
    return ps.openFile(path, limits, why);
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
