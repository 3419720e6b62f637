// The world's one seedable random source, so tests and bots are reproducible.
#pragma once

#include <cstdint>
#include <random>

namespace vel {

class Random {
public:
    explicit Random(uint64_t seed = 0x5eed) : gen_(seed) {}
    void seed(uint64_t s) { gen_.seed(s); }
    // Uniform integer in [lo, hi); lo when hi <= lo.
    int range(int lo, int hi) {
        if (hi <= lo) return lo;
        return std::uniform_int_distribution<int>(lo, hi - 1)(gen_);
    }
    // Uniform float in [lo, hi].
    float range(float lo, float hi) {
        if (hi <= lo) return lo;
        return lo + (hi - lo) * value();
    }
    // Uniform float in [0, 1].
    float value() { return static_cast<float>(gen_() >> 40) / static_cast<float>((1u << 24) - 1); }

private:
    std::mt19937_64 gen_;
};

} // namespace vel
