// The server's WebSocket door: what a page's connection may send and what it is told, a room of
// players on both doors, and a peer that stops reading while the room streams at it.
#include "net_harness.h"
#include "platform/net/websocket_close.h"
#include "raw_websocket.h"

using namespace nettest;
using vel::DisconnectCause;
using vel::NetTransport;
namespace wire = vel::wire;

namespace {

// These cases pick their transports themselves: they run once, in the datagram pass.
#define ONCE_PER_AREA()                                                                           \
    do {                                                                                          \
        if (testTransport() != NetTransport::Enet) GTEST_SKIP() << "run as net.WebSocketDoor.*"; \
    } while (0)

wire::Hello hello(const std::string& name) { return wire::Hello{vel::kProtocolVersion, kAppA, name}; }

bool pumpWs(std::vector<Client*> clients, std::vector<RawWebSocket*> raws, const std::function<bool()>& pred,
            double seconds = kWait) {
    return pumpUntil(clients, [&] {
        for (auto* r : raws) r->service();
        return pred();
    }, seconds);
}

} // namespace

TEST(WebSocketDoor, APacketArrivesWholeHoweverItsFrameIsCut) {
    ONCE_PER_AREA();
    TestServer server;
    const std::vector<uint8_t> packet = RawWebSocket::packet(hello("Cut"));
    const std::vector<uint8_t> whole = RawWebSocket::frame(RawWebSocket::Binary, packet);
    // Cut after every byte: one write per byte, the server reading in between.
    {
        RawWebSocket raw(server.webSocketPort());
        ASSERT_TRUE(raw.upgraded());
        for (uint8_t b : whole) {
            ASSERT_TRUE(raw.writeAll({b}));
            std::this_thread::sleep_for(std::chrono::microseconds(300));
        }
        EXPECT_TRUE(pumpWs({}, {&raw}, [&] { return raw.last<wire::Welcome>() != nullptr; }));
    }
    // And as a message of several frames, split at each byte of the packet.
    for (size_t cut = 1; cut < packet.size(); cut += 7) {
        RawWebSocket raw(server.webSocketPort());
        ASSERT_TRUE(raw.upgraded());
        std::vector<uint8_t> first(packet.begin(), packet.begin() + static_cast<long>(cut));
        std::vector<uint8_t> rest(packet.begin() + static_cast<long>(cut), packet.end());
        auto a = RawWebSocket::frame(RawWebSocket::Binary, first, /*fin=*/false);
        auto b = RawWebSocket::frame(RawWebSocket::Continuation, rest);
        a.insert(a.end(), b.begin(), b.end());
        ASSERT_TRUE(raw.writeAll(a));
        EXPECT_TRUE(pumpWs({}, {&raw}, [&] { return raw.last<wire::Welcome>() != nullptr; })) << "cut at " << cut;
    }
    EXPECT_EQ(server.server().stats().badMessages.load(), 0u);
}

