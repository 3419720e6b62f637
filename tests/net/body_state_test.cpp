// A body's state in 18 bytes: what comes back is within the promised error of what went, out
// of range values are bounded, and the checker refuses every field no packing makes.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

#include "platform/net/body_state.h"

using namespace vel;

namespace {

// Every sample also goes through the checker, so both tests that use this show that it accepts
// whatever the packer makes, bounded and replaced values included.
BodyState roundTrip(const BodyState& s) {
    PackedBodyState p = packBodyState(s);
    std::string why;
    EXPECT_TRUE(checkPackedBodyState(p.bytes.data(), &why)) << why;
    return unpackBodyState(p);
}

// The largest difference on one axis, not a distance, because the promised error holds for each
// axis by itself.
float maxAxisError(Vec3 a, Vec3 b) {
    return std::max({std::fabs(a.x - b.x), std::fabs(a.y - b.y), std::fabs(a.z - b.z)});
}

// Degrees between two rotations, in double: the float helper rounds tiny angles to zero.
double degreesBetween(Quat a, Quat b) {
    // The dot product is the cosine of half the angle. A quaternion and its negative are the same
    // rotation, so the sign is dropped: identity against (0, 0, 0, -1) gives 1, which is 0
    // degrees.
    const double d = std::fabs(static_cast<double>(a.x) * b.x + static_cast<double>(a.y) * b.y +
                               static_cast<double>(a.z) * b.z + static_cast<double>(a.w) * b.w);
    // Rounding can lift the dot just above 1, where acos gives NaN; the cap prevents that.
    return 2.0 * std::acos(std::min(1.0, d)) * 180.0 / M_PI;
}

// Four normal samples scaled to unit length favour no direction, so the rotations are spread
// evenly.
Quat randomRotation(std::mt19937& rng) {
    std::normal_distribution<float> n;
    Quat q{n(rng), n(rng), n(rng), n(rng)};
    return q.normalized();
}

} // namespace

TEST(BodyState, ComesBackWithinAMillimetreATenthOfADegreeAndACentimetreASecond) {
    // The fixed seed brings a failing sample back on the next run.
    std::mt19937 rng(7);
    // This range also draws z in the loop, so it has to lie within the box on both axes. The
    // margin keeps samples off the upper edge, which comes back one step lower.
    std::uniform_real_distribution<float> x(body_state::kBoxMin.x, body_state::kBoxMax.x - 0.01f);
    std::uniform_real_distribution<float> y(body_state::kBoxMin.y, body_state::kBoxMax.y - 0.01f);
    std::uniform_real_distribution<float> v(-body_state::kMaxVelocity, body_state::kMaxVelocity);
    // Chosen edge cases: both signs of identity, a half turn, four equal components, and pairs
    // tied for largest, one with a negative member.
    std::vector<Quat> rotations = {Quat::identity(), Quat{0, 0, 0, -1}, Quat::euler(0, 180, 0),
                                   Quat{0.5f, 0.5f, 0.5f, 0.5f}, Quat{0.70710678f, 0.70710678f, 0, 0},
                                   Quat{-0.70710678f, 0, 0, 0.70710678f}, Quat::euler(90, 45, 30)};
    for (int i = 0; i < 50000; ++i) rotations.push_back(randomRotation(rng));
    float worstPosition = 0, worstVelocity = 0;
    double worstDegrees = 0;
    for (const Quat& q : rotations) {
        const BodyState s{{x(rng), y(rng), x(rng)}, q, {v(rng), v(rng), v(rng)}};
        const BodyState back = roundTrip(s);
        worstPosition = std::max(worstPosition, maxAxisError(s.position, back.position));
        worstVelocity = std::max(worstVelocity, maxAxisError(s.velocity, back.velocity));
        worstDegrees = std::max(worstDegrees, degreesBetween(s.rotation, back.rotation));
        const Quat r = back.rotation;
        // degreesBetween caps its dot at 1 and would hide a quaternion that is too long, so the
        // length is checked here.
        EXPECT_NEAR(r.x * r.x + r.y * r.y + r.z * r.z + r.w * r.w, 1.0f, 1e-5f);
    }
    EXPECT_LE(worstPosition, 0.001f);
    // Half of a 0.01 step, plus a little for float rounding.
    EXPECT_LE(worstVelocity, 0.005f + 1e-4f);
    EXPECT_LE(worstDegrees, 0.1);
    // At rest and upright travels exactly: a parked car's copy does not creep.
    const BodyState parked = roundTrip({{12.5f, 0.25f, -3}, Quat::identity(), {}});
    // Exact equality works because component codes run 0 to 4094, an odd count, so the middle one,
    // 2047, is exactly zero.
    EXPECT_EQ(parked.rotation, Quat::identity());
    EXPECT_EQ(parked.velocity, Vec3{});
    EXPECT_EQ(parked.position, (Vec3{12.5f, 0.25f, -3}));
}

