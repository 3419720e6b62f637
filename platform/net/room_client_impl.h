// What the room client's files share: its transport and wire state and the helpers every
// section uses. Private to platform/net/room_client*.cpp.
#pragma once

#include <algorithm>
#include <chrono>
#include <deque>
#include <functional>
#include <map>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/core/log.h"
#include "platform/core/scene_object.h"
#include "platform/net/client_transport.h"
#include "platform/net/fault_queue.h"
#include "platform/net/protocol.h"
#include "platform/net/repeated_warnings.h"
#include "platform/net/room_client.h"
#include "platform/net/room_listener.h"

namespace vel {

constexpr int kMinRate = 1;
constexpr int kMaxRate = 100;
constexpr int kFirstPings = 4;              // quick pings right after the welcome
constexpr double kFirstPingInterval = 0.1;  // s between those
constexpr size_t kClockSamples = 8;
constexpr double kPendingRpcLifetime = 3.0;  // s a call waits for its view to appear
constexpr size_t kMaxPendingRpcs = 256;
constexpr double kStallThreshold = 0.25;  // s between services beyond which this client was not listening
// Moves one room request may take: to the room's server, and on when its home changed meanwhile.
// Servers that disagree where a room lives cannot bounce a client for ever.
constexpr int kMaxMoves = 3;
// s before the server's moment a state is aimed to arrive by (on top of half the round trip):
// the server's and this client's timing are only good to a millisecond or so.
constexpr double kStreamLeadMargin = 0.003;

inline double realNow() {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

namespace roomclient {
struct OutPacket {
    std::vector<uint8_t> data;
    uint8_t channel;
};
} // namespace roomclient
using roomclient::OutPacket;

struct CachedObject {
    wire::InstantiatedEntry entry;
    Ref<SceneObject> object;
    bool mine = false;
    bool failed = false;  // its template is unknown here: not tried again
};

struct PendingRpc {
    wire::RpcReceived msg;
    double deadline;
};

struct RoomClient::Impl {
    std::unique_ptr<ClientTransport> link;  // while a connection is open or being opened
    bool linkOpen = false;  // the link has not closed (its Closed event not yet seen)
    double connectStarted = 0;
    double lastService = 0;  // real time of the last service of the connection
    // What serviceConnection took in between frames, for the next dispatch; `earlyLink` counts
    // the links opened, so events of a link since replaced are dropped.
    std::deque<TransportEvent> early;
    uint64_t links = 0, earlyLink = 0;
    // The transport's stamp of the last packet from the server (its acknowledgements of our
    // pings included), and the real time it changed: the silence time-out counts from there,
    // since a datagram transport's own only fires at a resend, which backs off to many seconds
    // past the time-out.
    uint64_t lastReceiveStamp = 0;
    double heardAt = 0;
    size_t frontDoor = 0;  // of host:port and the more servers, the one connect() asks first
    size_t serversTried = 0;  // by the connect under way
    bool transportUp = false;
    DisconnectCause refusedCause = DisconnectCause::None;
    std::string refusedMessage;

    std::vector<RoomListener*> listeners;
    std::vector<std::function<void()>> deferred;  // callbacks of operations made outside dispatch
    std::unordered_map<int, NetworkView*> views;
    std::map<int, CachedObject> objects;  // by first view number
    std::vector<PendingRpc> pendingRpcs;
    std::deque<wire::Message> inbox;
    bool pendingCreate = false;  // the running join-or-create / create may report "create failed"
    // The last room request, asked again of the shard that serves the room.
    wire::Message roomRequest;
    bool moving = false;  // connecting to that shard; the listeners saw no disconnect
    bool quietLobby = false;  // the lobby joined again there is not news
    int moves = 0;        // for the request in flight: a server that keeps sending us on is broken
    std::string hostName; // the server connected to (settings().host, or where a move went)
    uint16_t port = 0;
    double helloSentAt = 0;  // real time
    bool suppressDestroySend = false;
    int nextViewSerial = 1;

    wire::PacketWriter reliable;
    wire::PacketWriter stream;
    bool urgent = false;
    double lastFlush = -1e9;       // world unscaled time
    double lastSerialize = -1e9;   // world unscaled time
    wire::StreamSchedule schedule;  // the room's, from the server
    double nextTarget = 0;          // server clock: the schedule's moment the next state aims at
    double lastPing = 0;           // real time
    int pingsSent = 0;
    std::deque<std::pair<double, double>> clockSamples;  // (rtt s, offset s)
    double clockOffset = 0;
    bool haveClock = false;
    double rttSmooth = 0;
    double bestRtt = 0;  // of the clock samples: the way to the server and back with the least queueing

    FaultQueue<OutPacket> outFaults;
    FaultQueue<std::vector<uint8_t>> inFaults;
    RoomClientStats stats;
    RepeatedWarnings warnings;
};

template <class Msg>
bool RoomClient::queueReliable(Msg msg, bool urgent) {
    Impl& m = *impl_;
    if (!m.link || !m.linkOpen) return false;
    std::string why;
    if (m.reliable.size() > wire::kMaxClientPacketBytes / 2 || m.reliable.full()) flushOutgoing(true);
    if (!m.reliable.addChecked(msg, wire::kMaxClientPacketBytes / 2, &why)) {
        world_.log().error(std::string("room client: ") + wire::msgTypeName(wire::typeOf(msg)) + " not sent: " + why);
        return false;
    }
    if (urgent) m.urgent = true;
    return true;
}

template <class F>
void RoomClient::forEachListener(F&& f) {
    auto& v = impl_->listeners;
    for (size_t i = 0; i < v.size(); ++i)
        if (v[i]) f(*v[i]);
    v.erase(std::remove(v.begin(), v.end(), nullptr), v.end());
}

} // namespace vel
