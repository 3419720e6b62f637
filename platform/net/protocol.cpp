/*
 * Converts room-service messages to and from MessagePack packets. On the way out, PacketWriter
 * sends ordinary messages through Encoder and gathers stream messages in a StreamBatch, and
 * finish() puts the array head in front. On the way in, decode() unpacks the packet under size
 * limits, readMessage walks the fields of each message with Fields, and readBatch expands a batch
 * into separate stream messages through BlobReader. The writing and reading halves have to agree
 * on field order, field counts and layout rules, so a change to one needs the same change in the
 * other. Decoding errors travel as exceptions inside this code and leave decode() as a result with
 * an error text.
 */
#include "platform/net/protocol.h"

#include <msgpack.hpp>

#include <endian.h>

#include <algorithm>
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
    // Keeps its own reference to the buffer that the base class writes to, so the hand-written
    // float bytes land in sequence with whatever the base packs before and after them.
    explicit Packer(msgpack::sbuffer& b) : msgpack::packer<msgpack::sbuffer>(b), buf_(b) {}
    // Writes the MessagePack float 32 format: the tag 0xca, then the bits in big-endian order.
    // 1.0f has the bits 0x3f800000 and becomes ca 3f 80 00 00. The memcpy moves the bits without
    // breaking aliasing rules.
    void pack_f32(float f) {
        uint32_t u;
        std::memcpy(&u, &f, 4);
        u = htobe32(u);
        char out[5];
        out[0] = static_cast<char>(0xca);
        std::memcpy(out + 1, &u, 4);
        buf_.write(out, 5);
    }
    // The float 64 counterpart: tag 0xcb and eight big-endian bytes. Message times go through here
    // too, and Fields::f64 refuses integers, so a whole number of seconds has to keep its
    // floating-point tag.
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
// These numbers are part of the wire format: readValue picks the type by them, so they must stay
// distinct and keep their meaning between peers of one protocol version.
constexpr int8_t kExtQuat = 2;
constexpr int8_t kExtColor = 3;
constexpr int8_t kExtBodyState = 4;
// Handed to the unpacker as its nesting limit. Deeper input makes the library throw, which
// decode() reports as malformed.
constexpr size_t kUnpackDepth = 12;  // packet, message, entry lists, maps and nested value lists

// A fixed-size math value as one extension: its floats little-endian (every target of ours is
// little-endian, so a copy does).
void packFloats(Packer& p, int8_t ext, std::initializer_list<float> v) {
    // Room for four floats, so v may hold no more than that; the callers pass three or four.
    char buf[4 * sizeof(float)];
    std::memcpy(buf, v.begin(), sizeof(float) * v.size());
    const auto n = static_cast<uint32_t>(sizeof(float) * v.size());
    p.pack_ext(n, ext);
    p.pack_ext_body(buf, n);
}

