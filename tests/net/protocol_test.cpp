// The wire codec: typed values survive the trip, and the decoder rejects every malformed or
// over-limit packet with a reason instead of crashing or guessing.
#include <gtest/gtest.h>

#include "platform/net/net_stream.h"
#include "platform/net/protocol.h"

using namespace vel;
using namespace vel::wire;

namespace {

NetList roundTrip(const NetList& args) {
    std::vector<Message> out;
    auto r = decode(encode(SendRpc{777, "Call", 0, 0, 1.25, args}), out);
    EXPECT_TRUE(r.ok) << r.error;
    if (out.size() != 1) return {};
    return std::get<SendRpc>(out[0]).args;
}

std::vector<uint8_t> bytes(std::initializer_list<int> b) {
    std::vector<uint8_t> v;
    for (int x : b) v.push_back(static_cast<uint8_t>(x));
    return v;
}

} // namespace

TEST(Protocol, ValuesKeepTheirTypes) {
    const NetList values = {
        NetValue(), NetValue(true), NetValue(false), NetValue(0), NetValue(-7), NetValue(INT32_MAX), NetValue(INT32_MIN),
        NetValue(1.0f), NetValue(0.0f), NetValue(-2.5f), NetValue(3.0), NetValue(1e300), NetValue("DriveGround"),
        NetValue(""), NetValue(NetBytes{{0, 1, 255}}), NetValue(Vec3{1, -2, 3.5f}), NetValue(Quat{0, 0.7071f, 0, 0.7071f}),
        NetValue(Color{1, 0, 0, 1}), NetValue(NetList{NetValue(1), NetValue(NetList{NetValue("x")})}),
    };
    NetList back = roundTrip(values);
    ASSERT_EQ(back.size(), values.size());
    for (size_t i = 0; i < values.size(); ++i) {
        EXPECT_EQ(back[i].type(), values[i].type()) << i << " " << values[i].describe();
        EXPECT_EQ(back[i], values[i]) << i << " " << values[i].describe();
    }
}

TEST(Protocol, EveryMessageShapeSurvivesAPacket) {
    JoinedRoom j;
    j.created = true;
    j.name = "CyberTown";
    j.maxPlayers = 10;
    j.localActor = 2;
    j.masterActor = 1;
    j.roomProperties = {{"RaceStatus", NetValue("None")}};
    j.players = {PlayerEntry{1, "A", {{"PlayerLevel", NetValue(300)}}}, PlayerEntry{2, "B", {}}};
    j.objects = {InstantiatedEntry{1, Instantiate{1001, 2, "Car", {1, 2, 3}, {0, 0, 0, 1}, 0, {NetValue(5)}}}};
    PacketWriter w;
    w.add(Hello{kProtocolVersion, "app", "nick"});
    w.add(j);
    w.add(OperationFailed{1, ReturnCode::RoomFull, "Room full"});
    w.add(StreamReceived{2, 2001, 10.5, {NetValue(Vec3{}), NetValue(Quat{})}});
    w.add(RoomList{{RoomInfo{"DriveGround", 3, 0, true}}});
    std::vector<Message> out;
    auto r = decode(w.finish(), out);
    ASSERT_TRUE(r.ok) << r.error;
    ASSERT_EQ(out.size(), 5u);
    const auto& jb = std::get<JoinedRoom>(out[1]);
    EXPECT_EQ(jb.name, "CyberTown");
    EXPECT_EQ(jb.players[0].properties.at("PlayerLevel"), NetValue(300));
    EXPECT_EQ(jb.objects[0].object.templateName, "Car");
    EXPECT_EQ(jb.objects[0].object.viewCount, 2);
    EXPECT_EQ(jb.objects[0].object.position, (Vec3{1, 2, 3}));
    EXPECT_EQ(std::get<OperationFailed>(out[2]).code, ReturnCode::RoomFull);
    EXPECT_EQ(std::get<RoomList>(out[4]).rooms[0].playerCount, 3);
}

