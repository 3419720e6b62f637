// Warnings the network can repeat at will (a call nobody handles, an unknown template, a bad
// packet): each kind is written the first time, then at most once per interval, the lines in
// between summed up in one with their count. A peer flooding us cannot fill the log this way.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>

#include "platform/core/log.h"

namespace vel {

class RepeatedWarnings {
public:
    explicit RepeatedWarnings(double interval = 1.0) : interval_(interval) {}

    // `kind` is a fixed text naming the kind of message; `line` is this one. `now` in seconds.
    void write(Log& log, LogLevel level, std::string_view kind, std::string line, double now);
    // Writes the counts held back for kinds whose interval has passed (every kind when `all`).
    void flush(Log& log, double now, bool all = false);

private:
    struct Kind {
        LogLevel level = LogLevel::Warn;
        double since = -1e300;  // when the last line of this kind was written
        uint64_t held = 0;      // lines of this kind not written since
        std::string latest;
    };
    void summarize(Log& log, Kind& k, double now);

    double interval_;
    std::map<std::string, Kind, std::less<>> kinds_;
};

} // namespace vel