TEST(WebSocketDoor, WhatAPageMustNotSendCostsItItsConnectionOrTheMessageAndNobodyElseAnything) {
    ONCE_PER_AREA();
    vel::ServerConfig cfg = testConfig();
    cfg.maxBadMessages = 2;
    TestServer server(cfg);
    Client a("A", server.webSocketPort(), kAppA, NetTransport::WebSocket);
    ASSERT_TRUE(enterRoom({&a}, a, "R"));

    // A frame whose header says more than a packet may hold: refused from the header, its
    // payload never sent (nor waited for), with the close code for a message too big.
    {
        RawWebSocket raw(server.webSocketPort());
        ASSERT_TRUE(raw.upgraded());
        ASSERT_TRUE(raw.writeAll(RawWebSocket::frame(RawWebSocket::Binary, {}, true, 64ull * 1024 * 1024)));
        ASSERT_TRUE(pumpWs({&a}, {&raw}, [&] { return raw.gone(); }));
        EXPECT_EQ(raw.closeCode, vel::kCloseTooBig);
        EXPECT_TRUE(pumpUntil({&a}, [&] { return server.server().stats().webSocketOversize.load() == 1; }));
        EXPECT_EQ(vel::causeOfCloseCode(raw.closeCode), static_cast<uint32_t>(DisconnectCause::TooManyBadMessages));
    }
    // A text message is not a packet: one that is not even text ends the connection at once;
    // well-formed text is a bad message each, then a kick with its cause.
    struct TextCase {
        std::vector<uint8_t> payload;
        uint16_t closeCode;
    } texts[] = {
        {RawWebSocket::packet(hello("Text")), 1007},
        {{'h', 'e', 'l', 'l', 'o'}, vel::closeCodeOf(DisconnectCause::TooManyBadMessages)},
    };
    for (const TextCase& c : texts) {
        RawWebSocket raw(server.webSocketPort());
        ASSERT_TRUE(raw.upgraded());
        auto text = RawWebSocket::frame(RawWebSocket::Text, c.payload);
        for (int i = 0; i < 4; ++i) raw.writeAll(text);
        ASSERT_TRUE(pumpWs({&a}, {&raw}, [&] { return raw.gone(); }));
        EXPECT_EQ(raw.last<wire::Welcome>(), nullptr);
        EXPECT_EQ(raw.closeCode, c.closeCode);
        EXPECT_EQ(vel::causeOfCloseCode(raw.closeCode), static_cast<uint32_t>(DisconnectCause::TooManyBadMessages));
    }
    // A close in the middle of a message, and a connection cut inside a frame: both forgotten.
    {
        RawWebSocket raw(server.webSocketPort());
        ASSERT_TRUE(raw.upgraded());
        raw.send(hello("Half"));
        ASSERT_TRUE(pumpWs({&a}, {&raw}, [&] { return raw.last<wire::Welcome>() != nullptr; }));
        auto part = RawWebSocket::frame(RawWebSocket::Binary, {0x91, 0x92}, /*fin=*/false);
        auto close = RawWebSocket::frame(RawWebSocket::Close, {0x03, 0xe8});
        part.insert(part.end(), close.begin(), close.end());
        raw.writeAll(part);
        ASSERT_TRUE(pumpWs({&a}, {&raw}, [&] { return raw.gone(); }));
    }
    {
        RawWebSocket raw(server.webSocketPort());
        ASSERT_TRUE(raw.upgraded());
        auto f = RawWebSocket::frame(RawWebSocket::Binary, RawWebSocket::packet(hello("Cut off")));
        f.resize(f.size() / 2);
        raw.writeAll(f);
    }
    EXPECT_TRUE(pumpUntil({&a}, [&] { return server.server().stats().webSocketPeers.load() == 1; }));
    EXPECT_TRUE(a.rc->inRoom());
    EXPECT_TRUE(a.rc->currentRoom()->setProperties({{"k", vel::NetValue(1)}}));
    EXPECT_TRUE(pumpUntil({&a}, [&] { return a.rec.has("roomProps"); }));
}

TEST(WebSocketDoor, APageFromAnOriginNotAllowedIsRefusedAtTheUpgrade) {
    ONCE_PER_AREA();
    vel::ServerConfig cfg = testConfig();
    cfg.allowedOrigins = {"https://play.velmora.test"};
    TestServer server(cfg);
    struct Case {
        std::string origin;
        bool admitted;
    } cases[] = {
        {"https://play.velmora.test", true},
        {"https://evil.test", false},
        {"https://play.velmora.test.evil.test", false},
        {"", false},  // no page at all says where it comes from
    };
    int refused = 0;
    for (const Case& c : cases) {
        RawWebSocket raw(server.webSocketPort(), c.origin);
        EXPECT_EQ(raw.upgraded(), c.admitted) << c.origin << ": " << raw.status;
        if (!c.admitted) {
            EXPECT_EQ(raw.status, 403) << c.origin;
            ++refused;
            continue;
        }
        raw.send(hello("Page"));
        EXPECT_TRUE(pumpWs({}, {&raw}, [&] { return raw.last<wire::Welcome>() != nullptr; })) << c.origin;
    }
    EXPECT_EQ(server.server().stats().webSocketRefusedUpgrades.load(), static_cast<uint64_t>(refused));
}

