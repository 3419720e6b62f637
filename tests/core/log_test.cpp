// The process's log file: written out without waiting for a warning, and bounded in size.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "platform/core/log.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

std::string contents(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// What another process (or a reader after a crash) sees of the file, polled for up to `seconds`.
bool appearsWithin(const fs::path& file, const std::string& text, double seconds) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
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
    EXPECT_TRUE(appearsWithin(file, "quiet line 14", 10 * vel::Log::kFileFlushSeconds)) << contents(file);
}

TEST(LogFile, RotatesBySizeAndKeepsAFewFiles) {
    veltest::TempDir dir;
    const fs::path file = dir.path() / "velmora.log";
    constexpr std::uintmax_t kMax = 2000;
    vel::Log::configureProcess(vel::LogLevel::Info, file, {kMax, 2});
    vel::Log log("probe");
    const std::string filler(80, 'x');
    for (int i = 0; i < 400; ++i) log.info("line " + std::to_string(i) + " " + filler);
    vel::Log::flushProcess();

    for (const char* name : {"velmora.log", "velmora.1.log", "velmora.2.log"}) {
        ASSERT_TRUE(fs::exists(dir.path() / name)) << name;
        EXPECT_LE(fs::file_size(dir.path() / name), kMax) << name;
    }
    EXPECT_FALSE(fs::exists(dir.path() / "velmora.3.log")) << "only two older files are kept";
    EXPECT_NE(contents(file).find("line 399 "), std::string::npos) << "the newest lines are in the file itself";
    EXPECT_NE(contents(dir.path() / "velmora.1.log").find("line "), std::string::npos);
}

TEST(LogFile, ANewFileReplacesTheOldOne) {
    veltest::TempDir dir;
    vel::Log::configureProcess(vel::LogLevel::Info, dir.path() / "first.log");
    vel::Log::configureProcess(vel::LogLevel::Info, dir.path() / "second.log");
    vel::Log("probe").warn("after the switch");
    EXPECT_EQ(contents(dir.path() / "first.log").find("after the switch"), std::string::npos);
    EXPECT_NE(contents(dir.path() / "second.log").find("after the switch"), std::string::npos);
}

} // namespace
