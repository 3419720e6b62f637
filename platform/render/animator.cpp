/*
 * Stores named parameters and plays one scale clip, started when playTrigger is set as a trigger
 * or as a true bool. Starting again rewinds the clip, and each frame scales the remembered base
 * size, not the current one, so repeated pops do not accumulate.
 */
#include "platform/render/animator.h"

#include <cmath>

#include "platform/core/world.h"

namespace vel {

void Animator::setBool(const std::string& name, bool v) {
    bools_[name] = v;
    if (v && name == playTrigger) startClip();
}

bool Animator::getBool(const std::string& name) const {
    auto it = bools_.find(name);
    return it != bools_.end() && it->second;
}

float Animator::getFloat(const std::string& name) const {
    auto it = floats_.find(name);
    return it == floats_.end() ? 0.0f : it->second;
}

void Animator::setTrigger(const std::string& name) {
    if (name == playTrigger)
        startClip();
    else
        triggers_[name] = true;
}

void Animator::rebind() {
    bools_.clear();
    floats_.clear();
    triggers_.clear();
    playing_ = false;
    time_ = 0;
    if (haveBase_) object().setLocalScale(baseScale_);
}

void Animator::onStart() {
    baseScale_ = object().localScale();
    haveBase_ = true;
}

void Animator::startClip() {
    // A trigger can arrive before onStart(), so the base scale is captured here if it is still
    // unknown.
    if (!haveBase_) {
        baseScale_ = object().localScale();
        haveBase_ = true;
    }
    playing_ = true;
    time_ = 0;
}

void Animator::onFrame() {
    if (!playing_) return;
    time_ += world().time().frameDelta;
    // A duration of zero or less ends the clip on its first frame.
    float t = duration > 0 ? math::clamp01(time_ / duration) : 1.0f;
    // Swells to popScale in the first third, then settles back with a small overshoot.
    float f = t < 1.0f / 3.0f ? math::blend(1.0f, popScale, t * 3.0f)
                              : 1.0f + (popScale - 1.0f) * std::cos((t - 1.0f / 3.0f) * 1.5f * kPi) * (1.0f - t);
    object().setLocalScale(baseScale_ * f);
    if (t >= 1.0f) {
        playing_ = false;
        object().setLocalScale(baseScale_);
    }
}

} // namespace vel
