// Shared pieces of the room-service tests: a server on 127.0.0.1 with a free port, game
// clients (each its own world) advanced in lockstep, a recording listener and a raw client
// that speaks the wire protocol directly (to send what a well-behaved client never would).
#pragma once

#include <enet/enet.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/core/scene_object.h"
#include "platform/core/world.h"
#include "platform/net/net_observer.h"
#include "platform/net/network_view.h"
#include "platform/net/protocol.h"
#include "platform/net/room_client.h"
#include "platform/net/room_listener.h"
#include "server/embedded_server.h"

namespace nettest {

inline constexpr const char* kAppA = "aaaaaaaa-0000-4000-8000-000000000001";
inline constexpr const char* kAppB = "bbbbbbbb-0000-4000-8000-000000000002";
// s any condition in these tests may take at most: a guard against a hang, generous for a
// sanitizer build on a loaded 2-core machine; a condition that holds ends the wait at once.
inline constexpr double kWait = 30.0;

// The transport the test clients use: ENet, or WebSocket when the area runs a second time
// with --transport=websocket (ctest names those cases AREA.ws.*; VELMORA_TEST_TRANSPORT=websocket
// does the same by hand). Servers open both doors either way.
inline vel::NetTransport testTransport() {
    static const vel::NetTransport t = [] {
        for (const std::string& a : testing::internal::GetArgvs())
            if (a == "--transport=websocket") return vel::NetTransport::WebSocket;
        const char* e = std::getenv("VELMORA_TEST_TRANSPORT");
        return e && std::string(e) == "websocket" ? vel::NetTransport::WebSocket : vel::NetTransport::Enet;
    }();
    return t;
}
// For a case about datagrams themselves (ENet's resends and time-outs, a raw ENet stand-in).
#define ENET_ONLY(why)                                                                   \
    do {                                                                                 \
        if (nettest::testTransport() != vel::NetTransport::Enet) GTEST_SKIP() << (why); \
    } while (0)

// The port of the server's door the test clients use.
inline uint16_t clientPortOf(const vel::RoomServer& s, vel::NetTransport t = testTransport()) {
    return t == vel::NetTransport::WebSocket ? s.webSocketPort() : s.port();
}

inline vel::ServerConfig testConfig() {
    vel::ServerConfig c;
    c.bindAddress = "127.0.0.1";
    c.port = 0;
    c.webSocketPort = 0;
    c.apps = {{kAppA, 50}, {kAppB, 50}};
    c.silenceTimeout = 1.0f;
    c.lobbyUpdateInterval = 0.05f;
    c.logLevel = vel::LogLevel::Warn;
    return c;
}

class TestServer {
public:
    explicit TestServer(vel::ServerConfig c = testConfig()) : server_(std::move(c)) {
        EXPECT_TRUE(server_.start());
    }
    uint16_t port() const { return server_.port(); }  // the datagram door
    uint16_t webSocketPort() { return server_.server().webSocketPort(); }
    uint16_t clientPort(vel::NetTransport t = testTransport()) { return clientPortOf(server_.server(), t); }
    vel::RoomServer& server() { return server_.server(); }
    void stop() { server_.stop(); }

private:
    vel::EmbeddedServer server_;
};

// Records every callback as a line ("joined", "left:2", ...) plus the last values.
struct Recorder : vel::RoomListener {
    std::vector<std::string> events;
    vel::DisconnectCause cause = vel::DisconnectCause::None;
    int16_t failCode = 0;
    std::string failMessage;
    std::vector<vel::NetPlayerPtr> leftPlayers;
    std::vector<vel::RoomInfo> rooms;

    bool has(const std::string& e) const { return std::find(events.begin(), events.end(), e) != events.end(); }
    int count(const std::string& e) const { return static_cast<int>(std::count(events.begin(), events.end(), e)); }