// Two players on each door in one room: every one sees the others' cars move and their calls,
// and sees the ones who leave go.
TEST(MixedRoom, PlayersOnBothDoorsStreamCallAndLeaveAsOneRoom) {
    ONCE_PER_AREA();
    TestServer server;
    Client e1("E1", server.port(), kAppA, NetTransport::Enet), e2("E2", server.port(), kAppA, NetTransport::Enet);
    Client w1("W1", server.webSocketPort(), kAppA, NetTransport::WebSocket),
        w2("W2", server.webSocketPort(), kAppA, NetTransport::WebSocket);
    std::vector<Client*> all{&e1, &w1, &e2, &w2};
    for (Client* c : all) ASSERT_TRUE(enterRoom(all, *c, "Mixed")) << c->world->name();
    for (Client* c : all) {
        vel::WorldScope scope(*c->world);
        c->rc->instantiate("Car", {}, vel::Quat::identity());
    }
    // Each car moves to its own place; each world's three copies must get there.
    auto spot = [](int i) { return vel::Vec3{10.0f * static_cast<float>(i + 1), 0, 0}; };
    auto own = [](Client* c) {
        for (CarProbe* p : c->cars())
            if (p->object().get<vel::NetworkView>()->isMine()) return p;
        return static_cast<CarProbe*>(nullptr);
    };
    ASSERT_TRUE(pumpUntil(all, [&] {
        for (Client* c : all)
            if (c->cars().size() != 4 || !own(c)) return false;
        return true;
    }));
    for (size_t i = 0; i < all.size(); ++i) own(all[i])->object().setPosition(spot(static_cast<int>(i)));
    EXPECT_TRUE(pumpUntil(all, [&] {
        for (Client* c : all)
            for (CarProbe* p : c->cars()) {
                if (p == own(c)) continue;
                int owner = p->object().get<vel::NetworkView>()->owner()->actorNumber();
                if (vel::Vec3::distance(p->position, spot(owner - 1)) > 0.01f) return false;
            }
        return true;
    }));
    // A call from a player of each door reaches every copy of its car.
    for (Client* c : {&e1, &w1}) {
        vel::WorldScope scope(*c->world);
        own(c)->object().get<vel::NetworkView>()->rpc("Say", vel::RpcTargets::Others, std::string("hi"),
                                                      int32_t{c == &e1 ? 1 : 2});
    }
    EXPECT_TRUE(pumpUntil(all, [&] {
        int heard = 0;
        for (Client* c : all)
            for (CarProbe* p : c->cars()) heard += static_cast<int>(p->calls.size());
        return heard == 6;  // each of the two calls by the three others
    }));
    // One of each door leaves; the two left see both go, with their cars.
    int e2Actor = e2.rc->localPlayer()->actorNumber(), w2Actor = w2.rc->localPlayer()->actorNumber();
    e2.rc->leaveRoom(false);
    w2.rc->disconnect();
    EXPECT_TRUE(pumpUntil(all, [&] {
        for (Client* c : {&e1, &w1})
            if (!c->rec.has("left:" + std::to_string(e2Actor)) || !c->rec.has("left:" + std::to_string(w2Actor)) ||
                c->cars().size() != 2 || c->rc->playerCount() != 2)
                return false;
        return true;
    }));
}