// Writes one value so that readValue gets the same type back. Nested lists recurse here without a
// depth check; the limit kMaxListDepth is applied on reading, which is how addChecked finds a list
// nested too deep before it is sent.
void packValue(Packer& p, const NetValue& v) {
    switch (v.type()) {
    case NetType::Null: p.pack_nil(); break;
    case NetType::Bool: *v.getIf<bool>() ? p.pack_true() : p.pack_false(); break;
    // The library picks the shortest integer format for the value, so 5 takes one byte. The reader
    // therefore accepts positive and negative integer objects alike and checks the range itself.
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
    case NetType::BodyState: {
        // The packed bytes go out unchanged; they are validated on arrival by bodyState().
        const auto& b = v.getIf<PackedBodyState>()->bytes;
        p.pack_ext(static_cast<uint32_t>(b.size()), kExtBodyState);
        p.pack_ext_body(reinterpret_cast<const char*>(b.data()), static_cast<uint32_t>(b.size()));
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
// Null values are written like the others, since in an update they tell the receiver to remove the
// key.
void packProps(Packer& p, const NetProperties& m) {
    p.pack_map(static_cast<uint32_t>(m.size()));
    for (const auto& [k, v] : m) {
        packStr(p, k);
        packValue(p, v);
    }
}
void packVec3(Packer& p, Vec3 v) { packValue(p, NetValue(v)); }
void packQuat(Packer& p, Quat q) { packValue(p, NetValue(q)); }
// The head of 3 must match the fields written here and the array(3, 3) with which readMessage
// opens a player entry.
void packPlayer(Packer& p, const PlayerEntry& e) {
    p.pack_array(3);
    p.pack_int32(e.actor);
    packStr(p, e.nickname);
    packProps(p, e.properties);
}
// Writes seven fields with no array head of their own, because they are embedded in two places:
// the Instantiate message and packEntry. A new field means raising the 7 in Encoder, the 8 in
// packEntry and the array(8, 8) bounds in readMessage, and extending readInstantiateBody.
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
    // The owner plus the seven fields of the instantiate body.
    p.pack_array(8);
    p.pack_int32(e.ownerActor);
    packInstantiateBody(p, e.object);
}
void packBool(Packer& p, bool b) { b ? p.pack_true() : p.pack_false(); }

// Each message: an array whose first item is its MsgType.
struct Encoder {
    // Applied with std::visit, so a message type added to the variant without an overload here
    // fails to compile. The count given to head() must equal the fields written after it: one too
    // few or too many shifts the following messages or makes Fields refuse the message.
    Packer& p;
    void head(MsgType t, uint32_t fields) {
        // The type itself takes one array slot, hence one more than the field count.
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
    // Streams travel packed in batches (StreamBatch below), never as messages of their own.
    void operator()(const SendStream&) {}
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
        // Nine fields, where the player list and the object list count as one each because they
        // are arrays of their own.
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
        // Unlike SendRpc this carries the sender and no target, as it is addressed to the client
        // that receives it.
        head(MsgType::RpcReceived, 5);
        p.pack_int32(m.sender); p.pack_int32(m.viewId); packStr(p, m.name); p.pack_f64(m.sentTime); packList(p, m.args);
    }
    void operator()(const StreamReceived&) {}
    void operator()(const Instantiated& m) { head(MsgType::Instantiated, 1); packEntry(p, m.entry); }
    void operator()(const Destroyed& m) { head(MsgType::Destroyed, 1); p.pack_int32(m.viewId); }
    void operator()(const NicknameChanged& m) { head(MsgType::NicknameChanged, 2); p.pack_int32(m.actor); packStr(p, m.nickname); }
    void operator()(const RoomElsewhere& m) { head(MsgType::RoomElsewhere, 2); packStr(p, m.host); p.pack_int32(m.port); }
    void operator()(const StreamSchedule& m) { head(MsgType::StreamSchedule, 2); p.pack_f64(m.tickInterval); p.pack_f64(m.phase); }
};

// ---------------------------------------------------------------- stream batches
//
// The streams of one packet in one message: [type, bin]. The bin starts with the base time (the
// first group's send time in ms of the shared clock, a zigzag varint), then holds groups, one
// per sender and send time: (sender zigzag varint, server to client only), time (zigzag varint,
// ms from the base; not in the first group, whose time the base is), then the records. A
// record's head is a varint: the zigzag of its view number (on the way down of its offset from
// sender * 1000) shifted left by two, bit 1 set when it has the previous record's layout, bit 0
// on the group's last record. A layout follows unless repeated: 1 + n gives n item types in
// 4-bit codes (low nibble first), 0xff means the items follow as a tagged MessagePack list (the
// form for lists). Then the values. Packed values: bool 1 byte, int zigzag varint, float 4,
// double 8, vec3 12, quat and color 16 bytes (floats little-endian), string and bytes a varint
// length and the bytes, null nothing.

constexpr uint8_t kHeadLast = 1;
// The flags share the head's varint with the view number. Both lie in the low bits and so in the
// first byte, however long the varint grows.
constexpr uint8_t kHeadSameLayout = 2;
constexpr int kHeadFlagBits = 2;
constexpr uint8_t kLayoutTagged = 0xff;
constexpr double kTimeUnitsPerSecond = 1e3;
// Bounds both the base time and a group's offset from it. Their sum stays below 2e12, which fits
// an int64_t and is exact in a double.
constexpr double kMaxTimeUnits = 1e12;
constexpr size_t kBatchBlobBytes = 4000;  // then the next record starts a new batch message
// Matches NetworkView::kViewIdsPerActor. Writer and reader both compute with it, so another value
// changes the wire format.
constexpr int64_t kViewsPerActor = 1000;

// Maps small numbers of either sign to small unsigned ones so that their varints stay short: 0,
// -1, 1, -2 become 0, 1, 2, 3. The right shift spreads the sign bit over the whole word.
uint64_t zigzag(int64_t v) { return (static_cast<uint64_t>(v) << 1) ^ static_cast<uint64_t>(v >> 63); }
// The inverse: the lowest bit is the sign, so 3 gives 1 ^ -1 = -2.
int64_t unzigzag(uint64_t u) { return static_cast<int64_t>(u >> 1) ^ -static_cast<int64_t>(u & 1); }

// Seven bits per byte, lowest first, with the high bit set while more bytes follow. 300 becomes ac
// 02: the low seven bits 0x2c with the high bit, then 300 >> 7 = 2.
void putVarint(std::string& out, uint64_t v) {
    while (v >= 0x80) {
        out.push_back(static_cast<char>(v | 0x80));
        v >>= 7;
    }
    out.push_back(static_cast<char>(v));
}
void putRaw(std::string& out, const void* p, size_t n) { out.append(static_cast<const char*>(p), n); }
void putFloats(std::string& out, std::initializer_list<float> v) { putRaw(out, v.begin(), v.size() * sizeof(float)); }

// Writes a value without its type, which the record's layout carries. readPacked must consume
// exactly the same bytes, because nothing between values lets a reader find its place again.
void putPacked(std::string& out, const NetValue& v) {
    switch (v.type()) {
    // Null takes no bytes; its layout code says everything.
    case NetType::Null: break;
    case NetType::Bool: out.push_back(*v.getIf<bool>() ? 1 : 0); break;
    case NetType::Int: putVarint(out, zigzag(*v.getIf<int32_t>())); break;
    case NetType::Float: putRaw(out, v.getIf<float>(), 4); break;
    case NetType::Double: putRaw(out, v.getIf<double>(), 8); break;
    case NetType::String: {
        const std::string& x = *v.getIf<std::string>();
        // The length counts bytes, and no terminator is written.
        putVarint(out, x.size());
        out += x;
        break;
    }
    case NetType::Bytes: {
        const auto& b = v.getIf<NetBytes>()->data;
        putVarint(out, b.size());
        putRaw(out, b.data(), b.size());
        break;
    }
    case NetType::Vec3: { Vec3 x = *v.getIf<Vec3>(); putFloats(out, {x.x, x.y, x.z}); break; }
    case NetType::Quat: { Quat q = *v.getIf<Quat>(); putFloats(out, {q.x, q.y, q.z, q.w}); break; }
    case NetType::Color: { Color c = *v.getIf<Color>(); putFloats(out, {c.r, c.g, c.b, c.a}); break; }
    case NetType::BodyState: putRaw(out, v.getIf<PackedBodyState>()->bytes.data(), PackedBodyState::kBytes); break;
    case NetType::List: break;  // lists go tagged
    }
}

// Builds one batch message at a time. add() opens a batch when needed, appends a record and closes
// a batch that has grown too large; close() writes it out as a MessagePack message. Group and
// layout state belong to the open batch and are reset by start(). The type given to the
// constructor sets the direction, and with it whether senders are written.
class StreamBatch {
public:
    explicit StreamBatch(MsgType type) : type_(type) {}

    // Batch messages that filled up go to `out` (one more message each).
    size_t add(int32_t sender, int32_t viewId, double sentTime, const NetList& items, msgpack::sbuffer& out) {
        // Counts the batch messages written to out during this call, which the caller adds to its
        // message count for the packet head.
        size_t closed = 0;
        // Tested before the record is appended, so a batch can pass the threshold by one record,
        // and a record is never split between two batches.
        if (open_ && blob_.size() > kBatchBlobBytes) closed += close(out);
        int64_t ms = toMs(sentTime);
        if (!open_) start(ms);
        // Compares the unrounded send time, so two times within the same millisecond still form
        // separate groups. Both groups then carry the same time on the wire.
        bool sameGroup = inGroup_ && sender == groupSender_ && sentTime == groupTime_;
        if (sameGroup) {
            // The record added before was marked as the last of its group. Clearing the bit makes
            // a reader go on to the record that follows.
            blob_[lastViewAt_] = static_cast<char>(blob_[lastViewAt_] & ~kHeadLast);  // no longer the group's last
        } else {
            // An offset this far from the base would be refused by readBatch, so a new batch
            // starts with this time as its base. A batch opened just above has an offset of 0 and
            // does not get here.
            if (!(std::fabs(static_cast<double>(ms - base_)) < kMaxTimeUnits)) {
                closed += close(out);
                start(ms);
            }
            if (down()) putVarint(blob_, zigzag(sender));
            // The first group has the base as its time, so no offset is written; readBatch skips
            // it under the same condition.
            if (!firstGroup_) putVarint(blob_, zigzag(ms - base_));
            firstGroup_ = false;
            inGroup_ = true;
            groupSender_ = sender;
            groupTime_ = sentTime;
        }
        // A packed layout cannot describe a nested list. An item count over the limit also goes
        // tagged, and the reader then refuses it for its length, so addChecked can report it.
        bool tagged = items.size() > kMaxListItems;
        types_.clear();
        for (const auto& v : items) {
            if (v.type() == NetType::List) tagged = true;
            types_.push_back(v.type());
        }
        // layout_ is the last packed layout in this batch, also across groups and across tagged
        // records in between, since those leave it alone. readBatch keeps its layout the same way,
        // so both sides mean the same one.
        bool same = !tagged && haveLayout_ && types_ == layout_;
        // The flags sit in the head's first byte, so the group's next record clears "last" in place.
        lastViewAt_ = blob_.size();
        // A view numbered from its sender gives a small offset: sender 3 and view 3002 give 2,
        // zigzag 4, and with the last flag a head of 4 << 2 | 1 = 17, a single byte. The product
        // is computed in 64 bits. On the way up the number goes as it is.
        uint64_t view = zigzag(static_cast<int64_t>(viewId) - (down() ? sender * kViewsPerActor : 0));
        // The record is marked last until another one joins the group.
        putVarint(blob_, view << kHeadFlagBits | (same ? kHeadSameLayout : 0) | kHeadLast);
        if (tagged) {
            blob_.push_back(static_cast<char>(kLayoutTagged));
            // The list is packed in a buffer of its own because the Packer writes to an sbuffer
            // while the blob is a string. It needs no length in front, as MessagePack marks its
            // own end.
            msgpack::sbuffer b;
            Packer p(b);
            packList(p, items);
            blob_.append(b.data(), b.size());
        } else {
            if (!same) {
                // One more than the count, so that an empty record gives 1 and differs from the
                // refused 0. The byte must not reach the tagged mark 0xff, which allows at most
                // 253 items.
                blob_.push_back(static_cast<char>(1 + types_.size()));
                // Two codes per byte. Vec3, quat and float have the codes 7, 8 and 3, so the
                // layout is 04 87 03. With an odd count the last high nibble is 0, which the
                // reader skips because it knows the count.
                for (size_t i = 0; i < types_.size(); i += 2) {
                    auto lo = static_cast<uint8_t>(types_[i]);
                    auto hi = i + 1 < types_.size() ? static_cast<uint8_t>(types_[i + 1]) : 0;
                    blob_.push_back(static_cast<char>(lo | hi << 4));
                }
                layout_ = types_;
                haveLayout_ = true;
            }
            // The values follow in item order, the order in which the layout lists their types.
            for (const auto& v : items) putPacked(blob_, v);
        }
        return closed;
    }
    bool open() const { return open_; }
    // An upper estimate: the 16 spare bytes cover the array head, the type and the length of the
    // bin that close() writes around the blob.
    size_t openSize() const { return open_ ? blob_.size() + 16 : 0; }
    // Writes the open batch as a message; 1 when there was one.
    size_t close(msgpack::sbuffer& out) {
        if (!open_) return 0;
        Packer p(out);
        // Two items, the type and the blob. The type is the batch form of the direction, since the
        // single-record types are not sent.
        p.pack_array(2);
        p.pack_uint8(static_cast<uint8_t>(down() ? MsgType::StreamsReceived : MsgType::SendStreams));
        p.pack_bin(static_cast<uint32_t>(blob_.size()));
        p.pack_bin_body(blob_.data(), static_cast<uint32_t>(blob_.size()));
        // The blob keeps its old bytes until start() empties it for the next batch.
        open_ = false;
        return 1;
    }
    // Drops the open batch without writing it.
    void clear() { open_ = false; }

private:
    bool down() const { return type_ == MsgType::StreamReceived; }
    // ms of the shared clock, what the wire keeps of a send time (a time no clock gives: 0).
    static int64_t toMs(double t) {
        double ms = t * kTimeUnitsPerSecond;
        // The comparison is false for NaN and infinity too, so these give 0 instead of reaching
        // llround, whose result for them is unspecified.
        return std::fabs(ms) < kMaxTimeUnits ? std::llround(ms) : 0;
    }
    void start(int64_t base) {
        open_ = true;
        base_ = base;
        blob_.clear();
        // The base comes first in the blob, before any group, and is the time of the first group.
        putVarint(blob_, zigzag(base));
        firstGroup_ = true;
        inGroup_ = false;
        // A batch has to be readable on its own, so its first packed record spells out its layout.
        haveLayout_ = false;
    }

    MsgType type_;
    bool open_ = false;
    int64_t base_ = 0;
    bool firstGroup_ = true;
    std::string blob_;
    bool inGroup_ = false;
    int32_t groupSender_ = 0;
    double groupTime_ = 0;
    // An offset into blob_, not a pointer, so it stays valid when the string grows and moves.
    size_t lastViewAt_ = 0;
    std::vector<NetType> layout_, types_;
    bool haveLayout_ = false;
};

// ---------------------------------------------------------------- decoding

struct DecodeError : std::runtime_error {
    using std::runtime_error::runtime_error;
};
// Being noreturn, it can end a function that returns a value, as in readValue and readPacked,
// without a dummy return after it.
[[noreturn]] void fail(const std::string& why) { throw DecodeError(why); }

// The bytes may lie at any address, so they are copied out rather than read through a float
// pointer.
float getFloat(const char* p) {
    float f;
    std::memcpy(&f, p, sizeof f);
    return f;
}

// A packed body state as it came, once every field is checked.
NetValue bodyState(const char* d) {
    PackedBodyState b;
    std::memcpy(b.bytes.data(), d, PackedBodyState::kBytes);
    std::string why;
    if (!checkPackedBodyState(b.bytes.data(), &why)) fail(why);
    return NetValue(b);
}

// Turns an unpacked object into a NetValue, with depth as the number of lists already around it.
// Limits are tested before anything is copied or reserved. Maps end in the default case, because a
// property map is a field of a message and not a value.
NetValue readValue(const msgpack::object& o, size_t depth) {
    using T = msgpack::type::object_type;
    switch (o.type) {
    case T::NIL: return NetValue();
    case T::BOOLEAN: return NetValue(o.via.boolean);
    case T::POSITIVE_INTEGER:
        // Compared as unsigned before the cast, so a large number is refused instead of wrapping
        // to a negative one.
        if (o.via.u64 > static_cast<uint64_t>(INT32_MAX)) fail("integer out of 32-bit range");
        return NetValue(static_cast<int32_t>(o.via.u64));
    case T::NEGATIVE_INTEGER:
        if (o.via.i64 < static_cast<int64_t>(INT32_MIN)) fail("integer out of 32-bit range");
        return NetValue(static_cast<int32_t>(o.via.i64));
    // The library holds both float formats in one double. Every float fits a double exactly, so
    // narrowing gives the sent value back, and the object type keeps float and double apart.
    case T::FLOAT32: return NetValue(static_cast<float>(o.via.f64));
    case T::FLOAT64: return NetValue(o.via.f64);
    case T::STR:
        if (o.via.str.size > kMaxTextBytes) fail("string value too long");
        return NetValue(std::string(o.via.str.ptr, o.via.str.size));
    case T::BIN: {
        if (o.via.bin.size > kMaxBytesValue) fail("bytes value too long");
        NetBytes b;
        // Copied, since the unpacked object lives only as long as the handle in decode().
        b.data.assign(reinterpret_cast<const uint8_t*>(o.via.bin.ptr),
                      reinterpret_cast<const uint8_t*>(o.via.bin.ptr) + o.via.bin.size);
        return NetValue(std::move(b));
    }
    case T::EXT: {
        const char* d = o.via.ext.data();
        uint32_t n = o.via.ext.size;
        switch (o.via.ext.type()) {
        case kExtVec3:
            // The size is tested before the three reads at offsets 0, 4 and 8, which need exactly
            // 12 bytes.
            if (n != 12) fail("vec3 of wrong size");
            return NetValue(Vec3{getFloat(d), getFloat(d + 4), getFloat(d + 8)});
        case kExtQuat:
            if (n != 16) fail("quat of wrong size");
            return NetValue(Quat{getFloat(d), getFloat(d + 4), getFloat(d + 8), getFloat(d + 12)});
        case kExtColor:
            if (n != 16) fail("color of wrong size");
            return NetValue(Color{getFloat(d), getFloat(d + 4), getFloat(d + 8), getFloat(d + 12)});
        case kExtBodyState:
            if (n != PackedBodyState::kBytes) fail("body state of wrong size");
            return bodyState(d);
        default: fail("unknown extension type");
        }
    }
    case T::ARRAY: {
        // A list directly in a field has depth 0 and its items depth 1. Fields::list starts its
        // items at 1 too, so an argument list counts as one level of nesting.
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
    // Points into the unpacked objects without owning them, so a Fields must not outlive the
    // handle they came from. The read methods move one cursor, which makes the order of calls the
    // order of fields on the wire.
    Fields(const msgpack::object* items, uint32_t n) : items_(items), n_(n) {}
    const msgpack::object& next() {
        if (i_ >= n_) fail("message has too few fields");
        return items_[i_++];
    }
    // Called after the last expected field, so a message with extra items is refused rather than
    // partly read.
    void end() const {
        if (i_ != n_) fail("message has too many fields");
    }
    // Reads an integer between lo and hi, both included. Non-negative and negative numbers arrive
    // as different object types; the first is checked against INT64_MAX so that the cast to signed
    // keeps its value.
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
    // The narrowing casts here and below cannot change the value, as integer() has already limited
    // it to the target type's range.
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
        // Accepts both float widths but no integers, matching pack_f64.
        if (o.type != msgpack::type::FLOAT64 && o.type != msgpack::type::FLOAT32) fail("expected a number");
        // NaN or infinity in a time would spread through later clock arithmetic and defeat range
        // tests such as those of StreamSchedule below.
        if (!std::isfinite(o.via.f64)) fail("number not finite");
        return o.via.f64;
    }
    // The limit is in bytes. Content is not examined here; name() adds that check where a field
    // needs it.
    std::string str(size_t maxBytes) {
        const auto& o = next();
        if (o.type != msgpack::type::STR) fail("expected a string");
        if (o.via.str.size > maxBytes) fail("string too long");
        return std::string(o.via.str.ptr, o.via.str.size);
    }
    Vec3 vec3() {
        // Read as a general value first, so the extension's number and size are checked in one
        // place, then narrowed to the type the field requires.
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
    // The default limit is that of an update; messages carrying a complete set pass
    // kMaxPropertiesInSet instead.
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
            // A key that occurs twice keeps its later value. Null values are stored as they come,
            // for the receiver to apply as removals.
            m[std::move(key)] = readValue(kv.val, 0);
        }
        return m;
    }
    // Consumes one field of this message and returns a walker over its items, with a cursor of its
    // own. Equal bounds demand an exact size, which spares the callers reading room and lobby
    // entries a call to end().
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

// For names that must not be empty or hold control characters, such as those of rooms, calls and
// templates. Nicknames are read with plain str() instead, so an empty one passes.
std::string name(Fields& f) {
    std::string s = f.str(kMaxNameBytes);
    if (!validName(s)) fail("bad name");
    return s;
}

// Takes its Fields by value: it is the walker made for this entry, and the parent has already
// moved past it.
PlayerEntry readPlayer(Fields f) {
    PlayerEntry e;
    e.actor = f.i32();
    e.nickname = f.str(kMaxNameBytes);
    e.properties = f.props(kMaxPropertiesInSet);
    f.end();
    return e;
}

// Reads the seven fields that packInstantiateBody writes. It leaves end() to the caller, because
// the same fields occur in a message and inside an entry after the owner.
Instantiate readInstantiateBody(Fields& f) {
    Instantiate m;
    m.viewId = f.i32();
    m.viewCount = f.i32();
    // An object has at least one view, and the upper bound limits how many numbers one message can
    // claim.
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

// The library applies these while parsing, before the message readers run. One limit serves all
// arrays at all levels and another all strings, so each is a loose bound; the limit of a
// particular field is checked afterwards by Fields and readValue.
msgpack::unpack_limit unpackLimit() {
    // Bins as big as a packet: a stream batch is one; bytes values are checked on their own.
    // Extensions up to the largest fixed-size value and its type.
    return msgpack::unpack_limit(std::max(kMaxCachedInMessage, kMaxMessagesPerPacket), kMaxPropertiesInSet,
                                 kMaxTextBytes, kMaxServerPacketBytes, std::max<size_t>(16, PackedBodyState::kBytes) + 1,
                                 kUnpackDepth);
}

// Reads a batch's bytes in order, keeping i_ at or below n_. It does not own the bytes, and a read
// past the end throws.
class BlobReader {
public:
    BlobReader(const char* p, size_t n) : p_(p), n_(n) {}
    bool done() const { return i_ == n_; }
    const char* take(size_t k) {
        // Written as a subtraction because i_ + k could wrap for a huge k taken from the packet,
        // while n_ - i_ cannot go below zero.
        if (k > n_ - i_) fail("stream batch cut short");
        const char* at = p_ + i_;
        i_ += k;
        return at;
    }
    uint8_t u8() { return static_cast<uint8_t>(*take(1)); }
    uint64_t varint() {
        uint64_t v = 0;
        // The shifts 0, 7, up to 63 allow ten bytes, enough for 64 bits. A tenth byte with its
        // high bit still set is refused, so the loop always ends.
        for (int shift = 0; shift < 64; shift += 7) {
            uint8_t b = u8();
            v |= static_cast<uint64_t>(b & 0x7f) << shift;
            if (!(b & 0x80)) return v;
        }
        fail("varint too long");
    }
    int64_t svarint() { return unzigzag(varint()); }
    int32_t i32() {
        int64_t v = svarint();
        if (v < INT32_MIN || v > INT32_MAX) fail("integer out of 32-bit range");
        return static_cast<int32_t>(v);
    }
    float f32() { return getFloat(take(4)); }
    // Parses one MessagePack object at the current position. The library sets off to the bytes
    // consumed, which moves the cursor to the next record; bytes after the object are expected
    // here. Library exceptions pass on to decode().
    NetList tagged() {
        size_t off = 0;
        msgpack::object_handle h = msgpack::unpack(p_ + i_, n_ - i_, off, nullptr, nullptr, unpackLimit());
        i_ += off;
        // Treats the single object as a one-field message, so Fields::list can check its type and
        // length.
        Fields f(&h.get(), 1);
        return f.list(kMaxListItems);
    }

private:
    const char* p_;
    size_t n_;
    size_t i_ = 0;
};

// The mirror of putPacked. It trusts nothing about lengths: string and bytes sizes are held to
// their limit first and then to what is left in the blob.
NetValue readPacked(BlobReader& r, NetType t) {
    switch (t) {
    case NetType::Null: return NetValue();
    case NetType::Bool: {
        uint8_t b = r.u8();
        // Values other than 0 and 1 are refused, so a bool has just one form on the wire.
        if (b > 1) fail("bad bool");
        return NetValue(b == 1);
    }
    case NetType::Int: return NetValue(r.i32());
    case NetType::Float: return NetValue(r.f32());
    case NetType::Double: {
        double d;
        std::memcpy(&d, r.take(8), 8);
        return NetValue(d);
    }
    case NetType::String: {
        uint64_t n = r.varint();
        if (n > kMaxTextBytes) fail("string value too long");
        return NetValue(std::string(r.take(n), n));
    }
    case NetType::Bytes: {
        uint64_t n = r.varint();
        if (n > kMaxBytesValue) fail("bytes value too long");
        const auto* d = reinterpret_cast<const uint8_t*>(r.take(n));
        return NetValue(NetBytes{std::vector<uint8_t>(d, d + n)});
    }
    case NetType::Vec3: {
        // The declarators are evaluated left to right, so the components are taken in wire order.
        // As arguments of a function call their order would be unspecified.
        float x = r.f32(), y = r.f32(), z = r.f32();
        return NetValue(Vec3{x, y, z});
    }
    case NetType::Quat: {
        float x = r.f32(), y = r.f32(), z = r.f32(), w = r.f32();
        return NetValue(Quat{x, y, z, w});
    }
    case NetType::Color: {
        float a = r.f32(), b = r.f32(), c = r.f32(), d = r.f32();
        return NetValue(Color{a, b, c, d});
    }
    case NetType::BodyState: return bodyState(r.take(PackedBodyState::kBytes));
    case NetType::List: break;
    }
    fail("bad packed type");
}

// Expands one batch into separate messages at the end of out. The outer loop goes through groups
// until the blob is used up, the inner one through a group's records until the one marked last.
// Blob bytes that break off within a record make the reader throw.
void readBatch(Fields& f, bool down, std::vector<Message>& out) {
    const auto& o = f.next();
    if (o.type != msgpack::type::BIN) fail("expected a stream batch");
    // The type and the bin make up the whole message, so this can be tested before the blob is
    // read.
    f.end();
    BlobReader r(o.via.bin.ptr, o.via.bin.size);
    if (r.done()) fail("empty stream batch");
    // Both ends are excluded, like the strict comparison in toMs and add(), so times written by
    // StreamBatch pass.
    auto inRange = [](int64_t ms) {
        if (static_cast<double>(ms) >= kMaxTimeUnits || static_cast<double>(ms) <= -kMaxTimeUnits)
            fail("stream time out of range");
        return ms;
    };
    const int64_t base = inRange(r.svarint());
    // A base time without a group is refused too.
    if (r.done()) fail("empty stream batch");
    // Declared outside the group loop because a layout may be repeated by a record of a later
    // group, as StreamBatch does.
    std::vector<NetType> layout;
    bool haveLayout = false;
    for (bool first = true; !r.done(); first = false) {
        // A client's batch names no sender, and the SendStream message built below has no such
        // field.
        int32_t sender = down ? r.i32() : 0;
        int64_t units = first ? 0 : inRange(r.svarint());
        // With a base of 5000 and an offset of 20 this gives 5.02 s. Send times thus arrive
        // rounded to a millisecond.
        double t = static_cast<double>(base + units) / kTimeUnitsPerSecond;
        for (bool last = false; !last;) {
            uint64_t head = r.varint();
            last = head & kHeadLast;
            // Undoes the offset taken in add(): for sender 3 a head of 17 gives 17 >> 2 = 4,
            // unzigzag 2, and view 3002. The shift keeps the number well within 64 bits, so the
            // sum cannot overflow before the range test.
            int64_t view = unzigzag(head >> kHeadFlagBits) + (down ? sender * kViewsPerActor : 0);
            if (view < INT32_MIN || view > INT32_MAX) fail("view number out of range");
            // With a repeated layout no layout byte follows, so none may be read; the 0 is then a
            // placeholder and the flag is tested before it.
            uint8_t l = head & kHeadSameLayout ? 0 : r.u8();
            NetList items;
            if (l == kLayoutTagged) {
                // The remembered layout stays as it was, in step with the writer.
                items = r.tagged();
            } else {
                if (head & kHeadSameLayout) {
                    // Without this test such a record would pass as one with no items.
                    if (!haveLayout) fail("stream layout repeated before any");
                } else if (l == 0) {
                    fail("stream layout of no length");
                } else {
                    size_t n = l - 1u;
                    if (n > kMaxListItems) fail("stream layout too long");
                    layout.clear();
                    for (size_t k = 0; k < n; k += 2) {
                        uint8_t b = r.u8();
                        // Low nibble first; k + h < n leaves out the unused high nibble of an odd
                        // count.
                        for (size_t h = 0; h < 2 && k + h < n; ++h) {
                            uint8_t code = h ? b >> 4 : b & 0x0f;
                            // List and the unused codes above it are refused, so the cast gives a
                            // type that readPacked can handle.
                            if (code >= static_cast<uint8_t>(NetType::List)) fail("bad packed type");
                            layout.push_back(static_cast<NetType>(code));
                        }
                    }
                    haveLayout = true;
                }
                items.reserve(layout.size());
                for (NetType ty : layout) items.push_back(readPacked(r, ty));
            }
            // Checked for each record, because one batch message can hold many and the packet's
            // own message count does not show them.
            if (out.size() >= kMaxMessagesPerPacket) fail("too many messages");
            if (down) out.push_back(StreamReceived{sender, static_cast<int32_t>(view), t, std::move(items)});
            else out.push_back(SendStream{static_cast<int32_t>(view), t, std::move(items)});
        }
    }
}

// Decodes one message and appends the result to all: one entry for an ordinary message, one per
// record for a batch. The order of the reads in each case must be that of the matching Encoder
// overload.
void readMessage(const msgpack::object& o, std::vector<Message>& all) {
    if (o.type != msgpack::type::ARRAY || o.via.array.size == 0) fail("message is not an array");
    Fields f(o.via.array.ptr, o.via.array.size);
    // The number may lie outside the enum; it then ends in the default case. So do SendStream and
    // StreamReceived, which travel in batches.
    auto type = static_cast<MsgType>(f.u8());
    if (type == MsgType::SendStreams || type == MsgType::StreamsReceived) {
        readBatch(f, type == MsgType::StreamsReceived, all);
        return;
    }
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
        // Accepts the four numbers 0 to 3, as many as RpcTargets has kinds.
        if (m.target > 3) fail("bad call target");
        m.sentTime = f.f64(); m.args = f.list(kMaxListItems); out = m; break;
    }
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
            // Takes the next room entry from the list's walker, not from the message's.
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
            // Read as plain text, since the default lobby has an empty name that name() would
            // refuse.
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
        // At least one player is required, while the list of objects may be empty.
        Fields players = f.array(1, kMaxPlayersInMessage);
        for (uint32_t i = 0; i < players.size(); ++i) m.players.push_back(readPlayer(players.array(3, 3)));
        Fields objects = f.array(0, kMaxCachedInMessage);
        // The owner and the seven instantiate fields, the same 8 as in packEntry.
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
    case MsgType::Instantiated: { Instantiated m; m.entry = readEntry(f.array(8, 8)); out = m; break; }
    case MsgType::Destroyed: { Destroyed m; m.viewId = f.i32(); out = m; break; }
    case MsgType::NicknameChanged: { NicknameChanged m; m.actor = f.i32(); m.nickname = f.str(kMaxNameBytes); out = m; break; }
    case MsgType::RoomElsewhere: {
        RoomElsewhere m; m.host = f.str(kMaxHostBytes); m.port = f.i32();
        // Empty: the same host, another shard's port.
        if (!m.host.empty() && !validHost(m.host)) fail("bad host");
        // Read as a 32-bit integer and tested here, so the number fits a 16-bit port afterwards.
        if (m.port < 1 || m.port > 65535) fail("bad port");
        out = m; break;
    }
    case MsgType::StreamSchedule: {
        StreamSchedule m; m.tickInterval = f.f64(); m.phase = f.f64();
        // 0 is allowed and means no schedule, see nextStreamTarget. Other intervals must lie
        // within the limits, which keeps the division there away from tiny divisors.
        if (m.tickInterval < 0 || m.tickInterval > kMaxTickInterval ||
            (m.tickInterval > 0 && m.tickInterval < kMinTickInterval))
            fail("bad tick interval");
        if (m.phase < 0 || m.phase >= kMaxTickInterval) fail("bad stream phase");
        out = m; break;
    }
    default: fail("unknown message type " + std::to_string(static_cast<int>(type)));
    }
    f.end();
    // The packet's array length is already limited, but batches decoded earlier may have added
    // more than one entry each.
    if (all.size() >= kMaxMessagesPerPacket) fail("too many messages");
    all.push_back(std::move(out));
}

} // namespace

// The visitor has one overload per alternative, so a new message type does not compile until it is
// named here. The batch types SendStreams and StreamsReceived are not returned, as they stand for
// a wire form and not for a Message.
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
        MsgType operator()(const RoomElsewhere&) { return MsgType::RoomElsewhere; }
        MsgType operator()(const StreamSchedule&) { return MsgType::StreamSchedule; }
    };
    return std::visit(V{}, m);
}

