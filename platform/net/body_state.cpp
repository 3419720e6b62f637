/*
 * Packs a body's state into 144 bits and back, each value rounded to a whole number of steps.
 * packBodyState writes the position, the index of the dropped quaternion component, the other
 * three components and the velocity; read takes them back in that same order, so the two must
 * change together. No field is byte-aligned, so changing one width moves all that follow. Packing
 * clamps its input, so its output passes checkPackedBodyState, which is there for bytes from
 * elsewhere.
 */
#include "platform/net/body_state.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace vel {
namespace {

using namespace body_state;

// Field widths in bits, in their order from the first byte's lowest bit.
constexpr int kXBits = 21, kYBits = 18, kZBits = 22;
constexpr int kIndexBits = 2, kComponentBits = 12;
constexpr int kVelocityBits = 15;
constexpr int kUsedBits = kXBits + kYBits + kZBits + kIndexBits + 3 * kComponentBits + 3 * kVelocityBits;
static_assert(kUsedBits == static_cast<int>(PackedBodyState::kBytes) * 8, "the fields fill the bytes");
// 4096 m at 512 steps each is exactly 2^21 codes, 0 to 2097151. The upper face would need one
// more, so x = 2048 is stored one step inside.
static_assert((kBoxMax.x - kBoxMin.x) / kPositionStep <= (1 << kXBits), "the box is wider than its codes");
static_assert((kBoxMax.y - kBoxMin.y) / kPositionStep <= (1 << kYBits), "the box is higher than its codes");
static_assert((kBoxMax.z - kBoxMin.z) / kPositionStep <= (1 << kZBits), "the box is deeper than its codes");

// Components and velocities use an odd number of codes, so that zero has one of its own.
constexpr int kComponentHalf = (1 << (kComponentBits - 1)) - 1;  // 2047: codes 0..4094
constexpr int kVelocityHalf = (1 << (kVelocityBits - 1)) - 1;    // 16383: codes 0..32766
static_assert(kVelocityHalf * kVelocityStep >= kMaxVelocity - 1e-3f, "the velocity range is short");
// The three smallest components of a unit quaternion lie within +-1/sqrt(2).
constexpr float kMaxSmall = 0.70710678f;
// How far the squares of quantised components may stray from their exact ones (3 of them at
// half a step each, doubled for the rounding of the sums).
constexpr float kSquareSlack = 4e-3f;

class Bits {
public:
    explicit Bits(uint8_t* b) : b_(b) {}
    // Puts the lowest bit first and only ever sets bits, so the buffer must start zeroed, as
    // PackedBodyState's does. With 21 bits written, the next goes to byte 2, bit 5.
    void put(uint32_t v, int n) {
        for (int i = 0; i < n; ++i, ++at_)
            if (v >> i & 1u) b_[at_ >> 3] = static_cast<uint8_t>(b_[at_ >> 3] | 1u << (at_ & 7));
    }

private:
    uint8_t* b_;
    int at_ = 0;
};

class ReadBits {
public:
    explicit ReadBits(const uint8_t* b) : b_(b) {}
    // The mirror of Bits::put. Neither checks for the buffer's end; the static_assert on kUsedBits
    // keeps a full set of fields inside it.
    uint32_t get(int n) {
        uint32_t v = 0;
        for (int i = 0; i < n; ++i, ++at_) v |= static_cast<uint32_t>(b_[at_ >> 3] >> (at_ & 7) & 1u) << i;
        return v;
    }

private:
    const uint8_t* b_;
    int at_ = 0;
};

// Clamped while still a double, because converting an out-of-range value to an integer is
// undefined. x = 1 gives (1 + 2048) * 512 = 1049088.
uint32_t positionCode(float v, float lo, int bits) {
    if (!std::isfinite(v)) v = 0;
    const double c = std::round((static_cast<double>(v) - lo) / kPositionStep);
    return static_cast<uint32_t>(std::clamp(c, 0.0, static_cast<double>((1u << bits) - 1)));
}

uint32_t velocityCode(float v) {
    if (!std::isfinite(v)) v = 0;
    const double c = std::round(static_cast<double>(v) / kVelocityStep);
    // The offset makes the code unsigned: -1.5 m/s is -150 steps, stored as 16233, and 0 is stored
    // as 16383.
    return static_cast<uint32_t>(std::clamp(c, -double{kVelocityHalf}, double{kVelocityHalf}) + kVelocityHalf);
}

// Spreads +-1/sqrt(2) over the codes: 0 becomes 2047, and 0.5 becomes 1447 + 2047 = 3494, which
// component turns back into about 0.4999.
uint32_t componentCode(float c) {
    const float k = std::round(c / kMaxSmall * kComponentHalf);
    return static_cast<uint32_t>(std::clamp(k, -float{kComponentHalf}, float{kComponentHalf}) + kComponentHalf);
}

float component(uint32_t code) { return (static_cast<float>(code) - kComponentHalf) / kComponentHalf * kMaxSmall; }

// Raw codes, not yet checked. c holds the kept components in x, y, z, w order with the one at
// index left out.
struct Fields {
    uint32_t x, y, z, index, c[3], v[3];
};

Fields read(const uint8_t* bytes) {
    ReadBits r(bytes);
    Fields f{};
    f.x = r.get(kXBits);
    f.y = r.get(kYBits);
    f.z = r.get(kZBits);
    f.index = r.get(kIndexBits);
    for (uint32_t& c : f.c) c = r.get(kComponentBits);
    for (uint32_t& v : f.v) v = r.get(kVelocityBits);
    return f;
}

} // namespace