// A page that stops reading while its room streams and calls at it: the states it is behind on
// are dropped (newer ones follow), what waits for it stays within the bound, and once the room's
// reliable messages would pass the bound it is dropped with ServerTimeout, which it reads when
// it reads again. The other players carry on.
TEST(WebSocketDoor, APeerThatStopsReadingCostsABoundedQueueThenItsPlace) {
    ONCE_PER_AREA();
    vel::ServerConfig cfg = testConfig();
    cfg.silenceTimeout = 60.0f;  // it is dropped for what waits for it, not for silence
    cfg.messagesPerSecond = 5000;
    cfg.messageBurst = 5000;
    cfg.webSocketQueueBytes = static_cast<int>(wire::kMaxServerPacketBytes);
    TestServer server(cfg);

    RawWebSocket slow(server.webSocketPort(), "", /*receiveBuffer=*/4096);
    ASSERT_TRUE(slow.upgraded());
    slow.send(hello("Slow"));
    slow.send(wire::JoinOrCreateRoom{"Busy"});
    ASSERT_TRUE(pumpWs({}, {&slow}, [&] { return slow.last<wire::JoinedRoom>() != nullptr; }));

    // Three senders on the datagram door, each with a car whose states are big.
    std::vector<std::unique_ptr<RawClient>> senders;
    std::vector<RawClient*> raws;
    for (int i = 0; i < 3; ++i) {
        senders.push_back(std::make_unique<RawClient>(server.port()));
        raws.push_back(senders.back().get());
    }
    ASSERT_TRUE(pumpRaw({}, raws, [&] { return std::all_of(raws.begin(), raws.end(), [](RawClient* r) { return r->connected(); }); }));
    std::vector<int> views;
    for (size_t i = 0; i < raws.size(); ++i) {
        raws[i]->send(hello("S" + std::to_string(i)));
        raws[i]->send(wire::JoinOrCreateRoom{"Busy"});
    }
    ASSERT_TRUE(pumpRaw({}, raws, [&] {
        return std::all_of(raws.begin(), raws.end(), [](RawClient* r) { return r->last<wire::JoinedRoom>() != nullptr; });
    }));
    for (RawClient* r : raws) {
        int view = r->last<wire::JoinedRoom>()->localActor * vel::NetworkView::kViewIdsPerActor + 1;
        views.push_back(view);
        r->send(wire::Instantiate{view, 1, "Car", {}, vel::Quat::identity(), 0, {}});
    }
    const vel::NetValue state(vel::NetBytes{std::vector<uint8_t>(1000, 0x5a)});
    auto stream = [&] {
        for (size_t i = 0; i < raws.size(); ++i)
            raws[i]->send(wire::SendStream{views[i], 0, {state}}, wire::kChannelStream);
    };

    // Streams alone: dropped, never a reason to drop the peer.
    const auto& st = server.server().stats();
    EXPECT_TRUE(pumpRaw({}, raws, [&] {
        stream();
        return st.webSocketStreamDrops.load() >= 200;
    })) << "no stream was dropped: the slow reader's socket never filled";
    EXPECT_EQ(st.webSocketOverflows.load(), 0u);
    EXPECT_FALSE(slow.gone());
    // One packet being written and the bound's worth of the newest states.
    EXPECT_LE(st.webSocketWaitingPeak.load(), 64u * 1024) << "the streams it was behind on piled up";

    // Reliable messages it cannot take: the bound, then its place.
    const vel::NetValue big(vel::NetBytes{std::vector<uint8_t>(3000, 0x33)});
    EXPECT_TRUE(pumpRaw({}, raws, [&] {
        stream();
        for (RawClient* r : raws) r->send(wire::SetRoomProperties{{{"a", big}, {"b", big}, {"c", big}, {"d", big}}});
        return st.webSocketOverflows.load() >= 1;
    })) << "the slow reader was never dropped";
    EXPECT_LE(st.webSocketWaitingPeak.load(), static_cast<uint64_t>(cfg.webSocketQueueBytes));
    // Reading again, it finds what was written before the drop and then the cause.
    EXPECT_TRUE(pumpWs({}, {&slow}, [&] { return slow.gone(); }));
    EXPECT_EQ(slow.closeCode, vel::closeCodeOf(DisconnectCause::ServerTimeout));
    EXPECT_TRUE(std::all_of(raws.begin(), raws.end(), [](RawClient* r) { return r->connected(); }));
    EXPECT_TRUE(pumpRaw({}, raws, [&] { return st.webSocketPeers.load() == 0; }));
}