// For logs and errors. Unlike typeOf it knows the two batch types as well.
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
    case MsgType::SendStreams: return "SendStreams";
    case MsgType::StreamsReceived: return "StreamsReceived";
    case MsgType::RoomElsewhere: return "RoomElsewhere";
    case MsgType::StreamSchedule: return "StreamSchedule";
    case MsgType::Instantiated: return "Instantiated";
    case MsgType::Destroyed: return "Destroyed";
    case MsgType::NicknameChanged: return "NicknameChanged";
    }
    return "?";
}

// The writer's state. buf holds finished messages back to back without a packet head, and others
// counts them. At most one of the two batches is open at a time, and its records are not yet in
// buf.
struct PacketWriter::Body {
    msgpack::sbuffer buf;
    size_t others = 0;  // messages in buf
    StreamBatch up{MsgType::SendStream};
    StreamBatch down{MsgType::StreamReceived};
};

// The writer owns its Body. Construction and deletion stand here because the type is complete only
// after the definition above.
PacketWriter::PacketWriter() : body_(new Body) {}
PacketWriter::~PacketWriter() { delete body_; }

void PacketWriter::add(const Message& m) {
    // Counts the messages given to the writer, stream records included, whereas Body::others
    // counts finished messages on the wire.
    ++count_;
    Body& b = *body_;
    // Messages keep their order: a batch ends where another kind of message comes.
    if (const auto* s = std::get_if<SendStream>(&m)) {
        // A batch of the other direction has to be written first, both to keep the order and to
        // leave just one batch open.
        b.others += b.down.close(b.buf);
        b.others += b.up.add(0, s->viewId, s->sentTime, s->items, b.buf);
        return;
    }
    if (const auto* s = std::get_if<StreamReceived>(&m)) {
        b.others += b.up.close(b.buf);
        b.others += b.down.add(s->sender, s->viewId, s->sentTime, s->items, b.buf);
        return;
    }
    // At most one of the two calls writes anything, so it does not matter which runs first.
    b.others += b.up.close(b.buf) + b.down.close(b.buf);
    Packer p(b.buf);
    std::visit(Encoder{p}, m);
    ++b.others;
}

