// A headless world that builds one scene at a given build index (0 = the menu, others are
// maps) and runs it until its components have started.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <string_view>

#include "platform/core/world.h"

namespace progtest {

inline constexpr float kFrame = 1.0f / 60.0f;

class SceneFixture : public ::testing::Test {
protected:
    vel::World world{vel::WorldConfig{"progression-test"}};

    void SetUp() override { world.log().startCapture(); }

    // Builds the scene at the end of the next frame, then runs one more so everything started.
    void load(int buildIndex, std::function<void(vel::World&)> build) {
        world.registerScene(buildIndex, "scene" + std::to_string(buildIndex), std::move(build));
        world.loadScene(buildIndex);
        frames(2);
    }
    void frames(int n) { world.advance(n, kFrame); }
    void setLevelScore(int score) { world.prefs().setInt("PlayerLevel", score); }
    // Captured log lines holding `text`.
    int logCount(std::string_view text) {
        int n = 0;
        for (const std::string& l : world.log().captured()) n += l.find(text) != std::string::npos ? 1 : 0;
        return n;
    }
};

} // namespace progtest
