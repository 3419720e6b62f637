// A moving body's state as a stream carries it: position, rotation and velocity in 18 bytes
// (as three math values they take 40). Positions are kept to 1/512 m inside a box about the
// world's origin that every map lies in (at most 1 mm off), rotations as the three smallest
// components of their unit quaternion (12 bits each, under 0.1 degrees off), velocities to
// 1 cm/s. The room server relays the bytes as they came; its decoder checks every field.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "platform/core/math.h"

namespace vel {

struct BodyState {
    Vec3 position;
    Quat rotation;
    Vec3 velocity;
};

// The packed form, as it travels: made by packBodyState, or checked by the decoder.
struct PackedBodyState {
    static constexpr size_t kBytes = 18;
    std::array<uint8_t, kBytes> bytes{};
    bool operator==(const PackedBodyState&) const = default;
};

namespace body_state {
inline constexpr float kPositionStep = 1.0f / 512;  // m
// m: positions are kept inside the box (the test track's straight runs 2.4 km along z).
inline constexpr Vec3 kBoxMin{-2048, -256, -4096};
inline constexpr Vec3 kBoxMax{2048, 256, 4096};
inline constexpr float kVelocityStep = 0.01f;        // m/s
inline constexpr float kMaxVelocity = 163.83f;       // m/s along each axis
} // namespace body_state

// A position outside the box goes to its nearest point inside, a velocity beyond the range to
// its bound, and anything not finite to zero; a rotation that is zero or not finite travels as
// none (identity).
PackedBodyState packBodyState(const BodyState& s);
// False, and why, for bytes that no packing makes: a code beyond its range, or
// rotation components that are not the three smallest of a unit quaternion.
bool checkPackedBodyState(const uint8_t* bytes, std::string* why = nullptr);
// The state a checked packed one holds; its rotation is of unit length.
BodyState unpackBodyState(const PackedBodyState& p);

} // namespace vel