// Adds m only if this code's own decoder accepts it as a packet of its own. On failure the writer
// is left unchanged, the result is false and error, when given, receives the reason. maxBytes is
// applied to that lone packet; the size of the packet being built is for the caller to watch
// through size().
bool PacketWriter::addChecked(const Message& m, size_t maxBytes, std::string* error) {
    if (std::holds_alternative<SendStream>(m) || std::holds_alternative<StreamReceived>(m)) {
        // A stream record's bytes depend on the open batch, so the trial uses a separate writer
        // and add() then encodes the record again in its real place.
        PacketWriter alone;
        alone.add(m);
        std::vector<Message> check;
        DecodeResult r = decode(alone.finish(), check, maxBytes);
        if (!r.ok) {
            if (error) *error = r.error;
            return false;
        }
        add(m);
        return true;
    }
    // Other messages have the same bytes wherever they stand, so the trial encoding is kept and
    // copied below.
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
    // Done after the check, so a refused message does not end the open batch.
    body_->others += body_->up.close(body_->buf) + body_->down.close(body_->buf);
    // An array of one has a single-byte head in MessagePack; what follows is the message itself.
    body_->buf.write(one.data() + 1, one.size() - 1);  // without its one-byte array head
    ++count_;
    ++body_->others;
    return true;
}

