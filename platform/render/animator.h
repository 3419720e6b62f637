// A small state holder for simple timed animations (a reward text that pops): named bool,
// float and trigger parameters the game sets, and a clip that plays on the object's scale.
// The clip runs in onFrame: while `playing`, the scale swells and settles over `duration`.
#pragma once

#include <map>
#include <string>

#include "platform/core/component.h"
#include "platform/core/math.h"

namespace vel {

class Animator : public Component {
public:
    float duration = 0.6f;     // seconds of the pop clip
    float popScale = 1.4f;     // peak scale factor of the pop
    std::string playTrigger = "Play";  // setting this trigger (or bool) starts the pop

    void setBool(const std::string& name, bool v);
    bool getBool(const std::string& name) const;
    void setFloat(const std::string& name, float v) { floats_[name] = v; }
    float getFloat(const std::string& name) const;
    void setTrigger(const std::string& name);
    void resetTrigger(const std::string& name) { triggers_.erase(name); }
    // Back to the start: parameters cleared, clip stopped, the object's scale restored.
    void rebind();

    bool playing() const { return playing_; }
    float clipTime() const { return time_; }

protected:
    void onStart() override;
    void onFrame() override;

private:
    void startClip();

    std::map<std::string, bool> bools_;
    std::map<std::string, float> floats_;
    std::map<std::string, bool> triggers_;
    Vec3 baseScale_{1, 1, 1};
    bool haveBase_ = false;
    bool playing_ = false;
    float time_ = 0;
};

} // namespace vel
