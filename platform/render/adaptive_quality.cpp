#include "platform/render/adaptive_quality.h"

#include <algorithm>

#include "platform/render/quality_settings.h"

namespace vel {

namespace {
constexpr int kCount = static_cast<int>(std::size(QualitySettings::kLevels));
// A loading hitch says nothing about the steady cost.
constexpr float kHitch = 0.25f;
} // namespace

void AdaptiveQuality::beginFrame() {
    if (enabled) observe(world_.time().unscaledDelta);
}

void AdaptiveQuality::restartWindow() {
    windowTime_ = 0;
    windowSum_ = 0;
    windowFrames_ = 0;
}

int AdaptiveQuality::indexOf(int level) const {
    int best = 0;
    for (int i = 0; i < kCount; ++i)
        if (QualitySettings::kLevels[i] <= level) best = i;
    return best;
}

void AdaptiveQuality::observe(float seconds) {
    if (!(seconds > 0.0f)) return;
    clock_ += std::min(seconds, kHitch);
    if (seconds >= kHitch) return;
    windowTime_ += seconds;
    windowSum_ += seconds;
    ++windowFrames_;
    const float mean = windowSum_ / static_cast<float>(windowFrames_);
    int& level = world_.app().qualityLevel;
    const int at = indexOf(level);

    if (mean > slowFrame) {
        if (windowTime_ < dropAfter) return;
        if (at > 0) {
            // Dropped soon after a raise: that level is beyond this machine for now.
            if (lastRaisedTo_ == at && clock_ - lastRaiseAt_ < raiseAfter + dropAfter * 2.0f) {
                wait_[at] = wait_[at] > 0 ? wait_[at] * 2.0f : retryWait;
                blockedUntil_[at] = clock_ + wait_[at];
            }
            level = QualitySettings::kLevels[at - 1];
        }
        restartWindow();
        return;
    }
    if (mean < fastFrame) {
        if (windowTime_ < raiseAfter) return;
        if (at + 1 < kCount && clock_ >= blockedUntil_[at + 1]) {
            level = QualitySettings::kLevels[at + 1];
            lastRaisedTo_ = at + 1;
            lastRaiseAt_ = clock_;
        }
        restartWindow();
        return;
    }
    // In between: the level fits; keep measuring afresh so an old stretch does not linger.
    if (windowTime_ >= raiseAfter) restartWindow();
}

} // namespace vel