TEST(BodyState, ValuesOutOfRangeAreBoundedAndNothingUnreadableTravels) {
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    // Finite values stop at the nearest end of the range, while NaN and infinity become 0 on their
    // own axis only: the 1 beside them survives. A rotation with a NaN or of zero length becomes
    // identity.
    const struct {
        const char* what;
        BodyState in;
        Vec3 position, velocity;
        Quat rotation;
    } cases[] = {
        {"beyond the box", {{5000, -3000, -1e9f}, Quat::identity(), {}}, {2048 - body_state::kPositionStep, -256, -4096}, {}, Quat::identity()},
        {"faster than the range", {{}, Quat::identity(), {400, -1e30f, 2}}, {}, {163.83f, -163.83f, 2}, Quat::identity()},
        {"not numbers", {{nan, inf, 1}, Quat{nan, 0, 0, 1}, {nan, -inf, 0}}, {0, 0, 1}, {}, Quat::identity()},
        {"a zero rotation", {{}, Quat{0, 0, 0, 0}, {}}, {}, {}, Quat::identity()},
        {"a rotation not of unit length", {{}, Quat{0, 0, 0, 3}, {}}, {}, {}, Quat::identity()},
    };
    for (const auto& c : cases) {
        const BodyState back = roundTrip(c.in);
        EXPECT_LE(maxAxisError(back.position, c.position), 0.001f) << c.what;
        EXPECT_LE(maxAxisError(back.velocity, c.velocity), 0.006f) << c.what;
        EXPECT_LE(degreesBetween(back.rotation, c.rotation), 0.1) << c.what;
    }
}

TEST(BodyState, TheCheckerRefusesFieldsNoPackingMakes) {
    const PackedBodyState good = packBodyState({{1, 2, 3}, Quat::euler(10, 20, 30), {4, 5, 6}});
    // Writes the value lowest bit first: bit 61 is bit 5 of byte 7. The packet is taken by value,
    // so calls can be nested and the good one stays unchanged.
    auto set = [](PackedBodyState p, int firstBit, int bits, uint32_t value) {
        for (int i = 0; i < bits; ++i) {
            const int at = firstBit + i;
            uint8_t& b = p.bytes[static_cast<size_t>(at >> 3)];
            b = static_cast<uint8_t>((b & ~(1u << (at & 7))) | ((value >> i & 1u) << (at & 7)));
        }
        return p;
    };
    auto with = [&](int firstBit, int bits, uint32_t value) { return set(good, firstBit, bits, value); };
    // Bits: position 21 + 18 + 22, the dropped component's index 2, three components of 12,
    // three velocities of 15.
    constexpr int kRotation = 61, kComponents = 63, kVelocities = 99;
    // Code 3784 is (3784 - 2047) / 2047 * 0.707 = 0.6. Two of them square to 0.72, leaving at most
    // 0.28, whose root is 0.53.
    const struct {
        const char* what;
        PackedBodyState bytes;
        const char* why;
    } cases[] = {
        {"a component past its last code", with(kComponents + 12, 12, 4095), "body state rotation component out of range"},
        {"a velocity past its last code", with(kVelocities + 30, 15, 32767), "body state velocity out of range"},
        // Three at +0.707: their squares alone sum past 1.
        {"components too long for a unit quaternion",
         set(set(with(kComponents, 12, 4094), kComponents + 12, 12, 4094), kComponents + 24, 12, 4094),
         "body state rotation not of unit length"},
        // Two at 0.6 leave the dropped one 0.53: it was not the largest.
        {"a dropped component smaller than the others", set(with(kComponents, 12, 3784), kComponents + 12, 12, 3784),
         "body state rotation not of unit length"},
    };
    std::string why;
    EXPECT_TRUE(checkPackedBodyState(good.bytes.data(), &why)) << why;
    // Two bits name four components, so no index value is invalid.
    EXPECT_TRUE(checkPackedBodyState(with(kRotation, 2, 3).bytes.data(), &why)) << "any component may be the dropped one";
    for (const auto& c : cases) {
        // Cleared so that a reason left by the previous case cannot match.
        why.clear();
        EXPECT_FALSE(checkPackedBodyState(c.bytes.bytes.data(), &why)) << c.what;
        EXPECT_EQ(why, c.why) << c.what;
    }
}
