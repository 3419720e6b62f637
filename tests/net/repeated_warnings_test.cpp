// The repeat limit on warnings the network can trigger: each kind on its own clock, nothing
// lost from the counts.
#include <gtest/gtest.h>

#include "platform/net/repeated_warnings.h"

namespace {

struct Step {
    double at;
    const char* kind;  // nullptr: a flush at `at`
    const char* line;
};

// Plays the steps against a limiter with a one-second interval and returns what reached the log,
// in order. Capture has to start before the first write, or that line would be missing.
std::vector<std::string> run(std::initializer_list<Step> steps, bool flushAllAtEnd = false) {
    vel::Log log("t");
    log.startCapture(vel::LogLevel::Warn);
    vel::RepeatedWarnings w(1.0);
    double last = 0;
    for (const Step& s : steps) {
        last = s.at;
        if (s.kind) w.write(log, vel::LogLevel::Warn, s.kind, s.line, s.at);
        else w.flush(log, s.at);
    }
    // Uses the time of the last step, and the flag writes held counts even though their second is
    // not up.
    if (flushAllAtEnd) w.flush(log, last, true);
    return log.captured();
}

} // namespace

TEST(RepeatedWarnings, EachKindWritesOnceASecondWithTheCountOfWhatItHeldBack) {
    struct Case {
        const char* name;
        std::vector<std::string> got;
        std::vector<std::string> want;
    };
    // In the burst, a2 and a3 are held; a4 comes after the second and writes one line for three,
    // itself included, timed from a1. Kinds a and b began at 0 and 0.1, so a single flush at 1.2
    // reports 1.2 s and 1.1 s.
    const Case cases[] = {
        {"spread out: every line", run({{0, "a", "a1"}, {1.5, "a", "a2"}, {3, "a", "a3"}}), {"a1", "a2", "a3"}},
        {"a burst: the first, then the count with the latest",
         run({{0, "a", "a1"}, {0.2, "a", "a2"}, {0.5, "a", "a3"}, {1.1, "a", "a4"}}),
         {"a1", "3 more like this in 1.1 s, the latest: a4"}},
        {"kinds apart", run({{0, "a", "a1"}, {0.1, "b", "b1"}, {0.2, "a", "a2"}, {0.3, "b", "b2"}, {1.2, nullptr, ""}}),
         {"a1", "b1", "1 more like this in 1.2 s, the latest: a2", "1 more like this in 1.1 s, the latest: b2"}},
        {"a flush before the second keeps the count", run({{0, "a", "a1"}, {0.5, "a", "a2"}, {0.9, nullptr, ""}}), {"a1"}},
        {"the last count on the way out", run({{0, "a", "a1"}, {0.5, "a", "a2"}}, true),
         {"a1", "1 more like this in 0.5 s, the latest: a2"}},
    };
    for (const Case& c : cases) EXPECT_EQ(c.got, c.want) << c.name;
}
