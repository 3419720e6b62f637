#include "platform/net/protocol.h"

#include <msgpack.hpp>

#include <endian.h>

#include <cmath>
#include <cstring>
#include <initializer_list>
#include <stdexcept>

namespace vel::wire {
namespace {

// The library packs integral floating-point values as integers; the wire keeps types, so
// floats and doubles are written in their own formats here.
class Packer : public msgpack::packer<msgpack::sbuffer> {
public:
    explicit Packer(msgpack::sbuffer& b) : msgpack::packer<msgpack::sbuffer>(b), buf_(b) {}
    void pack_f32(float f) {
        uint32_t u;
        std::memcpy(&u, &f, 4);
        u = htobe32(u);
        char out[5];
        out[0] = static_cast<char>(0xca);
        std::memcpy(out + 1, &u, 4);
        buf_.write(out, 5);
    }
    void pack_f64(double d) {
        uint64_t u;
        std::memcpy(&u, &d, 8);
        u = htobe64(u);
        char out[9];
        out[0] = static_cast<char>(0xcb);
        std::memcpy(out + 1, &u, 8);
        buf_.write(out, 9);
    }

private:
    msgpack::sbuffer& buf_;
};

// Extension type numbers of the fixed-size math values.
constexpr int8_t kExtVec3 = 1;
constexpr int8_t kExtQuat = 2;
constexpr int8_t kExtColor = 3;
constexpr size_t kUnpackDepth = 12;  // packet, message, entry lists, maps and nested value lists

// A fixed-size math value as one extension: its floats little-endian (every target of ours is
// little-endian, so a copy does).
void packFloats(Packer& p, int8_t ext, std::initializer_list<float> v) {
    char buf[4 * sizeof(float)];
    std::memcpy(buf, v.begin(), sizeof(float) * v.size());
    const auto n = static_cast<uint32_t>(sizeof(float) * v.size());
    p.pack_ext(n, ext);
    p.pack_ext_body(buf, n);
}

void packValue(Packer& p, const NetValue& v) {
    switch (v.type()) {
    case NetType::Null: p.pack_nil(); break;
    case NetType::Bool: *v.getIf<bool>() ? p.pack_true() : p.pack_false(); break;
    case NetType::Int: p.pack_int32(*v.getIf<int32_t>()); break;
    case NetType::Float: p.pack_f32(*v.getIf<float>()); break;
    case NetType::Double: p.pack_f64(*v.getIf<double>()); break;
    case NetType::String: {
        const std::string& s = *v.getIf<std::string>();
        p.pack_str(static_cast<uint32_t>(s.size()));
        p.pack_str_body(s.data(), static_cast<uint32_t>(s.size()));
        break;
    }
    case NetType::Bytes: {
        const auto& b = v.getIf<NetBytes>()->data;
        p.pack_bin(static_cast<uint32_t>(b.size()));
        p.pack_bin_body(reinterpret_cast<const char*>(b.data()), static_cast<uint32_t>(b.size()));
        break;
    }
    case NetType::Vec3: {
        Vec3 x = *v.getIf<Vec3>();
        packFloats(p, kExtVec3, {x.x, x.y, x.z});
        break;
    }
    case NetType::Quat: {
        Quat q = *v.getIf<Quat>();
        packFloats(p, kExtQuat, {q.x, q.y, q.z, q.w});
        break;
    }
    case NetType::Color: {
        Color c = *v.getIf<Color>();
        packFloats(p, kExtColor, {c.r, c.g, c.b, c.a});
        break;
    }
    case NetType::List: {
        const NetList& l = *v.getIf<NetList>();
        p.pack_array(static_cast<uint32_t>(l.size()));
        for (const auto& e : l) packValue(p, e);
        break;
    }
    }
}

void packStr(Packer& p, const std::string& s) {
    p.pack_str(static_cast<uint32_t>(s.size()));
    p.pack_str_body(s.data(), static_cast<uint32_t>(s.size()));
}
void packList(Packer& p, const NetList& l) {
    p.pack_array(static_cast<uint32_t>(l.size()));
    for (const auto& e : l) packValue(p, e);
}
void packProps(Packer& p, const NetProperties& m) {
    p.pack_map(static_cast<uint32_t>(m.size()));
    for (const auto& [k, v] : m) {
        packStr(p, k);
        packValue(p, v);
    }
}
void packVec3(Packer& p, Vec3 v) { packValue(p, NetValue(v)); }
void packQuat(Packer& p, Quat q) { packValue(p, NetValue(q)); }
void packPlayer(Packer& p, const PlayerEntry& e) {
    p.pack_array(3);
    p.pack_int32(e.actor);
    packStr(p, e.nickname);
    packProps(p, e.properties);
}
void packInstantiateBody(Packer& p, const Instantiate& m) {
    p.pack_int32(m.viewId);
    p.pack_int32(m.viewCount);
    packStr(p, m.templateName);
    packVec3(p, m.position);
    packQuat(p, m.rotation);
    p.pack_int32(m.group);
    packList(p, m.data);
}
void packEntry(Packer& p, const InstantiatedEntry& e) {
    p.pack_array(8);
    p.pack_int32(e.ownerActor);
    packInstantiateBody(p, e.object);
}
void packBool(Packer& p, bool b) { b ? p.pack_true() : p.pack_false(); }

// Each message: an array whose first item is its MsgType.
struct Encoder {
    Packer& p;
    void head(MsgType t, uint32_t fields) {
        p.pack_array(fields + 1);
        p.pack_uint8(static_cast<uint8_t>(t));
    }
    void operator()(const Hello& m) { head(MsgType::Hello, 3); p.pack_int32(m.protocolVersion); packStr(p, m.appId); packStr(p, m.nickname); }
    void operator()(const Ping& m) { head(MsgType::Ping, 1); p.pack_f64(m.clientTime); }
    void operator()(const SetNickname& m) { head(MsgType::SetNickname, 1); packStr(p, m.nickname); }
    void operator()(const JoinLobby&) { head(MsgType::JoinLobby, 0); }
    void operator()(const CreateRoom& m) { head(MsgType::CreateRoom, 4); packStr(p, m.name); p.pack_int32(m.maxPlayers); packBool(p, m.inLobby); packBool(p, m.isOpen); }
    void operator()(const JoinRoom& m) { head(MsgType::JoinRoom, 1); packStr(p, m.name); }
    void operator()(const JoinOrCreateRoom& m) { head(MsgType::JoinOrCreateRoom, 4); packStr(p, m.name); p.pack_int32(m.maxPlayers); packBool(p, m.inLobby); packBool(p, m.isOpen); }
    void operator()(const LeaveRoom& m) { head(MsgType::LeaveRoom, 1); packBool(p, m.becomeInactive); }
    void operator()(const SetRoomProperties& m) { head(MsgType::SetRoomProperties, 1); packProps(p, m.changed); }
    void operator()(const SetPlayerProperties& m) { head(MsgType::SetPlayerProperties, 2); p.pack_int32(m.actor); packProps(p, m.changed); }
    void operator()(const SetMaxPlayers& m) { head(MsgType::SetMaxPlayers, 1); p.pack_int32(m.maxPlayers); }
    void operator()(const SendRpc& m) {
        head(MsgType::SendRpc, 6);
        p.pack_int32(m.viewId); packStr(p, m.name); p.pack_uint8(m.target); p.pack_int32(m.targetActor);
        p.pack_f64(m.sentTime); packList(p, m.args);
    }
    void operator()(const SendStream& m) { head(MsgType::SendStream, 3); p.pack_int32(m.viewId); p.pack_f64(m.sentTime); packList(p, m.items); }
    void operator()(const Instantiate& m) { head(MsgType::Instantiate, 7); packInstantiateBody(p, m); }
    void operator()(const Destroy& m) { head(MsgType::Destroy, 1); p.pack_int32(m.viewId); }
    void operator()(const Welcome& m) { head(MsgType::Welcome, 1); p.pack_f64(m.serverTime); }
    void operator()(const Refused& m) { head(MsgType::Refused, 2); p.pack_uint8(m.cause); packStr(p, m.message); }
    void operator()(const Pong& m) { head(MsgType::Pong, 2); p.pack_f64(m.clientTime); p.pack_f64(m.serverTime); }
    void operator()(const JoinedLobby&) { head(MsgType::JoinedLobby, 0); }
    void operator()(const RoomList& m) {
        head(MsgType::RoomList, 1);
        p.pack_array(static_cast<uint32_t>(m.rooms.size()));
        for (const auto& r : m.rooms) {
            p.pack_array(4); packStr(p, r.name); p.pack_int32(r.playerCount); p.pack_int32(r.maxPlayers); packBool(p, r.isOpen);
        }
    }
    void operator()(const LobbyStats& m) {
        head(MsgType::LobbyStats, 1);
        p.pack_array(static_cast<uint32_t>(m.lobbies.size()));
        for (const auto& l : m.lobbies) {
            p.pack_array(3); packStr(p, l.name); p.pack_int32(l.playerCount); p.pack_int32(l.roomCount);
        }
    }
    void operator()(const JoinedRoom& m) {
        head(MsgType::JoinedRoom, 9);
        packBool(p, m.created); packStr(p, m.name); p.pack_int32(m.maxPlayers); packBool(p, m.isOpen);
        p.pack_int32(m.localActor); p.pack_int32(m.masterActor); packProps(p, m.roomProperties);
        p.pack_array(static_cast<uint32_t>(m.players.size()));
        for (const auto& e : m.players) packPlayer(p, e);
        p.pack_array(static_cast<uint32_t>(m.objects.size()));
        for (const auto& e : m.objects) packEntry(p, e);
    }
    void operator()(const OperationFailed& m) { head(MsgType::OperationFailed, 3); p.pack_uint8(m.operation); p.pack_int16(m.code); packStr(p, m.message); }
    void operator()(const LeftRoom&) { head(MsgType::LeftRoom, 0); }
    void operator()(const PlayerJoined& m) { head(MsgType::PlayerJoined, 1); packPlayer(p, m.player); }
    void operator()(const PlayerLeft& m) { head(MsgType::PlayerLeft, 1); p.pack_int32(m.actor); }
    void operator()(const MasterChanged& m) { head(MsgType::MasterChanged, 1); p.pack_int32(m.actor); }
    void operator()(const RoomPropertiesChanged& m) { head(MsgType::RoomPropertiesChanged, 2); p.pack_int32(m.byActor); packProps(p, m.changed); }
    void operator()(const PlayerPropertiesChanged& m) { head(MsgType::PlayerPropertiesChanged, 2); p.pack_int32(m.actor); packProps(p, m.changed); }
    void operator()(const MaxPlayersChanged& m) { head(MsgType::MaxPlayersChanged, 1); p.pack_int32(m.maxPlayers); }
    void operator()(const RpcReceived& m) {
        head(MsgType::RpcReceived, 5);
        p.pack_int32(m.sender); p.pack_int32(m.viewId); packStr(p, m.name); p.pack_f64(m.sentTime); packList(p, m.args);
    }
    void operator()(const StreamReceived& m) {
        head(MsgType::StreamReceived, 4);
        p.pack_int32(m.sender); p.pack_int32(m.viewId); p.pack_f64(m.sentTime); packList(p, m.items);
    }
    void operator()(const Instantiated& m) { head(MsgType::Instantiated, 1); packEntry(p, m.entry); }
    void operator()(const Destroyed& m) { head(MsgType::Destroyed, 1); p.pack_int32(m.viewId); }
    void operator()(const NicknameChanged& m) { head(MsgType::NicknameChanged, 2); p.pack_int32(m.actor); packStr(p, m.nickname); }
};

// ---------------------------------------------------------------- decoding

struct DecodeError : std::runtime_error {
    using std::runtime_error::runtime_error;
};
[[noreturn]] void fail(const std::string& why) { throw DecodeError(why); }

float getFloat(const char* p) {
    float f;
    std::memcpy(&f, p, sizeof f);
    return f;
}

NetValue readValue(const msgpack::object& o, size_t depth) {
    using T = msgpack::type::object_type;
    switch (o.type) {
    case T::NIL: return NetValue();
    case T::BOOLEAN: return NetValue(o.via.boolean);
    case T::POSITIVE_INTEGER:
        if (o.via.u64 > static_cast<uint64_t>(INT32_MAX)) fail("integer out of 32-bit range");
        return NetValue(static_cast<int32_t>(o.via.u64));
    case T::NEGATIVE_INTEGER:
        if (o.via.i64 < static_cast<int64_t>(INT32_MIN)) fail("integer out of 32-bit range");
        return NetValue(static_cast<int32_t>(o.via.i64));
    case T::FLOAT32: return NetValue(static_cast<float>(o.via.f64));
    case T::FLOAT64: return NetValue(o.via.f64);
    case T::STR:
        if (o.via.str.size > kMaxTextBytes) fail("string value too long");
        return NetValue(std::string(o.via.str.ptr, o.via.str.size));
    case T::BIN: {
        if (o.via.bin.size > kMaxBytesValue) fail("bytes value too long");
        NetBytes b;
        b.data.assign(reinterpret_cast<const uint8_t*>(o.via.bin.ptr),
                      reinterpret_cast<const uint8_t*>(o.via.bin.ptr) + o.via.bin.size);
        return NetValue(std::move(b));
    }
    case T::EXT: {
        const char* d = o.via.ext.data();
        uint32_t n = o.via.ext.size;
        switch (o.via.ext.type()) {
        case kExtVec3:
            if (n != 12) fail("vec3 of wrong size");
            return NetValue(Vec3{getFloat(d), getFloat(d + 4), getFloat(d + 8)});
        case kExtQuat:
            if (n != 16) fail("quat of wrong size");
            return NetValue(Quat{getFloat(d), getFloat(d + 4), getFloat(d + 8), getFloat(d + 12)});
        case kExtColor:
            if (n != 16) fail("color of wrong size");
            return NetValue(Color{getFloat(d), getFloat(d + 4), getFloat(d + 8), getFloat(d + 12)});
        default: fail("unknown extension type");
        }
    }
    case T::ARRAY: {
        if (depth >= kMaxListDepth) fail("lists nested too deep");
        if (o.via.array.size > kMaxListItems) fail("list too long");
        NetList l;
        l.reserve(o.via.array.size);
        for (uint32_t i = 0; i < o.via.array.size; ++i) l.push_back(readValue(o.via.array.ptr[i], depth + 1));
        return NetValue(std::move(l));
    }
    default: fail("value of unsupported type");
    }
}

// Walks the fields of one message array.
class Fields {
public:
    Fields(const msgpack::object* items, uint32_t n) : items_(items), n_(n) {}
    const msgpack::object& next() {
        if (i_ >= n_) fail("message has too few fields");
        return items_[i_++];
    }
    void end() const {
        if (i_ != n_) fail("message has too many fields");
    }
    int64_t integer(int64_t lo, int64_t hi) {
        const auto& o = next();
        int64_t v;
        if (o.type == msgpack::type::POSITIVE_INTEGER) {
            if (o.via.u64 > static_cast<uint64_t>(INT64_MAX)) fail("integer out of range");
            v = static_cast<int64_t>(o.via.u64);
        } else if (o.type == msgpack::type::NEGATIVE_INTEGER) {
            v = o.via.i64;
        } else {
            fail("expected an integer");
        }
        if (v < lo || v > hi) fail("integer out of range");
        return v;
    }
    int32_t i32() { return static_cast<int32_t>(integer(INT32_MIN, INT32_MAX)); }
    int16_t i16() { return static_cast<int16_t>(integer(INT16_MIN, INT16_MAX)); }
    uint8_t u8() { return static_cast<uint8_t>(integer(0, 255)); }
    bool boolean() {
        const auto& o = next();
        if (o.type != msgpack::type::BOOLEAN) fail("expected a boolean");
        return o.via.boolean;
    }
    double f64() {
        const auto& o = next();
        if (o.type != msgpack::type::FLOAT64 && o.type != msgpack::type::FLOAT32) fail("expected a number");
        if (!std::isfinite(o.via.f64)) fail("number not finite");
        return o.via.f64;
    }
    std::string str(size_t maxBytes) {
        const auto& o = next();
        if (o.type != msgpack::type::STR) fail("expected a string");
        if (o.via.str.size > maxBytes) fail("string too long");
        return std::string(o.via.str.ptr, o.via.str.size);
    }
    Vec3 vec3() {
        NetValue v = readValue(next(), 0);
        if (!v.is<Vec3>()) fail("expected a vec3");
        return *v.getIf<Vec3>();
    }
    Quat quat() {
        NetValue v = readValue(next(), 0);
        if (!v.is<Quat>()) fail("expected a quat");
        return *v.getIf<Quat>();
    }
    NetList list(size_t maxItems) {
        const auto& o = next();
        if (o.type != msgpack::type::ARRAY) fail("expected a list");
        if (o.via.array.size > maxItems) fail("list too long");
        NetList l;
        l.reserve(o.via.array.size);
        for (uint32_t i = 0; i < o.via.array.size; ++i) l.push_back(readValue(o.via.array.ptr[i], 1));
        return l;
    }
    NetProperties props(size_t maxKeys = kMaxPropertiesPerUpdate) {
        const auto& o = next();
        if (o.type != msgpack::type::MAP) fail("expected a property map");
        if (o.via.map.size > maxKeys) fail("too many properties");
        NetProperties m;
        for (uint32_t i = 0; i < o.via.map.size; ++i) {
            const auto& kv = o.via.map.ptr[i];
            if (kv.key.type != msgpack::type::STR) fail("property key is not a string");
            std::string key(kv.key.via.str.ptr, kv.key.via.str.size);
            if (!validName(key)) fail("bad property key");
            m[std::move(key)] = readValue(kv.val, 0);
        }
        return m;
    }
    Fields array(uint32_t minItems, uint32_t maxItems) {
        const auto& o = next();
        if (o.type != msgpack::type::ARRAY) fail("expected an array");
        if (o.via.array.size < minItems || o.via.array.size > maxItems) fail("array of wrong size");
        return Fields(o.via.array.ptr, o.via.array.size);
    }
    uint32_t size() const { return n_; }

private:
    const msgpack::object* items_;
    uint32_t n_;
    uint32_t i_ = 0;
};

std::string name(Fields& f) {
    std::string s = f.str(kMaxNameBytes);
    if (!validName(s)) fail("bad name");
    return s;
}

PlayerEntry readPlayer(Fields f) {
    PlayerEntry e;
    e.actor = f.i32();
    e.nickname = f.str(kMaxNameBytes);
    e.properties = f.props(kMaxPropertiesInSet);
    f.end();
    return e;
}

Instantiate readInstantiateBody(Fields& f) {
    Instantiate m;
    m.viewId = f.i32();
    m.viewCount = f.i32();
    if (m.viewCount < 1 || m.viewCount > kMaxViewsPerObject) fail("bad view count");
    m.templateName = name(f);
    m.position = f.vec3();
    m.rotation = f.quat();
    m.group = f.i32();
    m.data = f.list(kMaxListItems);
    return m;
}

InstantiatedEntry readEntry(Fields f) {
    InstantiatedEntry e;
    e.ownerActor = f.i32();
    e.object = readInstantiateBody(f);
    f.end();
    return e;
}

Message readMessage(const msgpack::object& o) {
    if (o.type != msgpack::type::ARRAY || o.via.array.size == 0) fail("message is not an array");
    Fields f(o.via.array.ptr, o.via.array.size);
    auto type = static_cast<MsgType>(f.u8());
    Message out;
    switch (type) {
    case MsgType::Hello: { Hello m; m.protocolVersion = f.i32(); m.appId = f.str(kMaxAppIdBytes); m.nickname = f.str(kMaxNameBytes); out = m; break; }
    case MsgType::Ping: { Ping m; m.clientTime = f.f64(); out = m; break; }
    case MsgType::SetNickname: { SetNickname m; m.nickname = f.str(kMaxNameBytes); out = m; break; }
    case MsgType::JoinLobby: out = JoinLobby{}; break;
    case MsgType::CreateRoom: { CreateRoom m; m.name = name(f); m.maxPlayers = f.i32(); m.inLobby = f.boolean(); m.isOpen = f.boolean(); out = m; break; }
    case MsgType::JoinRoom: { JoinRoom m; m.name = name(f); out = m; break; }
    case MsgType::JoinOrCreateRoom: { JoinOrCreateRoom m; m.name = name(f); m.maxPlayers = f.i32(); m.inLobby = f.boolean(); m.isOpen = f.boolean(); out = m; break; }
    case MsgType::LeaveRoom: { LeaveRoom m; m.becomeInactive = f.boolean(); out = m; break; }
    case MsgType::SetRoomProperties: { SetRoomProperties m; m.changed = f.props(); out = m; break; }
    case MsgType::SetPlayerProperties: { SetPlayerProperties m; m.actor = f.i32(); m.changed = f.props(); out = m; break; }
    case MsgType::SetMaxPlayers: { SetMaxPlayers m; m.maxPlayers = f.i32(); out = m; break; }
    case MsgType::SendRpc: {
        SendRpc m; m.viewId = f.i32(); m.name = name(f); m.target = f.u8(); m.targetActor = f.i32();
        if (m.target > 3) fail("bad call target");
        m.sentTime = f.f64(); m.args = f.list(kMaxListItems); out = m; break;
    }
    case MsgType::SendStream: { SendStream m; m.viewId = f.i32(); m.sentTime = f.f64(); m.items = f.list(kMaxListItems); out = m; break; }
    case MsgType::Instantiate: out = readInstantiateBody(f); break;
    case MsgType::Destroy: { Destroy m; m.viewId = f.i32(); out = m; break; }
    case MsgType::Welcome: { Welcome m; m.serverTime = f.f64(); out = m; break; }
    case MsgType::Refused: { Refused m; m.cause = f.u8(); m.message = f.str(kMaxTextBytes); out = m; break; }
    case MsgType::Pong: { Pong m; m.clientTime = f.f64(); m.serverTime = f.f64(); out = m; break; }
    case MsgType::JoinedLobby: out = JoinedLobby{}; break;
    case MsgType::RoomList: {
        RoomList m;
        Fields rooms = f.array(0, kMaxRoomsInList);
        for (uint32_t i = 0; i < rooms.size(); ++i) {
            Fields r = rooms.array(4, 4);
            RoomInfo info; info.name = name(r); info.playerCount = r.i32(); info.maxPlayers = r.i32(); info.isOpen = r.boolean();
            m.rooms.push_back(std::move(info));
        }
        out = std::move(m);
        break;
    }
    case MsgType::LobbyStats: {
        LobbyStats m;
        Fields lobbies = f.array(0, kMaxRoomsInList);
        for (uint32_t i = 0; i < lobbies.size(); ++i) {
            Fields l = lobbies.array(3, 3);
            LobbyInfo info; info.name = l.str(kMaxNameBytes); info.playerCount = l.i32(); info.roomCount = l.i32();
            m.lobbies.push_back(std::move(info));
        }
        out = std::move(m);
        break;
    }
    case MsgType::JoinedRoom: {
        JoinedRoom m;
        m.created = f.boolean(); m.name = name(f); m.maxPlayers = f.i32(); m.isOpen = f.boolean();
        m.localActor = f.i32(); m.masterActor = f.i32(); m.roomProperties = f.props(kMaxPropertiesInSet);
        Fields players = f.array(1, kMaxPlayersInMessage);
        for (uint32_t i = 0; i < players.size(); ++i) m.players.push_back(readPlayer(players.array(3, 3)));
        Fields objects = f.array(0, kMaxCachedInMessage);
        for (uint32_t i = 0; i < objects.size(); ++i) m.objects.push_back(readEntry(objects.array(8, 8)));
        out = std::move(m);
        break;
    }
    case MsgType::OperationFailed: { OperationFailed m; m.operation = f.u8(); m.code = f.i16(); m.message = f.str(kMaxTextBytes); out = m; break; }
    case MsgType::LeftRoom: out = LeftRoom{}; break;
    case MsgType::PlayerJoined: { PlayerJoined m; m.player = readPlayer(f.array(3, 3)); out = m; break; }
    case MsgType::PlayerLeft: { PlayerLeft m; m.actor = f.i32(); out = m; break; }
    case MsgType::MasterChanged: { MasterChanged m; m.actor = f.i32(); out = m; break; }
    case MsgType::RoomPropertiesChanged: { RoomPropertiesChanged m; m.byActor = f.i32(); m.changed = f.props(); out = m; break; }
    case MsgType::PlayerPropertiesChanged: { PlayerPropertiesChanged m; m.actor = f.i32(); m.changed = f.props(); out = m; break; }
    case MsgType::MaxPlayersChanged: { MaxPlayersChanged m; m.maxPlayers = f.i32(); out = m; break; }
    case MsgType::RpcReceived: {
        RpcReceived m; m.sender = f.i32(); m.viewId = f.i32(); m.name = name(f); m.sentTime = f.f64();
        m.args = f.list(kMaxListItems); out = m; break;
    }
    case MsgType::StreamReceived: {
        StreamReceived m; m.sender = f.i32(); m.viewId = f.i32(); m.sentTime = f.f64(); m.items = f.list(kMaxListItems);
        out = m; break;
    }
    case MsgType::Instantiated: { Instantiated m; m.entry = readEntry(f.array(8, 8)); out = m; break; }
    case MsgType::Destroyed: { Destroyed m; m.viewId = f.i32(); out = m; break; }
    case MsgType::NicknameChanged: { NicknameChanged m; m.actor = f.i32(); m.nickname = f.str(kMaxNameBytes); out = m; break; }
    default: fail("unknown message type " + std::to_string(static_cast<int>(type)));
    }
    f.end();
    return out;
}

} // namespace

MsgType typeOf(const Message& m) {
    struct V {
        MsgType operator()(const Hello&) { return MsgType::Hello; }
        MsgType operator()(const Ping&) { return MsgType::Ping; }
        MsgType operator()(const SetNickname&) { return MsgType::SetNickname; }
        MsgType operator()(const JoinLobby&) { return MsgType::JoinLobby; }
        MsgType operator()(const CreateRoom&) { return MsgType::CreateRoom; }
        MsgType operator()(const JoinRoom&) { return MsgType::JoinRoom; }
        MsgType operator()(const JoinOrCreateRoom&) { return MsgType::JoinOrCreateRoom; }
        MsgType operator()(const LeaveRoom&) { return MsgType::LeaveRoom; }
        MsgType operator()(const SetRoomProperties&) { return MsgType::SetRoomProperties; }
        MsgType operator()(const SetPlayerProperties&) { return MsgType::SetPlayerProperties; }
        MsgType operator()(const SetMaxPlayers&) { return MsgType::SetMaxPlayers; }
        MsgType operator()(const SendRpc&) { return MsgType::SendRpc; }
        MsgType operator()(const SendStream&) { return MsgType::SendStream; }
        MsgType operator()(const Instantiate&) { return MsgType::Instantiate; }
        MsgType operator()(const Destroy&) { return MsgType::Destroy; }
        MsgType operator()(const Welcome&) { return MsgType::Welcome; }
        MsgType operator()(const Refused&) { return MsgType::Refused; }
        MsgType operator()(const Pong&) { return MsgType::Pong; }
        MsgType operator()(const JoinedLobby&) { return MsgType::JoinedLobby; }
        MsgType operator()(const RoomList&) { return MsgType::RoomList; }
        MsgType operator()(const LobbyStats&) { return MsgType::LobbyStats; }
        MsgType operator()(const JoinedRoom&) { return MsgType::JoinedRoom; }
        MsgType operator()(const OperationFailed&) { return MsgType::OperationFailed; }
        MsgType operator()(const LeftRoom&) { return MsgType::LeftRoom; }
        MsgType operator()(const PlayerJoined&) { return MsgType::PlayerJoined; }
        MsgType operator()(const PlayerLeft&) { return MsgType::PlayerLeft; }
        MsgType operator()(const MasterChanged&) { return MsgType::MasterChanged; }
        MsgType operator()(const RoomPropertiesChanged&) { return MsgType::RoomPropertiesChanged; }
        MsgType operator()(const PlayerPropertiesChanged&) { return MsgType::PlayerPropertiesChanged; }
        MsgType operator()(const MaxPlayersChanged&) { return MsgType::MaxPlayersChanged; }
        MsgType operator()(const RpcReceived&) { return MsgType::RpcReceived; }
        MsgType operator()(const StreamReceived&) { return MsgType::StreamReceived; }
        MsgType operator()(const Instantiated&) { return MsgType::Instantiated; }
        MsgType operator()(const Destroyed&) { return MsgType::Destroyed; }
        MsgType operator()(const NicknameChanged&) { return MsgType::NicknameChanged; }
    };
    return std::visit(V{}, m);
}

const char* msgTypeName(MsgType t) {
    switch (t) {
    case MsgType::Hello: return "Hello";
    case MsgType::Ping: return "Ping";
    case MsgType::SetNickname: return "SetNickname";
    case MsgType::JoinLobby: return "JoinLobby";
    case MsgType::CreateRoom: return "CreateRoom";
    case MsgType::JoinRoom: return "JoinRoom";
    case MsgType::JoinOrCreateRoom: return "JoinOrCreateRoom";
    case MsgType::LeaveRoom: return "LeaveRoom";
    case MsgType::SetRoomProperties: return "SetRoomProperties";
    case MsgType::SetPlayerProperties: return "SetPlayerProperties";
    case MsgType::SetMaxPlayers: return "SetMaxPlayers";
    case MsgType::SendRpc: return "SendRpc";
    case MsgType::SendStream: return "SendStream";
    case MsgType::Instantiate: return "Instantiate";
    case MsgType::Destroy: return "Destroy";
    case MsgType::Welcome: return "Welcome";
    case MsgType::Refused: return "Refused";
    case MsgType::Pong: return "Pong";
    case MsgType::JoinedLobby: return "JoinedLobby";
    case MsgType::RoomList: return "RoomList";
    case MsgType::LobbyStats: return "LobbyStats";
    case MsgType::JoinedRoom: return "JoinedRoom";
    case MsgType::OperationFailed: return "OperationFailed";
    case MsgType::LeftRoom: return "LeftRoom";
    case MsgType::PlayerJoined: return "PlayerJoined";
    case MsgType::PlayerLeft: return "PlayerLeft";
    case MsgType::MasterChanged: return "MasterChanged";
    case MsgType::RoomPropertiesChanged: return "RoomPropertiesChanged";
    case MsgType::PlayerPropertiesChanged: return "PlayerPropertiesChanged";
    case MsgType::MaxPlayersChanged: return "MaxPlayersChanged";
    case MsgType::RpcReceived: return "RpcReceived";
    case MsgType::StreamReceived: return "StreamReceived";
    case MsgType::Instantiated: return "Instantiated";
    case MsgType::Destroyed: return "Destroyed";
    case MsgType::NicknameChanged: return "NicknameChanged";
    }
    return "?";
}

struct PacketWriter::Body {
    msgpack::sbuffer buf;
};

PacketWriter::PacketWriter() : body_(new Body) {}
PacketWriter::~PacketWriter() { delete body_; }

void PacketWriter::add(const Message& m) {
    Packer p(body_->buf);
    std::visit(Encoder{p}, m);
    ++count_;
}

bool PacketWriter::addChecked(const Message& m, size_t maxBytes, std::string* error) {
    msgpack::sbuffer one;
    Packer p(one);
    p.pack_array(1);
    std::visit(Encoder{p}, m);
    std::vector<Message> check;
    DecodeResult r = decode(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(one.data()), one.size()),
                            check, maxBytes);
    if (!r.ok) {
        if (error) *error = r.error;
        return false;
    }
    body_->buf.write(one.data() + 1, one.size() - 1);  // without its one-byte array head
    ++count_;
    return true;
}