    void onConnectedToMaster() override { events.push_back("connected"); }
    void onJoinedRoom() override { events.push_back("joined"); }
    void onCreatedRoom() override { events.push_back("created"); }
    void onJoinRoomFailed(int16_t c, const std::string& m) override { events.push_back("joinFailed"); failCode = c; failMessage = m; }
    void onCreateRoomFailed(int16_t c, const std::string& m) override { events.push_back("createFailed"); failCode = c; failMessage = m; }
    void onLeftRoom() override { events.push_back("leftRoom"); }
    void onDisconnected(vel::DisconnectCause c) override { events.push_back("disconnected"); cause = c; }
    void onJoinedLobby() override { events.push_back("lobby"); }
    void onRoomListUpdate(const std::vector<vel::RoomInfo>& r) override { rooms = r; events.push_back("roomList"); }
    void onPlayerEnteredRoom(const vel::NetPlayerPtr& p) override { events.push_back("entered:" + std::to_string(p->actorNumber())); }
    void onPlayerLeftRoom(const vel::NetPlayerPtr& p) override {
        leftPlayers.push_back(p);
        events.push_back("left:" + std::to_string(p->actorNumber()));
    }
    void onMasterClientSwitched(const vel::NetPlayerPtr& p) override { events.push_back("master:" + std::to_string(p ? p->actorNumber() : 0)); }
    void onRoomPropertiesUpdate(const vel::NetProperties&) override { events.push_back("roomProps"); }
    void onPlayerPropertiesUpdate(const vel::NetPlayerPtr& p, const vel::NetProperties&) override {
        events.push_back("playerProps:" + std::to_string(p->actorNumber()));
    }
};

// What a copy of the test car saw when it started, and what it reads from the stream.
struct CarProbe : vel::Component, vel::NetObserver {
    static inline int made = 0;  // copies made in this process
    CarProbe() { ++made; }
    bool sawOwnerLevel = false;
    int ownerLevel = -1;
    vel::Vec3 position;
    vel::Quat rotation;
    std::string readError;
    int reads = 0;
    int writes = 0;
    bool writeWrongType = false;
    std::vector<std::string> calls;

    void onStart() override {
        auto* view = object().get<vel::NetworkView>();
        if (auto owner = view->owner()) sawOwnerLevel = owner->property("PlayerLevel", ownerLevel);
        view->onRpc<std::string, int32_t>("Say", [this](const std::string& s, int32_t n, const vel::NetMessageInfo& info) {
            calls.push_back(s + ":" + std::to_string(n) + ":" + std::to_string(info.sender->actorNumber()));
        }, this);
    }
    double sentTime = 0;
    void onNetStream(vel::NetStream& s, const vel::NetMessageInfo& info) override {
        if (s.isWriting()) {
            ++writes;
            s.write(object().position());
            if (writeWrongType) s.write(vel::NetValue(1));
            else s.write(object().rotation());
            return;
        }
        ++reads;
        sentTime = info.sentTime;
        if (!s.read(position)) { readError = s.error(); return; }
        if (!s.read(rotation)) { readError = s.error(); return; }
    }
};

struct Client {
    std::unique_ptr<vel::World> world;
    vel::RoomClient* rc = nullptr;
    Recorder rec;

