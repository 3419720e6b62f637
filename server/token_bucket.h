// A token bucket: `rate` tokens per second up to `burst`; each message takes one.
#pragma once

#include <algorithm>

namespace vel {

class TokenBucket {
public:
    TokenBucket(float rate = 1, float burst = 1) : rate_(rate), burst_(burst), tokens_(burst) {}
    // now: seconds on a steady clock.
    bool take(double now) {
        refill(now);
        if (tokens_ < 1) return false;
        tokens_ -= 1;
        return true;
    }
    float tokens(double now) {
        refill(now);
        return static_cast<float>(tokens_);
    }

private:
    void refill(double now) {
        if (last_ > 0) tokens_ = std::min<double>(burst_, tokens_ + (now - last_) * rate_);
        last_ = now;
    }
    float rate_;
    float burst_;
    double tokens_;
    double last_ = 0;
};

} // namespace vel
