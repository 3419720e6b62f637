#include "platform/core/log.h"

#include <spdlog/sinks/basic_file_sink.h>
#include <spdlog/sinks/stdout_color_sinks.h>
#include <spdlog/spdlog.h>

#include "platform/core/world.h"

namespace vel {
namespace {

std::shared_ptr<spdlog::logger>& processLogger() {
    static std::shared_ptr<spdlog::logger> logger = [] {
        auto l = std::make_shared<spdlog::logger>("velmora", std::make_shared<spdlog::sinks::stderr_color_sink_mt>());
        l->set_level(spdlog::level::info);
        l->set_pattern("[%H:%M:%S.%e] [%^%l%$] %v");
        return l;
    }();
    return logger;
}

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
    return LogLevel::Info;
}

Log::Log(std::string name) : name_(std::move(name)) {}

void Log::configureProcess(LogLevel level, const std::filesystem::path& file) {
    auto& l = processLogger();
    if (!file.empty()) {
        try {
            std::filesystem::create_directories(file.parent_path());
            auto sink = std::make_shared<spdlog::sinks::basic_file_sink_mt>(file.string(), false);
            sink->set_pattern("[%Y-%m-%d %H:%M:%S.%e] [%l] %v");
            l->sinks().push_back(sink);
        } catch (const std::exception& e) {
            l->warn("log file {} could not be opened: {}", file.string(), e.what());
        }
    }
    l->set_level(toSpd(level));
    l->flush_on(spdlog::level::warn);
}

void Log::write(LogLevel level, std::string_view message) {
    {
        std::lock_guard lock(mu_);
        if (capturing_ && level >= captureLevel_) lines_.emplace_back(message);
    }
    auto& l = processLogger();
    if (l->should_log(toSpd(level))) l->log(toSpd(level), "[{}] {}", name_, message);
}

void Log::startCapture(LogLevel level) {
    std::lock_guard lock(mu_);
    capturing_ = true;
    captureLevel_ = level;
}

void Log::stopCapture() {
    std::lock_guard lock(mu_);
    capturing_ = false;
}

std::vector<std::string> Log::captured() const {
    std::lock_guard lock(mu_);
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

Log& currentLog() {
    static Log processLog("velmora");
    World* w = World::currentOrNull();
    return w ? w->log() : processLog;
}

} // namespace vel