// Builds the packet from head, finished messages and open batch. It does not change the writer, so
// more can be added afterwards and finish() called again. A writer without messages gives an empty
// array, which decode() refuses.
std::vector<uint8_t> PacketWriter::finish() const {
    msgpack::sbuffer head;
    Packer p(head);
    // The open batch is written after the rest (only one of the two can be open).
    msgpack::sbuffer streams;
    // Closing ends a batch, so copies are closed and the originals stay open for further records.
    StreamBatch up = body_->up, down = body_->down;
    size_t open = up.close(streams) + down.close(streams);
    // The head can be written only now, since its length depends on the final count.
    p.pack_array(static_cast<uint32_t>(body_->others + open));
    std::vector<uint8_t> out(head.size() + body_->buf.size() + streams.size());
    std::memcpy(out.data(), head.data(), head.size());
    // An empty buffer may have a null data pointer, which memcpy must not be given even for zero
    // bytes.
    if (body_->buf.size()) std::memcpy(out.data() + head.size(), body_->buf.data(), body_->buf.size());
    if (streams.size()) std::memcpy(out.data() + head.size() + body_->buf.size(), streams.data(), streams.size());
    return out;
}

// An upper estimate of what finish() returns: 5 bytes are the longest array head, and openSize()
// adds its own reserve.
size_t PacketWriter::size() const { return body_->buf.size() + body_->up.openSize() + body_->down.openSize() + 5; }