std::vector<uint8_t> PacketWriter::finish() const {
    msgpack::sbuffer head;
    Packer p(head);
    p.pack_array(static_cast<uint32_t>(count_));
    std::vector<uint8_t> out(head.size() + body_->buf.size());
    std::memcpy(out.data(), head.data(), head.size());
    if (body_->buf.size()) std::memcpy(out.data() + head.size(), body_->buf.data(), body_->buf.size());
    return out;
}

size_t PacketWriter::size() const { return body_->buf.size() + 5; }

void PacketWriter::clear() {
    body_->buf.clear();
    count_ = 0;
}

std::vector<uint8_t> encode(const Message& m) {
    PacketWriter w;
    w.add(m);
    return w.finish();
}

DecodeResult decode(std::span<const uint8_t> packet, std::vector<Message>& out, size_t maxBytes) {
    out.clear();
    DecodeResult r;
    if (packet.empty()) {
        r.error = "empty packet";
        return r;
    }
    if (packet.size() > maxBytes) {
        r.error = "packet of " + std::to_string(packet.size()) + " bytes over the limit";
        return r;
    }
    try {
        size_t off = 0;
        msgpack::unpack_limit limit(std::max(kMaxCachedInMessage, kMaxMessagesPerPacket), kMaxPropertiesInSet,
                                    kMaxTextBytes, kMaxBytesValue, 16 + 1, kUnpackDepth);
        msgpack::object_handle h =
            msgpack::unpack(reinterpret_cast<const char*>(packet.data()), packet.size(), off, nullptr, nullptr, limit);
        if (off != packet.size()) fail("trailing bytes after the packet");
        const msgpack::object& root = h.get();
        if (root.type != msgpack::type::ARRAY) fail("packet is not an array");
        if (root.via.array.size == 0 || root.via.array.size > kMaxMessagesPerPacket) fail("bad message count");
        out.reserve(root.via.array.size);
        for (uint32_t i = 0; i < root.via.array.size; ++i) out.push_back(readMessage(root.via.array.ptr[i]));
        r.ok = true;
    } catch (const DecodeError& e) {
        out.clear();
        r.error = e.what();
    } catch (const std::exception& e) {
        out.clear();
        r.error = std::string("malformed: ") + e.what();
    }
    return r;
}

bool validName(std::string_view s) {
    if (s.empty() || s.size() > kMaxNameBytes) return false;
    for (unsigned char c : s)
        if (c < 0x20 || c == 0x7f) return false;
    return true;
}

} // namespace vel::wire
