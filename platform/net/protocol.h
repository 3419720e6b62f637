// The wire protocol between room clients and the room server: message records, their
// encoding into packets and the bounds-checked decoder. docs/protocol.md describes every
// message. One ENet packet holds one or more messages; the decoder either accepts a whole
// packet or rejects it with a reason, it never throws and never reads out of bounds.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "platform/core/math.h"
#include "platform/net/net_types.h"
#include "platform/net/net_value.h"

namespace vel::wire {

// --- limits (both ends enforce them; the server drops and counts what breaks them)
inline constexpr size_t kMaxClientPacketBytes = 16 * 1024;   // what a client may send in one packet
inline constexpr size_t kMaxServerPacketBytes = 1024 * 1024; // what the server may send (a room's join state)
// Messages in one packet, a stream batch's states counted one by one: a writer is full at it.
inline constexpr size_t kMaxMessagesPerPacket = 256;
// What each side's transport buffers per peer for packets it has not delivered yet (being
// reassembled, or waiting for an earlier reliable one); beyond it the peer resends later.
inline constexpr size_t kServerWaitingBytes = 8 * kMaxClientPacketBytes;
inline constexpr size_t kClientWaitingBytes = 4 * kMaxServerPacketBytes;
inline constexpr size_t kMaxNameBytes = 64;          // room names, nicknames, call and template names
inline constexpr size_t kMaxAppIdBytes = 64;
inline constexpr size_t kMaxHostBytes = 253;         // a server's name or address in a redirect
inline constexpr size_t kMaxTextBytes = 1024;        // any string value (a chat line)
inline constexpr size_t kMaxBytesValue = 4096;       // a bytes value
inline constexpr size_t kMaxListItems = 64;          // items of one list value, call arguments, stream items
inline constexpr size_t kMaxListDepth = 4;           // lists inside lists
inline constexpr size_t kMaxPropertiesPerUpdate = 32;
// A whole room's or player's properties, as a joiner gets them; the server keeps no more.
inline constexpr size_t kMaxPropertiesInSet = 64;
inline constexpr size_t kMaxRoomsInList = 200;
inline constexpr size_t kMaxPlayersInMessage = 512;
inline constexpr size_t kMaxCachedInMessage = 1024;
inline constexpr int kMaxViewsPerObject = 16;
inline constexpr double kMaxTickInterval = 1.0;  // s; and a stream schedule's phase is below it
// s; a server ticks at most 1000 times a second, and a shorter interval would make a client's
// aim at the schedule overflow (0 stays: no schedule).
inline constexpr double kMinTickInterval = 0.001;

// ENet channels.
inline constexpr uint8_t kChannelReliable = 0;   // operations, calls, properties, objects
inline constexpr uint8_t kChannelStream = 1;     // observed streams, unreliable sequenced
inline constexpr size_t kChannelCount = 2;

enum class MsgType : uint8_t {
    // client -> server
    Hello = 1, Ping, SetNickname, JoinLobby, CreateRoom, JoinRoom, JoinOrCreateRoom, LeaveRoom,
    SetRoomProperties, SetPlayerProperties, SetMaxPlayers, SendRpc, SendStream, Instantiate, Destroy,
    SendStreams,  // on the wire only: the packed batch SendStream records travel in
    // server -> client
    Welcome = 64, Refused, Pong, JoinedLobby, RoomList, LobbyStats, JoinedRoom, OperationFailed, LeftRoom,
    PlayerJoined, PlayerLeft, MasterChanged, RoomPropertiesChanged, PlayerPropertiesChanged,
    MaxPlayersChanged, RpcReceived, StreamReceived, Instantiated, Destroyed, NicknameChanged,
    StreamsReceived,  // on the wire only: the packed batch of StreamReceived records
    RoomElsewhere,
    StreamSchedule,
};

// ---------------------------------------------------------------- client -> server
struct Hello { int32_t protocolVersion = 0; std::string appId; std::string nickname; };
struct Ping { double clientTime = 0; };
struct SetNickname { std::string nickname; };
struct JoinLobby {};
struct CreateRoom { std::string name; int32_t maxPlayers = 0; bool inLobby = true; bool isOpen = true; };
struct JoinRoom { std::string name; };
struct JoinOrCreateRoom { std::string name; int32_t maxPlayers = 0; bool inLobby = true; bool isOpen = true; };
struct LeaveRoom { bool becomeInactive = true; };
struct SetRoomProperties { NetProperties changed; };
// actor: whose properties; the server refuses anything but the sender's own.
struct SetPlayerProperties { int32_t actor = 0; NetProperties changed; };
struct SetMaxPlayers { int32_t maxPlayers = 0; };
// target: RpcTargets as a number; targetActor for RpcTargets::Player.
struct SendRpc { int32_t viewId = 0; std::string name; uint8_t target = 0; int32_t targetActor = 0;
                 double sentTime = 0; NetList args; };
struct SendStream { int32_t viewId = 0; double sentTime = 0; NetList items; };
// The object's views are viewId .. viewId + viewCount - 1, all in the sender's number range.
struct Instantiate { int32_t viewId = 0; int32_t viewCount = 1; std::string templateName; Vec3 position;
                     Quat rotation; int32_t group = 0; NetList data; };
struct Destroy { int32_t viewId = 0; };

// ---------------------------------------------------------------- server -> client
struct Welcome { double serverTime = 0; };
struct Refused { uint8_t cause = 0; std::string message; };  // cause: DisconnectCause
struct Pong { double clientTime = 0; double serverTime = 0; };
struct JoinedLobby {};
struct RoomList { std::vector<RoomInfo> rooms; };
struct LobbyStats { std::vector<LobbyInfo> lobbies; };
struct PlayerEntry { int32_t actor = 0; std::string nickname; NetProperties properties; };
struct InstantiatedEntry { int32_t ownerActor = 0; Instantiate object; };
// Everything a newcomer needs, in one message: player properties come before the cached
// objects so that a copy sees its owner's properties when it starts.
struct JoinedRoom { bool created = false; std::string name; int32_t maxPlayers = 0; bool isOpen = true;
                    int32_t localActor = 0; int32_t masterActor = 0; NetProperties roomProperties;
                    std::vector<PlayerEntry> players; std::vector<InstantiatedEntry> objects; };
enum class Operation : uint8_t { Join = 1, Create = 2 };
struct OperationFailed { uint8_t operation = 0; int16_t code = 0; std::string message; };
struct LeftRoom {};
struct PlayerJoined { PlayerEntry player; };
struct PlayerLeft { int32_t actor = 0; };
struct MasterChanged { int32_t actor = 0; };
struct RoomPropertiesChanged { int32_t byActor = 0; NetProperties changed; };
struct PlayerPropertiesChanged { int32_t actor = 0; NetProperties changed; };
struct MaxPlayersChanged { int32_t maxPlayers = 0; };
struct RpcReceived { int32_t sender = 0; int32_t viewId = 0; std::string name; double sentTime = 0; NetList args; };
struct StreamReceived { int32_t sender = 0; int32_t viewId = 0; double sentTime = 0; NetList items; };
struct Instantiated { InstantiatedEntry entry; };
struct Destroyed { int32_t viewId = 0; };
struct NicknameChanged { int32_t actor = 0; std::string nickname; };
// The room asked for is served by another server (or another shard of this one): the client
// connects to host:port, says hello and asks again. An empty host is the host already reached.
struct RoomElsewhere { std::string host; int32_t port = 0; };
// When the server sends the room's streams on: at every tick (tickInterval s apart on the shared
// clock, from 0), and for this room's senders, whose states it batches, at phase + k * their
// send interval (rounded to whole ticks). A state that arrives just before such a moment waits
// least. tickInterval 0: the server sends after every service, there is nothing to aim at.
struct StreamSchedule { double tickInterval = 0; double phase = 0; };

using Message = std::variant<Hello, Ping, SetNickname, JoinLobby, CreateRoom, JoinRoom, JoinOrCreateRoom, LeaveRoom,
                             SetRoomProperties, SetPlayerProperties, SetMaxPlayers, SendRpc, SendStream, Instantiate,
                             Destroy, Welcome, Refused, Pong, JoinedLobby, RoomList, LobbyStats, JoinedRoom,
                             OperationFailed, LeftRoom, PlayerJoined, PlayerLeft, MasterChanged,
                             RoomPropertiesChanged, PlayerPropertiesChanged, MaxPlayersChanged, RpcReceived,
                             StreamReceived, Instantiated, Destroyed, NicknameChanged, RoomElsewhere,
                             StreamSchedule>;

MsgType typeOf(const Message& m);
const char* msgTypeName(MsgType t);

// Appends messages into one packet. Check size() against the packet limit before sending.
class PacketWriter {
public:
    PacketWriter();
    ~PacketWriter();
    PacketWriter(const PacketWriter&) = delete;
    PacketWriter& operator=(const PacketWriter&) = delete;
    void add(const Message& m);
    // Adds m only when a receiver with this packet limit would accept it on its own (lengths,
    // counts, size); otherwise leaves the packet alone and says why.
    bool addChecked(const Message& m, size_t maxBytes, std::string* error = nullptr);
    size_t count() const { return count_; }
    bool empty() const { return count_ == 0; }
    // One more message would make a packet every decoder refuses: send this one first.
    bool full() const { return count_ >= kMaxMessagesPerPacket; }
    // The packet: a MessagePack array of the messages added so far.
    std::vector<uint8_t> finish() const;
    // Bytes the finished packet would take.
    size_t size() const;
    void clear();

private:
    struct Body;
    Body* body_;
    size_t count_ = 0;
};

// The moment a sender writing every `interval` s aims its next state at: the first of its room's
// schedule after `after` (server clock). Meaningful when the schedule has ticks.
double nextStreamTarget(const StreamSchedule& s, double interval, double after);

// Encodes one message as a packet of its own.
std::vector<uint8_t> encode(const Message& m);

struct DecodeResult {
    bool ok = false;
    std::string error;  // why the packet was rejected
};
// Decodes a whole packet into out (cleared first). On any error out is left empty.
DecodeResult decode(std::span<const uint8_t> packet, std::vector<Message>& out,
                    size_t maxBytes = kMaxServerPacketBytes);

// Checks a name (room, nickname, call, template): 1..kMaxNameBytes bytes, no control characters.
bool validName(std::string_view s);
// Checks a host a client may be sent to: 1..kMaxHostBytes bytes, no spaces or control characters.
// (Inline: the configuration's checks use it without the codec.)
inline bool validHost(std::string_view s) {
    if (s.empty() || s.size() > kMaxHostBytes) return false;
    for (unsigned char c : s)
        if (c <= ' ' || c == 0x7f) return false;
    return true;
}

} // namespace vel::wire