// Drops finished messages and open batches alike, leaving the writer ready for another packet.
void PacketWriter::clear() {
    body_->buf.clear();
    body_->others = 0;
    body_->up.clear();
    body_->down.clear();
    count_ = 0;
}

// Gives the next moment later than after that lies on the schedule: phase plus a whole number of
// periods. Without a tick interval there is nothing to align to and after itself is returned; the
// negated test also catches NaN.
double nextStreamTarget(const StreamSchedule& s, double interval, double after) {
    if (!(s.tickInterval > 0)) return after;
    // The nearest whole number of ticks, at least one. An interval of 0.1 with ticks of 0.03 gives
    // 3 ticks or 0.09; with phase 0.01 and after 0.2, the quotient 2.11 rounds down to 2, and the
    // result is 0.01 + 3 * 0.09 = 0.28.
    double period = std::max(1.0, std::round(interval / s.tickInterval)) * s.tickInterval;
    // (A moment just reached counts as past, whatever the rounding of the division.)
    return s.phase + (std::floor((after - s.phase) / period + 1e-6) + 1) * period;
}

// A packet with a single message. Nothing is checked here; addChecked is the form that does.
std::vector<uint8_t> encode(const Message& m) {
    PacketWriter w;
    w.add(m);
    return w.finish();
}