TEST(Protocol, MalformedPacketsAreRejectedWithAReason) {
    std::vector<uint8_t> ok = encode(Ping{1.0});
    std::vector<uint8_t> truncated(ok.begin(), ok.end() - 2);
    std::vector<uint8_t> trailing = ok;
    trailing.push_back(0x00);
    NetList deep = {NetValue(1)};
    for (int i = 0; i < 6; ++i) deep = {NetValue(deep)};
    NetList longList(kMaxListItems + 1, NetValue(1));
    const struct {
        const char* name;
        std::vector<uint8_t> packet;
    } cases[] = {
        {"empty", {}},
        {"not an array", bytes({0x01})},
        {"no messages", bytes({0x90})},
        {"truncated", truncated},
        {"trailing bytes", trailing},
        {"unknown type", bytes({0x91, 0x91, 0x7f})},
        {"too few fields", bytes({0x91, 0x91, static_cast<int>(MsgType::Ping)})},
        {"field of wrong type", bytes({0x91, 0x92, static_cast<int>(MsgType::Ping), 0xa1, 'x'})},
        {"integer out of range", bytes({0x91, 0x92, static_cast<int>(MsgType::SetMaxPlayers), 0xcf, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff})},
        {"huge array header", bytes({0x91, 0xdd, 0xff, 0xff, 0xff, 0xff})},
        {"bad ext size", bytes({0x91, 0x92, static_cast<int>(MsgType::Destroy), 0xd6, 0x01, 0, 0, 0, 0})},
        {"lists too deep", encode(SendRpc{1, "C", 0, 0, 0, deep})},
        {"list too long", encode(SendRpc{1, "C", 0, 0, 0, longList})},
        {"string too long", encode(SendRpc{1, "C", 0, 0, 0, {NetValue(std::string(kMaxTextBytes + 1, 'x'))}})},
        {"name too long", encode(JoinRoom{std::string(kMaxNameBytes + 1, 'r')})},
        {"name with control char", encode(JoinRoom{"a\nb"})},
        {"empty name", encode(JoinRoom{""})},
        {"bad call target", encode(SendRpc{1, "C", 9, 0, 0, {}})},
        {"nan time", encode(Ping{NAN})},
    };
    for (const auto& c : cases) {
        std::vector<Message> out;
        auto r = decode(c.packet, out);
        EXPECT_FALSE(r.ok) << c.name;
        EXPECT_FALSE(r.error.empty()) << c.name;
        EXPECT_TRUE(out.empty()) << c.name;
    }
    std::vector<Message> out;
    EXPECT_FALSE(decode(std::vector<uint8_t>(kMaxClientPacketBytes + 1, 0x90), out, kMaxClientPacketBytes).ok);
}

TEST(Protocol, CheckedAddRefusesWhatTheReceiverWouldDropAndKeepsThePacket) {
    PacketWriter w;
    ASSERT_TRUE(w.addChecked(SendRpc{777, "WriteMSG", 0, 0, 0, {NetValue("A"), NetValue("hi")}}, kMaxClientPacketBytes));
    std::string why;
    EXPECT_FALSE(w.addChecked(SendRpc{777, "WriteMSG", 0, 0, 0, {NetValue(std::string(100000, 'x'))}},
                              kMaxClientPacketBytes, &why));
    EXPECT_FALSE(why.empty());
    ASSERT_TRUE(w.addChecked(Destroy{1001}, kMaxClientPacketBytes));
    std::vector<Message> out;
    ASSERT_TRUE(decode(w.finish(), out, kMaxClientPacketBytes).ok);
    EXPECT_EQ(out.size(), 2u);
}

TEST(Protocol, StreamReadsStopAtATypeError) {
    NetStream s({NetValue(Vec3{1, 2, 3}), NetValue(5), NetValue(Vec3{})});
    Vec3 p;
    Quat q;
    EXPECT_TRUE(s.read(p));
    EXPECT_FALSE(s.read(q));
    EXPECT_EQ(s.error(), "stream item 1 is int, expected quat");
    EXPECT_EQ(q, Quat{});
    EXPECT_EQ(s.remaining(), 2u);
    NetStream empty(std::vector<NetValue>{});
    EXPECT_FALSE(empty.read(p));
    EXPECT_TRUE(empty.failed());
}
