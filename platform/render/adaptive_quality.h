// Picks the quality level from the measured frame time while the player has not chosen one:
// a few seconds of slow frames drop a level, a longer stretch with clear headroom raises one.
// A level that was dropped soon after being raised is tried again only after a growing wait, so
// the level does not swing between two neighbours. Made by the renderer (windowed worlds); a
// settings panel that sets the level itself switches it off (`enabled = false`).
#pragma once

#include "platform/core/world.h"

namespace vel {

class AdaptiveQuality : public Subsystem {
public:
    explicit AdaptiveQuality(World& w) : world_(w) {}

    bool enabled = true;
    float slowFrame = 1.0f / 30.0f;     // s: a mean above this is slow
    float fastFrame = 1.0f / 48.0f;     // s: a mean below this leaves headroom
    float dropAfter = 3.0f;             // s of slow frames before dropping a level
    float raiseAfter = 6.0f;            // s of fast frames before raising one
    float retryWait = 20.0f;            // s before a level that failed is tried again (doubles each time)

    // One frame of `seconds`; changes world.app().qualityLevel when a verdict is reached.
    void observe(float seconds);

    void beginFrame() override;
    void sceneUnloading(int) override { restartWindow(); }

private:
    void restartWindow();
    int indexOf(int level) const;

    World& world_;
    float windowTime_ = 0;        // s measured since the last verdict
    float windowSum_ = 0;         // of frame times in the window (hitches capped)
    int windowFrames_ = 0;
    float clock_ = 0;             // s observed in all
    int lastRaisedTo_ = -1;       // level index of the last raise
    float lastRaiseAt_ = -1e9f;
    float blockedUntil_[3] = {0, 0, 0};
    float wait_[3] = {0, 0, 0};
};

} // namespace vel
