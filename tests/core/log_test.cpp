// The process's log file: written out without waiting for a warning, and bounded in size.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <optional>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <thread>

#include "platform/core/log.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

// Reads the whole file in binary, so the bytes come back unchanged. A file that cannot be opened
// gives an empty string, which lets a caller poll before the file exists.
std::string contents(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// What another process (or a reader after a crash) sees of the file, polled for up to `seconds`.
bool appearsWithin(const fs::path& file, const std::string& text, double seconds) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    // The text is looked for before the deadline is checked, so there is at least one read even
    // with `seconds` at 0, and one more after the last sleep.
    while (contents(file).find(text) == std::string::npos) {
        if (std::chrono::steady_clock::now() >= end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

TEST(LogFile, LinesReachTheFileWithoutAWarningAndWarningsAtOnce) {
    veltest::TempDir dir;
    const fs::path file = dir.path() / "velmora.log";
    vel::Log::configureProcess(vel::LogLevel::Info, file);
    vel::Log log("probe");

    log.warn("a warning line");
    EXPECT_NE(contents(file).find("a warning line"), std::string::npos) << "a warning is written out at once";

    // Quiet lines after it: nothing else is logged, yet they reach the file within about the
    // flush period (the bound here is generous for a loaded machine).
    for (int i = 0; i < 15; ++i) log.info("quiet line " + std::to_string(i));
    // Polled without calling flushProcess, which would write the lines out itself and hide a
    // periodic flush that does not work.
    EXPECT_TRUE(appearsWithin(file, "quiet line 14", 10 * vel::Log::kFileFlushSeconds)) << contents(file);
}

// The 400 messages come to 35,490 bytes before any stamp, while three files of 2000 bytes hold
// 6000. The log must therefore rotate many times and drop its oldest files.
TEST(LogFile, RotatesBySizeAndKeepsAFewFiles) {
    veltest::TempDir dir;
    const fs::path file = dir.path() / "velmora.log";
    constexpr std::uintmax_t kMax = 2000;
    vel::Log::configureProcess(vel::LogLevel::Info, file, {kMax, 2});
    vel::Log log("probe");
    const std::string filler(80, 'x');
    for (int i = 0; i < 400; ++i) log.info("line " + std::to_string(i) + " " + filler);
    // Info lines may still be waiting to be written, and the sizes and contents are read straight
    // after this.
    vel::Log::flushProcess();

    for (const char* name : {"velmora.log", "velmora.1.log", "velmora.2.log"}) {
        ASSERT_TRUE(fs::exists(dir.path() / name)) << name;
        // The limit holds for each file, not for their sum, and a file may not run over it even by
        // its last line.
        EXPECT_LE(fs::file_size(dir.path() / name), kMax) << name;
    }
    EXPECT_FALSE(fs::exists(dir.path() / "velmora.3.log")) << "only two older files are kept";
    EXPECT_NE(contents(file).find("line 399 "), std::string::npos) << "the newest lines are in the file itself";
    // Which lines end up in the older file depends on the length of the stamps, so any line will
    // do.
    EXPECT_NE(contents(dir.path() / "velmora.1.log").find("line "), std::string::npos);
}

TEST(LogFile, ANewFileReplacesTheOldOne) {
    veltest::TempDir dir;
    vel::Log::configureProcess(vel::LogLevel::Info, dir.path() / "first.log");
    vel::Log::configureProcess(vel::LogLevel::Info, dir.path() / "second.log");
    // Logged as a warning so that it is written at once and both files can be read without a
    // flush.
    vel::Log("probe").warn("after the switch");
    EXPECT_EQ(contents(dir.path() / "first.log").find("after the switch"), std::string::npos);
    EXPECT_NE(contents(dir.path() / "second.log").find("after the switch"), std::string::npos);
}

TEST(LogFile, LinesAreStampedWithTheirDateInUtc) {
    veltest::TempDir dir;
    const fs::path file = dir.path() / "velmora.log";
    vel::Log::configureProcess(vel::LogLevel::Info, file);
    // A zone 5 h 45 min east of UTC (POSIX form, no zone data needed): a local stamp would differ.
    const char* oldTz = std::getenv("TZ");
    // Copied because setenv may invalidate the text getenv pointed to. Later `oldTz` is only
    // tested for null, to tell whether the variable was set at all.
    const std::string savedTz = oldTz ? oldTz : "";
    setenv("TZ", "XYZ-5:45", 1);
    // Makes the C library take up the changed TZ. From here 12:30 UTC is 18:15 local time, so a
    // local stamp shows a wrong hour.
    tzset();
    const std::time_t before = std::time(nullptr);
    vel::Log("probe").warn("stamped");
    // The zone is put back before the first ASSERT, which would leave the function on failure and
    // let the changed zone reach later tests.
    if (oldTz) setenv("TZ", savedTz.c_str(), 1);
    else unsetenv("TZ");
    tzset();
    // The match results point into this string, so it has to outlive `m`.
    const std::string text = contents(file);
    std::smatch m;
    ASSERT_TRUE(std::regex_search(text, m, std::regex(R"(\[(\d{4})-(\d{2})-(\d{2})T(\d{2}):\d{2}:\d{2}\.\d{3}Z\] \[warning\] \[probe\] stamped)")))
        << text;
    std::tm utc{};
    gmtime_r(&before, &utc);
    // tm_year counts from 1900: 124 means 2024.
    EXPECT_EQ(std::stoi(m[1]), utc.tm_year + 1900);
    EXPECT_EQ(std::stoi(m[4]), utc.tm_hour) << "(a line written across the hour would differ by one)";
}

// What logrotate does: it moves the file away, then tells the program to open its path again.
TEST(LogFile, AReopenAfterTheFileWasMovedWritesANewFileAtItsPath) {
    veltest::TempDir dir;
    const fs::path file = dir.path() / "velmora-server.log";
    const fs::path moved = dir.path() / "velmora-server.log.1";
    vel::Log::configureProcess(vel::LogLevel::Info, file);
    vel::Log log("probe");
    log.warn("before the move");
    // On POSIX an open file stays attached to its data through a rename, so a log that kept its
    // old handle would go on writing to `moved`.
    fs::rename(file, moved);
    std::string why;
    ASSERT_TRUE(vel::Log::reopenProcessFile(why)) << why;
    log.warn("after the move");
    EXPECT_NE(contents(file).find("after the move"), std::string::npos);
    EXPECT_EQ(contents(file).find("before the move"), std::string::npos);
    EXPECT_EQ(contents(moved).find("after the move"), std::string::npos);
    EXPECT_NE(contents(moved).find("before the move"), std::string::npos);
}

TEST(LogLevel, NamesAndNonNames) {
    struct Case {
        const char* name;
        std::optional<vel::LogLevel> level;
    } cases[] = {{"trace", vel::LogLevel::Trace}, {"debug", vel::LogLevel::Debug}, {"info", vel::LogLevel::Info},
                 {"warn", vel::LogLevel::Warn},   {"warning", vel::LogLevel::Warn}, {"error", vel::LogLevel::Error},
                 {"off", vel::LogLevel::Off},     {"", std::nullopt},               {"verbose", std::nullopt},
                 {"INFO", std::nullopt},          {"info ", std::nullopt}};
    // Names must match exactly, with no case folding or trimming. The quotes in the message make
    // the trailing space of "info " visible.
    for (const Case& c : cases) EXPECT_EQ(vel::parseLogLevel(c.name), c.level) << '"' << c.name << '"';
}

} // namespace