PackedBodyState packBodyState(const BodyState& s) {
    PackedBodyState out;
    Bits w(out.bytes.data());
    w.put(positionCode(s.position.x, kBoxMin.x, kXBits), kXBits);
    w.put(positionCode(s.position.y, kBoxMin.y, kYBits), kYBits);
    w.put(positionCode(s.position.z, kBoxMin.z, kZBits), kZBits);

    float q[4] = {s.rotation.x, s.rotation.y, s.rotation.z, s.rotation.w};
    const float n2 = q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3];
    // Too short to divide by, or not finite: the identity goes out instead.
    if (!std::isfinite(n2) || n2 < 1e-12f) {
        q[0] = q[1] = q[2] = 0;
        q[3] = 1;
    } else {
        const float n = std::sqrt(n2);
        for (float& c : q) c /= n;
    }
    // The largest is dropped because the others then fit within +-1/sqrt(2), and because
    // rebuilding a large component from the rest loses the least precision. On a tie the first
    // wins.
    int big = 0;
    for (int i = 1; i < 4; ++i)
        if (std::fabs(q[i]) > std::fabs(q[big])) big = i;
    // q and -q are one rotation: the dropped component is made positive.
    const float sign = q[big] < 0 ? -1.0f : 1.0f;
    w.put(static_cast<uint32_t>(big), kIndexBits);
    for (int i = 0; i < 4; ++i)
        if (i != big) w.put(componentCode(q[i] * sign), kComponentBits);

    w.put(velocityCode(s.velocity.x), kVelocityBits);
    w.put(velocityCode(s.velocity.y), kVelocityBits);
    w.put(velocityCode(s.velocity.z), kVelocityBits);
    return out;
}

// Positions need no check, as each of their codes lies in the box. why may be null.
bool checkPackedBodyState(const uint8_t* bytes, std::string* why) {
    auto no = [&](const char* what) {
        if (why) *why = what;
        return false;
    };
    const Fields f = read(bytes);
    // Three codes of 4094 show what the sum catches: each square is 0.5, so 1 - 1.5 = -0.5 is left
    // for the dropped one, far below 0.5, and the bytes are refused.
    float sum = 0, largest = 0;
    for (uint32_t c : f.c) {
        if (c > 2 * kComponentHalf) return no("body state rotation component out of range");
        const float x = component(c);
        sum += x * x;
        largest = std::max(largest, x * x);
    }
    // The dropped component is the largest: its square, 1 - sum, is at least each other's.
    if (1.0f - sum < largest - kSquareSlack) return no("body state rotation not of unit length");
    for (uint32_t v : f.v)
        if (v > 2 * kVelocityHalf) return no("body state velocity out of range");
    return true;
}

BodyState unpackBodyState(const PackedBodyState& p) {
    const Fields f = read(p.bytes.data());
    BodyState s;
    s.position = {kBoxMin.x + static_cast<float>(f.x) * kPositionStep, kBoxMin.y + static_cast<float>(f.y) * kPositionStep,
                  kBoxMin.z + static_cast<float>(f.z) * kPositionStep};
    float q[4];
    float sum = 0;
    for (int i = 0, k = 0; i < 4; ++i) {
        if (i == static_cast<int>(f.index)) continue;
        // Bounded here too, so that even a code of 4095 gives a component in range.
        q[i] = component(std::min(f.c[k++], static_cast<uint32_t>(2 * kComponentHalf)));
        sum += q[i] * q[i];
    }
    // Rounding can take the sum slightly past 1, and the root of a negative number would be NaN.
    // The positive root is right because packing flipped the signs to make it so.
    q[f.index] = std::sqrt(std::max(0.0f, 1.0f - sum));
    // Scales away what rounding or that bound left over, so the result has unit length.
    const float n = std::sqrt(sum + q[f.index] * q[f.index]);
    s.rotation = {q[0] / n, q[1] / n, q[2] / n, q[3] / n};
    auto vel = [](uint32_t c) {
        return (static_cast<float>(std::min(c, static_cast<uint32_t>(2 * kVelocityHalf))) - kVelocityHalf) * kVelocityStep;
    };
    s.velocity = {vel(f.v[0]), vel(f.v[1]), vel(f.v[2])};
    return s;
}

} // namespace vel
