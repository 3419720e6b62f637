// Frame and physics time of one world.
#pragma once

#include <cstdint>

namespace vel {

struct Time {
    // Fixed physics step, seconds of game time.
    static constexpr float kFixedStep = 0.02f;
    // Cap on physics steps run in one frame; the rest of a long frame is dropped.
    static constexpr int kMaxStepsPerFrame = 8;

    float timeScale = 1.0f;     // 0 holds game time, physics and routines

    // Seconds of the current phase: the fixed step inside step handlers, else the scaled frame time.
    float delta() const { return inStep ? kFixedStep : frameDelta; }
    float frameDelta = 0;       // scaled duration of this frame
    float unscaledDelta = 0;    // real duration of this frame
    double time = 0;            // game clock (scaled), seconds
    double unscaledTime = 0;    // real clock, seconds
    double sceneLoadTime = 0;   // game clock when the active scene loaded
    double stepTime = 0;        // physics clock: advances by the fixed step inside each step
    double sceneLoadStepTime = 0;
    int64_t frameCount = 0;
    int64_t stepCount = 0;
    bool inStep = false;
    double stepAccumulator = 0; // scaled time not yet consumed by physics steps

    // Game clock of the current phase: inside step handlers the physics clock, which moves by
    // one fixed step per step (so several steps of one frame see different times).
    double now() const { return inStep ? stepTime : time; }
    double timeSinceSceneLoad() const { return inStep ? stepTime - sceneLoadStepTime : time - sceneLoadTime; }
};

} // namespace vel
