// A typed value as it travels between players: remote procedure call arguments, stream items,
// room and player properties. The type survives the wire, so a reader can tell a wrong type
// (an integer never silently turns into a float).
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <variant>
#include <vector>

#include "platform/core/math.h"
#include "platform/net/body_state.h"

namespace vel {

// A body state is a moving body's position, rotation and velocity packed (body_state.h).
enum class NetType : uint8_t { Null, Bool, Int, Float, Double, String, Bytes, Vec3, Quat, Color, BodyState, List };

// Name of a type for messages ("int", "vec3", ...).
const char* netTypeName(NetType t);

class NetValue;
using NetList = std::vector<NetValue>;

// Raw bytes, kept apart from lists so that the two never mix up.
struct NetBytes {
    std::vector<uint8_t> data;
    bool operator==(const NetBytes&) const = default;
};

class NetValue {
public:
    NetValue() = default;  // Null: also "remove this key" in a property update
    NetValue(bool v) : v_(v) {}
    NetValue(int32_t v) : v_(v) {}
    NetValue(float v) : v_(v) {}
    NetValue(double v) : v_(v) {}
    NetValue(std::string v) : v_(std::move(v)) {}
    NetValue(const char* v) : v_(std::string(v)) {}
    NetValue(std::string_view v) : v_(std::string(v)) {}
    NetValue(NetBytes v) : v_(std::move(v)) {}
    NetValue(Vec3 v) : v_(v) {}
    NetValue(Quat v) : v_(v) {}
    NetValue(Color v) : v_(v) {}
    NetValue(PackedBodyState v) : v_(v) {}
    NetValue(NetList v) : v_(std::move(v)) {}

    NetType type() const { return static_cast<NetType>(v_.index()); }
    bool isNull() const { return v_.index() == 0; }

    // Exact type test and access: T is one of bool, int32_t, float, double, std::string,
    // NetBytes, Vec3, Quat, Color, PackedBodyState, NetList.
    template <class T>
    bool is() const { return std::holds_alternative<T>(v_); }
    template <class T>
    const T* getIf() const { return std::get_if<T>(&v_); }
    // Copies the value into out when it has exactly type T; leaves out alone otherwise.
    template <class T>
    bool get(T& out) const {
        if (const T* p = getIf<T>()) { out = *p; return true; }
        return false;
    }
    // The NetType that C++ type T travels as.
    template <class T>
    static constexpr NetType typeOf();

    // Short readable form for logs ("int 5", "vec3 (1, 2, 3)").
    std::string describe() const;

    bool operator==(const NetValue& o) const { return v_ == o.v_; }

private:
    std::variant<std::monostate, bool, int32_t, float, double, std::string, NetBytes, Vec3, Quat, Color,
                 PackedBodyState, NetList> v_;
};

template <class T>
constexpr NetType NetValue::typeOf() {
    if constexpr (std::is_same_v<T, bool>) return NetType::Bool;
    else if constexpr (std::is_same_v<T, int32_t>) return NetType::Int;
    else if constexpr (std::is_same_v<T, float>) return NetType::Float;
    else if constexpr (std::is_same_v<T, double>) return NetType::Double;
    else if constexpr (std::is_same_v<T, std::string>) return NetType::String;
    else if constexpr (std::is_same_v<T, NetBytes>) return NetType::Bytes;
    else if constexpr (std::is_same_v<T, Vec3>) return NetType::Vec3;
    else if constexpr (std::is_same_v<T, Quat>) return NetType::Quat;
    else if constexpr (std::is_same_v<T, Color>) return NetType::Color;
    else if constexpr (std::is_same_v<T, PackedBodyState>) return NetType::BodyState;
    else if constexpr (std::is_same_v<T, NetList>) return NetType::List;
    else static_assert(sizeof(T) == 0, "not a network value type");
}

// Room and player properties: key -> value. In an update a Null value removes the key.
using NetProperties = std::map<std::string, NetValue>;

} // namespace vel
