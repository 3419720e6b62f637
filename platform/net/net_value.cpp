/*
 * Gives readable text for network values: netTypeName names a bare type tag, and
 * NetValue::describe adds the value it holds. Both switch over NetType, whose order has to match
 * the alternatives of the variant in NetValue, because type() is just the variant's index cast to
 * the enum.
 */
#include "platform/net/net_value.h"

#include <cstdio>

namespace vel {

const char* netTypeName(NetType t) {
    switch (t) {
    case NetType::Null: return "null";
    case NetType::Bool: return "bool";
    case NetType::Int: return "int";
    case NetType::Float: return "float";
    case NetType::Double: return "double";
    case NetType::String: return "string";
    case NetType::Bytes: return "bytes";
    case NetType::Vec3: return "vec3";
    case NetType::Quat: return "quat";
    case NetType::Color: return "color";
    case NetType::BodyState: return "body state";
    case NetType::List: return "list";
    }
    // Covers a number outside the enum.
    return "?";
}

// Each case dereferences getIf without a null test, which holds because type() has already named
// the active alternative. Strings come out whole and unescaped, while bytes and lists show just
// their size, so a list of three gives "list[3]".
std::string NetValue::describe() const {
    char buf[160];
    switch (type()) {
    case NetType::Null: return "null";
    case NetType::Bool: return *getIf<bool>() ? "bool true" : "bool false";
    case NetType::Int: return "int " + std::to_string(*getIf<int32_t>());
    case NetType::Float: std::snprintf(buf, sizeof buf, "float %g", *getIf<float>()); return buf;
    case NetType::Double: std::snprintf(buf, sizeof buf, "double %g", *getIf<double>()); return buf;
    case NetType::String: return "string \"" + *getIf<std::string>() + "\"";
    case NetType::Bytes: return "bytes[" + std::to_string(getIf<NetBytes>()->data.size()) + "]";
    case NetType::Vec3: {
        Vec3 v = *getIf<Vec3>();
        std::snprintf(buf, sizeof buf, "vec3 (%g, %g, %g)", v.x, v.y, v.z);
        return buf;
    }
    case NetType::Quat: {
        Quat q = *getIf<Quat>();
        std::snprintf(buf, sizeof buf, "quat (%g, %g, %g, %g)", q.x, q.y, q.z, q.w);
        return buf;
    }
    case NetType::Color: {
        Color c = *getIf<Color>();
        std::snprintf(buf, sizeof buf, "color (%g, %g, %g, %g)", c.r, c.g, c.b, c.a);
        return buf;
    }
    case NetType::BodyState: {
        // The packed form has no readable fields, so it is unpacked first; only the position is
        // printed.
        const BodyState b = unpackBodyState(*getIf<PackedBodyState>());
        std::snprintf(buf, sizeof buf, "body state at (%g, %g, %g)", b.position.x, b.position.y, b.position.z);
        return buf;
    }
    case NetType::List: return "list[" + std::to_string(getIf<NetList>()->size()) + "]";
    }
    return "?";
}

} // namespace vel