// Replaces the contents of out with the packet's messages. It is all or nothing: one bad message
// refuses the whole packet and leaves out empty, with the reason in the result.
DecodeResult decode(std::span<const uint8_t> packet, std::vector<Message>& out, size_t maxBytes) {
    out.clear();
    DecodeResult r;
    if (packet.empty()) {
        r.error = "empty packet";
        return r;
    }
    // Tested before unpacking, so an oversized packet costs no parsing.
    if (packet.size() > maxBytes) {
        r.error = "packet of " + std::to_string(packet.size()) + " bytes over the limit";
        return r;
    }
    try {
        size_t off = 0;
        // The handle owns the unpacked objects that Fields points to, so it has to live until the
        // last message is read. The messages themselves hold copies.
        msgpack::object_handle h = msgpack::unpack(reinterpret_cast<const char*>(packet.data()), packet.size(), off,
                                                   nullptr, nullptr, unpackLimit());
        // The library accepts bytes after the first object, so this has to be tested separately.
        if (off != packet.size()) fail("trailing bytes after the packet");
        const msgpack::object& root = h.get();
        if (root.type != msgpack::type::ARRAY) fail("packet is not an array");
        if (root.via.array.size == 0 || root.via.array.size > kMaxMessagesPerPacket) fail("bad message count");
        // A first guess; stream batches can make out longer than the array.
        out.reserve(root.via.array.size);
        for (uint32_t i = 0; i < root.via.array.size; ++i) readMessage(root.via.array.ptr[i], out);
        r.ok = true;
    } catch (const DecodeError& e) {
        // Messages decoded before the bad one are dropped as well.
        out.clear();
        r.error = e.what();
    } catch (const std::exception& e) {
        // Exceptions of the library end here, for instance on truncated input or an exceeded
        // unpack limit, and the prefix tells them from the checks in this code.
        out.clear();
        r.error = std::string("malformed: ") + e.what();
    }
    return r;
}

// The limit counts bytes, not characters. Bytes of 0x80 and above pass, so UTF-8 names are
// allowed, though their encoding is not verified.
bool validName(std::string_view s) {
    if (s.empty() || s.size() > kMaxNameBytes) return false;
    // Must be unsigned: with a signed char the bytes from 0x80 up would be negative and fall under
    // the 0x20 test.
    for (unsigned char c : s)
        if (c < 0x20 || c == 0x7f) return false;
    return true;
}

} // namespace vel::wire