    Client(const std::string& name, uint16_t port, const std::string& appId = kAppA,
           vel::NetTransport transport = testTransport()) {
        vel::WorldConfig wc;
        wc.name = name;
        world = std::make_unique<vel::World>(wc);
        vel::WorldScope scope(*world);
        world->registerTemplate("Car", [](vel::World& w) -> vel::SceneObject& {
            auto& o = w.create("Car");
            o.add<vel::NetworkView>();
            o.add<CarProbe>();
            return o;
        });
        for (int i = 0; i < 3; ++i)
            world->registerScene(i, "scene" + std::to_string(i), [](vel::World&) {});
        world->loadScene(0);
        world->runFrame(1.0f / 60);
        rc = &world->system<vel::RoomClient>();
        rc->settings().appId = appId;
        rc->settings().port = port;
        rc->settings().transport = transport;
        rc->settings().timeout = 1.0f;
        rc->settings().connectTimeout = 1.0f;
        rc->setSendRate(60);
        rc->setSerializationRate(30);
        rc->setNickname(name);
        rc->addListener(rec);
    }
    ~Client() {
        if (world) rc->removeListener(rec);
    }
    void frame() {
        vel::WorldScope scope(*world);
        world->runFrame(1.0f / 60);
    }
    std::vector<CarProbe*> cars() { return world->findAll<CarProbe>(); }
};

// A port nothing listens on, over UDP and TCP alike (bound for a moment, then let go): a
// server started there has both its doors.
inline uint16_t freePort() {
    enet_initialize();
    for (int tries = 0;; ++tries) {
        ENetAddress a{};
        enet_address_set_host_ip(&a, "127.0.0.1");
        a.port = 0;
        ENetHost* h = enet_host_create(&a, 1, 1, 0, 0);
        ENetAddress bound{};
        enet_socket_get_address(h->socket, &bound);
        enet_host_destroy(h);
        // The same number over TCP may be some connection's own end.
        ENetSocket tcp = enet_socket_create(ENET_SOCKET_TYPE_STREAM);
        enet_socket_set_option(tcp, ENET_SOCKOPT_REUSEADDR, 1);
        bool free = enet_socket_bind(tcp, &bound) == 0;
        enet_socket_destroy(tcp);
        if (free || tries >= 50) return bound.port;
    }
}

// Runs every client's frame until pred holds or `seconds` pass; true when it held.
inline bool pumpUntil(std::vector<Client*> clients, const std::function<bool()>& pred, double seconds = kWait) {
    auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < end) {
        for (Client* c : clients) c->frame();
        if (pred()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return pred();
}
inline void pumpFor(std::vector<Client*> clients, double seconds) {
    pumpUntil(clients, [] { return false; }, seconds);
}

inline bool connect(std::vector<Client*> all, Client& c) {
    if (!c.rc->connect()) return false;
    return pumpUntil(all, [&] { return c.rc->isReady(); });
}
inline bool enterRoom(std::vector<Client*> all, Client& c, const std::string& room, vel::RoomOptions o = {}) {
    if (!c.rc->isReady() && !connect(all, c)) return false;
    if (!c.rc->joinOrCreateRoom(room, o)) return false;
    return pumpUntil(all, [&] { return c.rc->inRoom(); });
}

// Speaks the protocol over its own ENet host; messages are sent as given.
class RawClient {
public:
    // from: the local address to send from (another address of the loopback net).
    explicit RawClient(uint16_t port, const char* from = nullptr) {
        enet_initialize();
        ENetAddress local{};
        if (from) enet_address_set_host_ip(&local, from);
        host_ = enet_host_create(from ? &local : nullptr, 1, vel::wire::kChannelCount, 0, 0);
        ENetAddress a{};
        enet_address_set_host_ip(&a, "127.0.0.1");
        a.port = port;
        peer_ = enet_host_connect(host_, &a, vel::wire::kChannelCount, 0);
    }
    ~RawClient() {
        if (peer_ && connected_) enet_peer_disconnect_now(peer_, 0);
        enet_host_destroy(host_);
    }
    void send(const vel::wire::Message& m, uint8_t channel = vel::wire::kChannelReliable) { sendBytes(vel::wire::encode(m), channel); }
    void sendBytes(const std::vector<uint8_t>& d, uint8_t channel = vel::wire::kChannelReliable) {
        ENetPacket* p = enet_packet_create(d.data(), d.size(), channel == 0 ? ENET_PACKET_FLAG_RELIABLE : 0);
        enet_peer_send(peer_, channel, p);
        enet_host_flush(host_);
    }
    // Sends the bytes without copying them (one buffer for many senders): they must outlive
    // this client. Over ENet's own packet limit of the raw client nothing is sent.
    void sendShared(const std::vector<uint8_t>& d) {
        ENetPacket* p = enet_packet_create(d.data(), d.size(), ENET_PACKET_FLAG_RELIABLE | ENET_PACKET_FLAG_NO_ALLOCATE);
        if (enet_peer_send(peer_, vel::wire::kChannelReliable, p) != 0) enet_packet_destroy(p);
        enet_host_flush(host_);
    }
    // Services the socket once; received messages are appended to `received`.
    void service() {
        ENetEvent ev;
        while (enet_host_service(host_, &ev, 0) > 0) {
            if (ev.type == ENET_EVENT_TYPE_CONNECT) connected_ = true;
            if (ev.type == ENET_EVENT_TYPE_DISCONNECT) { connected_ = false; dropped_ = true; disconnectData = ev.data; peer_ = nullptr; }
            if (ev.type == ENET_EVENT_TYPE_RECEIVE) {
                ++packets;
                std::vector<vel::wire::Message> msgs;
                if (!vel::wire::decode(std::span<const uint8_t>(ev.packet->data, ev.packet->dataLength), msgs).ok)
                    ++undecodable;
                for (auto& m : msgs) received.push_back(std::move(m));
                enet_packet_destroy(ev.packet);
            }
        }
    }
    bool connected() const { return connected_; }
    bool dropped() const { return dropped_; }  // the server ended (or refused) the connection
    template <class T>
    const T* last() const {
        for (auto it = received.rbegin(); it != received.rend(); ++it)
            if (auto* p = std::get_if<T>(&*it)) return p;
        return nullptr;
    }
    std::vector<vel::wire::Message> received;
    int packets = 0;  // received
    int undecodable = 0;  // received packets a game client would have dropped whole
    uint32_t disconnectData = 0;

private:
    ENetHost* host_ = nullptr;
    ENetPeer* peer_ = nullptr;
    bool connected_ = false;
    bool dropped_ = false;
};

// Pumps clients and raw clients together.
inline bool pumpRaw(std::vector<Client*> clients, std::vector<RawClient*> raws, const std::function<bool()>& pred,
                    double seconds = kWait) {
    return pumpUntil(clients, [&] {
        for (auto* r : raws) r->service();
        return pred();
    }, seconds);
}

} // namespace nettest
