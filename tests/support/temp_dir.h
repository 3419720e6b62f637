// A fresh folder per test under the build tree (VELMORA_TEST_TMP), removed afterwards.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace veltest {

// Builds a path from a root folder, the running test's suite and name, the process id and a
// counter, so parallel processes and several objects in one test get separate folders. The
// destructor deletes the tree, so the object must outlive every user of the path.
class TempDir {
public:
    TempDir() {
        const char* base = std::getenv("VELMORA_TEST_TMP");
        std::filesystem::path root = base && *base ? base : std::filesystem::temp_directory_path() / "velmora-tests";
        static std::atomic<int> counter{0};
        auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        std::string name = info ? std::string(info->test_suite_name()) + "." + info->name() : "test";
        // Parameterized tests carry slashes in their names, which would otherwise nest folders.
        for (char& c : name)
            if (c == '/') c = '_';
        path_ = root / (name + "-" + std::to_string(::getpid()) + "-" + std::to_string(counter++));
        std::filesystem::remove_all(path_);
        std::filesystem::create_directories(path_);
    }
    ~TempDir() {
        // With an error code, a failed removal does not throw out of the destructor.
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

} // namespace veltest
