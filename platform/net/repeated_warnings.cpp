/*
 * Thins out repeated log lines per kind. write() passes a line on when none are held and the
 * interval has run out; otherwise it counts the line and keeps only the newest text, which flush()
 * or a later write() reports.
 */
#include "platform/net/repeated_warnings.h"

#include <cstdio>

namespace vel {

void RepeatedWarnings::write(Log& log, LogLevel level, std::string_view kind, std::string line, double now) {
    auto it = kinds_.find(kind);
    if (it == kinds_.end()) it = kinds_.emplace(std::string(kind), Kind{}).first;
    Kind& k = it->second;
    k.level = level;
    if (k.held == 0 && now - k.since >= interval_) {
        k.since = now;
        log.write(level, line);
        return;
    }
    // With a 1 s interval and lines at 0, 0.4 and 1.2 s, the first is written, the second held,
    // and the third triggers "2 more like this in 1.2 s".
    ++k.held;
    k.latest = std::move(line);
    if (now - k.since >= interval_) summarize(log, k, now);
}

void RepeatedWarnings::flush(Log& log, double now, bool all) {
    for (auto& [name, k] : kinds_)
        if (k.held > 0 && (all || now - k.since >= interval_)) summarize(log, k, now);
}

void RepeatedWarnings::summarize(Log& log, Kind& k, double now) {
    char secs[32];
    std::snprintf(secs, sizeof secs, "%.1f", now - k.since);
    log.write(k.level, std::to_string(k.held) + " more like this in " + secs + " s, the latest: " + k.latest);
    k.since = now;
    k.held = 0;
    k.latest.clear();
}

} // namespace vel
