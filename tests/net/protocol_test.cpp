// The wire codec: typed values survive the trip, and the decoder rejects every malformed or
// over-limit packet with a reason instead of crashing or guessing.
#include <gtest/gtest.h>

#include <functional>

#include "platform/net/net_stream.h"
#include "platform/net/protocol.h"

using namespace vel;
using namespace vel::wire;

namespace {

// The values back from one carrier: a call's arguments, or the items of a stream record either
// way (packed by type, lists tagged).
enum class Carrier { Call, StreamUp, StreamDown };
// Sends values through one encode and decode and returns what came out. If the packet does not
// give exactly one message it returns an empty list, so the caller's size check fails instead of a
// read going out of range. It uses EXPECT because ASSERT cannot be used in a function that returns
// a value.
NetList roundTrip(const NetList& args, Carrier c = Carrier::Call) {
    std::vector<Message> out;
    Message m = SendRpc{777, "Call", 0, 0, 1.25, args};
    if (c == Carrier::StreamUp) m = SendStream{2001, 1.25, args};
    if (c == Carrier::StreamDown) m = StreamReceived{2, 2001, 1.25, args};
    auto r = decode(encode(m), out);
    EXPECT_TRUE(r.ok) << r.error;
    if (out.size() != 1) return {};
    if (c == Carrier::StreamUp) return std::get<SendStream>(out[0]).items;
    if (c == Carrier::StreamDown) return std::get<StreamReceived>(out[0]).items;
    return std::get<SendRpc>(out[0]).args;
}

// A server-to-client stream batch around a hand-made body (base time, first sender, ...).
std::vector<uint8_t> batch(std::initializer_list<int> body) {
    // These are the five framing bytes that the size tests count: two headers, the message type,
    // the marker of a byte body and the body's length. The length is a single byte, so a body made
    // here can have at most 255 bytes.
    std::vector<uint8_t> v = {0x91, 0x92, static_cast<uint8_t>(MsgType::StreamsReceived), 0xc4,
                              static_cast<uint8_t>(body.size())};
    for (int x : body) v.push_back(static_cast<uint8_t>(x));
    return v;
}

// Taking ints lets a case mix hex literals, characters and enum values cast to int in one list.
std::vector<uint8_t> bytes(std::initializer_list<int> b) {
    std::vector<uint8_t> v;
    for (int x : b) v.push_back(static_cast<uint8_t>(x));
    return v;
}

} // namespace

TEST(Protocol, ValuesKeepTheirTypes) {
    // Several values differ mainly in type, such as false, 0 and 0.0f, or are the edges of a
    // range, such as the smallest and largest int. A codec that folded one kind into another would
    // be caught by them.
    const NetList values = {
        NetValue(), NetValue(true), NetValue(false), NetValue(0), NetValue(-7), NetValue(INT32_MAX), NetValue(INT32_MIN),
        NetValue(1.0f), NetValue(0.0f), NetValue(-2.5f), NetValue(3.0), NetValue(1e300), NetValue("DriveGround"),
        NetValue(""), NetValue(NetBytes{{0, 1, 255}}), NetValue(Vec3{1, -2, 3.5f}), NetValue(Quat{0, 0.7071f, 0, 0.7071f}),
        NetValue(Color{1, 0, 0, 1}), NetValue(packBodyState({{1, 2, 3}, Quat::euler(10, 20, 30), {4, 5, 6}})),
        NetValue(NetList{NetValue(1), NetValue(NetList{NetValue("x")})}),
    };
    // The last value is the only list. A stream record with a list is tagged and one without is
    // packed by type, so running both sets covers both codings.
    NetList noLists(values.begin(), values.end() - 1);
    const struct {
        Carrier carrier;
        const NetList& values;
    } cases[] = {{Carrier::Call, values}, {Carrier::StreamUp, values}, {Carrier::StreamDown, values},
                 {Carrier::StreamUp, noLists}, {Carrier::StreamDown, noLists}};
    for (const auto& c : cases) {
        NetList back = roundTrip(c.values, c.carrier);
        // This must stop the test, because the loop below indexes `back` by the length of the
        // original.
        ASSERT_EQ(back.size(), c.values.size()) << static_cast<int>(c.carrier);
        for (size_t i = 0; i < c.values.size(); ++i) {
            // The type is compared on its own as well, so the check for a kept type does not rest
            // on how the values compare.
            EXPECT_EQ(back[i].type(), c.values[i].type()) << i << " " << c.values[i].describe();
            EXPECT_EQ(back[i], c.values[i]) << i << " " << c.values[i].describe();
        }
    }
}

TEST(Protocol, StreamsOfManySendersComeBackInOrderWithTheirSenderViewAndTime) {
    const NetList car = {NetValue(Vec3{1, 2, 3}), NetValue(Quat{0, 0, 0, 1}), NetValue(Vec3{4, 5, 6})};
    const NetList other = {NetValue(7), NetValue("horn")};
    // `items` is a reference to one of the two lists above, which outlive the table.
    struct Rec { int32_t sender, view; double time; const NetList& items; };
    // The rows cover several views of one sender at one time, times earlier than the first
    // record's, a view number outside its sender's block (12 with 5) and a sender that comes back
    // later with another layout.
    const Rec recs[] = {{3, 3001, 100.25, car}, {3, 3002, 100.25, other}, {3, 3003, 100.25, car},
                        {7, 7001, 100.2413, car}, {12, 5, 99.5, car}, {3, 3001, 100.3, other}};
    PacketWriter w;
    for (const auto& r : recs) w.add(StreamReceived{r.sender, r.view, r.time, r.items});
    // A message of another kind between stream records must keep its place, so the record after it
    // may not be joined to the ones before.
    w.add(Destroyed{3002});
    w.add(StreamReceived{9, 9001, 101, car});
    std::vector<Message> out;
    auto res = decode(w.finish(), out);
    ASSERT_TRUE(res.ok) << res.error;
    // Six records, the Destroyed and one last record make eight messages. Records that share a
    // batch still come out one by one.
    ASSERT_EQ(out.size(), std::size(recs) + 2);
    for (size_t i = 0; i < std::size(recs); ++i) {
        const auto& got = std::get<StreamReceived>(out[i]);
        EXPECT_EQ(got.sender, recs[i].sender) << i;
        EXPECT_EQ(got.viewId, recs[i].view) << i;
        // Stream times travel in whole milliseconds, so they may be off by up to half of one. For
        // example 100.2413 comes back as 100.241, an error of 0.3 ms.
        EXPECT_NEAR(got.sentTime, recs[i].time, 0.5e-3) << i;
        EXPECT_EQ(got.items, recs[i].items) << i;
    }
    EXPECT_EQ(std::get<Destroyed>(out[std::size(recs)]).viewId, 3002);
    EXPECT_EQ(std::get<StreamReceived>(out.back()).viewId, 9001);
}

// The writer's limit and the decoder's must be the same number. A writer that went further would
// make packets the receiver refuses whole, and one that stopped sooner would waste room.
TEST(Protocol, AWriterIsFullExactlyWhereTheDecoderStopsAccepting) {
    const NetList car = {NetValue(Vec3{1, 2, 3}), NetValue(Quat{0, 0, 0, 1})};
    // `add` puts the i-th message into the writer. The three ways are plain calls, states that can
    // all share one batch, and states broken up by another message at every third place.
    struct Case {
        const char* what;
        std::function<void(PacketWriter&, int)> add;
    } cases[] = {
        {"calls", [](PacketWriter& w, int i) { w.add(RpcReceived{2, 777, "Say", 1.0, {NetValue(i)}}); }},
        {"states in one batch", [&](PacketWriter& w, int i) { w.add(StreamReceived{2 + i, 2001, 1.0, car}); }},
        {"calls and states", [&](PacketWriter& w, int i) {
             if (i % 3) w.add(StreamReceived{2, 2001 + i, 1.0, car});
             else w.add(PlayerLeft{i});
         }},
    };
    for (auto& c : cases) {
        PacketWriter w;
        int added = 0;
        while (!w.full()) c.add(w, added++);
        // Every stream record counts towards the 256, even where many of them travel in one batch.
        EXPECT_EQ(added, 256) << c.what;
        std::vector<Message> out;
        DecodeResult r = decode(w.finish(), out);
        EXPECT_TRUE(r.ok) << c.what << ": " << r.error;
        EXPECT_EQ(out.size(), 256u) << c.what;
        // finish() leaves the writer usable, and add() does not stop at the limit by itself.
        // Callers have to ask full() first, or they build the packet refused here.
        c.add(w, added);
        EXPECT_FALSE(decode(w.finish(), out).ok) << c.what << ": one past the limit is refused";
    }
}

TEST(Protocol, ACarStateCostsItsFortyBytesAndAFewMore) {
    // Two vectors of 12 bytes and a rotation of 16 make the 40 bytes of the name.
    const NetList car = {NetValue(Vec3{1, 2, 3}), NetValue(Quat{0, 0, 0, 1}), NetValue(Vec3{4, 5, 6})};
    // A server up for an hour: its clock's ms take a 4-byte varint.
    PacketWriter w;
    w.add(StreamReceived{1, 1001, 3600.0, car});
    // finish() can be called again after more is added, so the cost of each further car is the
    // difference between two sizes.
    size_t one = w.finish().size();
    // The packet's first car: framing 5, base time 4, sender 1, view 1, layout 3, 40 bytes.
    EXPECT_EQ(one, 54u);
    // Another sender's car in the same packet: sender, time, view (its layout repeated), 40 bytes.
    w.add(StreamReceived{2, 2001, 3600.012, car});
    // Sender, time and view take one byte each, which gives 3 + 40. The time fits in one byte
    // because it is only 12 ms away from the packet's base time.
    EXPECT_EQ(w.finish().size() - one, 43u);
    // The same sender's second car: view, 40 bytes.
    size_t two = w.finish().size();
    w.add(StreamReceived{2, 2002, 3600.012, car});
    // A record with the same sender and time as the one before it repeats neither, which leaves 1
    // + 40.
    EXPECT_EQ(w.finish().size() - two, 41u);
    // One car going up: framing 5, base time 4, view 2, layout 3, 40 bytes.
    EXPECT_EQ(encode(SendStream{1001, 3600.0, car}).size(), 54u);
    // The times come back to the ms.
    std::vector<Message> out;
    ASSERT_TRUE(decode(w.finish(), out).ok);
    // 3600.012 is a whole number of milliseconds, so rounding loses nothing and the time can be
    // checked almost exactly.
    EXPECT_DOUBLE_EQ(std::get<StreamReceived>(out[1]).sentTime, 3600.012);
}

TEST(Protocol, ACarStateAsOneBodyStateCostsEighteenBytesAndAFewMore) {
    // The same position, rotation and velocity as one packed value: a single layout entry, and 18
    // bytes in place of 40.
    const NetList car = {NetValue(packBodyState({{1, 2, 3}, Quat::identity(), {4, 5, 6}}))};
    PacketWriter w;
    w.add(StreamReceived{1, 1001, 3600.0, car});
    size_t one = w.finish().size();
    // The packet's first car: framing 5, base time 4, sender 1, view 1, layout 2, 18 bytes.
    EXPECT_EQ(one, 31u);
    // Another sender's car: sender, time, view (its layout repeated), 18 bytes.
    w.add(StreamReceived{2, 2001, 3600.012, car});
    EXPECT_EQ(w.finish().size() - one, 21u);
    // Going up: framing 5, base time 4, view 2, layout 2, 18 bytes.
    EXPECT_EQ(encode(SendStream{1001, 3600.0, car}).size(), 31u);
    // A receiver's rounds in a room of 20 at 10 a second: 19 cars a packet, with the 38 bytes of
    // ENet, IPv4 and UDP a datagram, under 5 KB/s (as three math values 8.7 KB/s).
    PacketWriter round;
    // Senders 2 to 20 are the 19 others in a room of 20. The first car costs 31 bytes and the
    // other 18 cost 21 each, about 410 in all. With the 38 bytes of overhead, ten times a second,
    // that is about 4.5 KB.
    for (int s = 2; s <= 20; ++s) round.add(StreamReceived{s, s * 1000 + 1, 3600.0 + s * 0.001, car});
    EXPECT_LE((round.finish().size() + 38) * 10, 5000u);
    std::vector<Message> out;
    ASSERT_TRUE(decode(round.finish(), out).ok);
    ASSERT_EQ(out.size(), 19u);
    // The state was packed before it was sent, so its bytes can be compared exactly, with no
    // tolerance for rounding.
    EXPECT_EQ(std::get<StreamReceived>(out[18]).items, car);
}

// Different messages share one packet, from either direction, and each must come back at its own
// place with its fields intact.
TEST(Protocol, EveryMessageShapeSurvivesAPacket) {
    // This is the deepest of the shapes: room properties, players with properties of their own,
    // one of them with none, and an object entry that wraps a whole Instantiate.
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
    w.add(StreamSchedule{0.01, 0.07});
    w.add(RoomElsewhere{"rooms-2.example.net", 47660});
    std::vector<Message> out;
    auto r = decode(w.finish(), out);
    ASSERT_TRUE(r.ok) << r.error;
    // Messages are read by index below, and std::get throws if the kind is wrong, so the order is
    // checked along with the contents.
    ASSERT_EQ(out.size(), 7u);
    EXPECT_EQ(std::get<StreamSchedule>(out[5]).tickInterval, 0.01);
    EXPECT_EQ(std::get<StreamSchedule>(out[5]).phase, 0.07);
    const auto& jb = std::get<JoinedRoom>(out[1]);
    EXPECT_EQ(jb.name, "CyberTown");
    EXPECT_EQ(jb.players[0].properties.at("PlayerLevel"), NetValue(300));
    EXPECT_EQ(jb.objects[0].object.templateName, "Car");
    EXPECT_EQ(jb.objects[0].object.viewCount, 2);
    EXPECT_EQ(jb.objects[0].object.position, (Vec3{1, 2, 3}));
    EXPECT_EQ(std::get<OperationFailed>(out[2]).code, ReturnCode::RoomFull);
    EXPECT_EQ(std::get<RoomList>(out[4]).rooms[0].playerCount, 3);
    EXPECT_EQ(std::get<RoomElsewhere>(out[6]).host, "rooms-2.example.net");
    EXPECT_EQ(std::get<RoomElsewhere>(out[6]).port, 47660);
}

// Some packets are written byte by byte because the encoder would not produce them. Others come
// from encode(), which does not enforce the limits, so the decoder is the one that has to refuse
// them.
TEST(Protocol, MalformedPacketsAreRejectedWithAReason) {
    std::vector<uint8_t> ok = encode(Ping{1.0});
    // Cutting two bytes leaves the headers whole and ends the packet inside the Ping's time.
    std::vector<uint8_t> truncated(ok.begin(), ok.end() - 2);
    std::vector<uint8_t> trailing = ok;
    trailing.push_back(0x00);
    NetList deep = {NetValue(1)};
    // Each round wraps the list in another, so after six rounds the 1 lies under six lists inside
    // the argument list.
    for (int i = 0; i < 6; ++i) deep = {NetValue(deep)};
    NetList longList(kMaxListItems + 1, NetValue(1));
    const PackedBodyState goodState = packBodyState({{1, 2, 3}, Quat::euler(0, 30, 0), {}});
    PackedBodyState brokenState;
    brokenState.bytes.fill(0xff);  // rotation components past their last code
    // A batch of one record whose layout is one body state, and the first `keep` of its bytes.
    auto stateBatch = [](const PackedBodyState& b, size_t keep) {
        // The body starts with five fixed bytes: base time 0, sender 2, the record's head and two
        // of layout. Its length is therefore 5 + keep, so a short `keep` is a state cut off inside
        // a body whose own length is right.
        std::vector<uint8_t> v = {0x91, 0x92, static_cast<uint8_t>(MsgType::StreamsReceived), 0xc4,
                                  static_cast<uint8_t>(5 + keep), 0, 2, 5, 2, static_cast<uint8_t>(NetType::BodyState)};
        // With `keep` at the full size, a refusal can only come from the codes themselves and not
        // from missing bytes.
        for (size_t i = 0; i < keep; ++i) v.push_back(b.bytes[i]);
        return v;
    };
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
        {"negative tick interval", encode(StreamSchedule{-0.01, 0})},
        {"tick interval over a second", encode(StreamSchedule{1.5, 0})},
        {"tick interval below a millisecond", encode(StreamSchedule{5e-324, 0})},
        {"negative stream phase", encode(StreamSchedule{0.01, -0.5})},
        {"stream phase of a second", encode(StreamSchedule{0.01, 1.0})},
        {"redirect to port 0", encode(RoomElsewhere{"", 0})},
        {"redirect to a host with a space", encode(RoomElsewhere{"a b", 47650})},
        {"redirect to a host name too long", encode(RoomElsewhere{std::string(kMaxHostBytes + 1, 'h'), 47650})},
        {"single stream message", bytes({0x91, 0x94, static_cast<int>(MsgType::SendStream), 1, 0xcb, 0, 0, 0, 0, 0, 0, 0, 0, 0x90})},
        {"batch with a base time", bytes({0x91, 0x93, static_cast<int>(MsgType::StreamsReceived), 0xcb, 0, 0, 0, 0, 0, 0, 0, 0, 0xc4, 5, 0, 2, 5, 1, 0})},
        // Bodies: base time 0, sender 2, a head of view 2001 (5: last of its group), ...
        {"empty batch", batch({})},
        {"batch of a base time only", batch({0})},
        {"batch cut short", batch({0, 2, 5, 4, 0x77})},
        {"group without its last record", batch({0, 2, 4, 2, static_cast<int>(NetType::Null)})},
        {"layout repeated first", batch({0, 2, 7})},
        {"layout of no length", batch({0, 2, 5, 0})},
        {"packed list", batch({0, 2, 5, 2, static_cast<int>(NetType::List)})},
        {"packed type unknown", batch({0, 2, 5, 2, 0x0f})},
        {"stream layout too long", batch({0, 2, 5, 0x50})},
        {"bad packed bool", batch({0, 2, 5, 2, static_cast<int>(NetType::Bool), 7})},
        {"view out of range", batch({0, 2, 0xff, 0xff, 0xff, 0xff, 0x7f, 1})},
        {"varint too long", batch({0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0x01})},
        {"base time out of range", batch({0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0x7f, 2, 5, 1, 0})},
        {"group time out of range", batch({0, 2, 5, 1, 2, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0x7f, 5, 1})},
        {"packed string too long", batch({0, 2, 5, 2, static_cast<int>(NetType::String), 0x81, 0x08})},
        {"packed body state cut short", stateBatch(goodState, 3)},
        {"packed body state past its codes", stateBatch(brokenState, PackedBodyState::kBytes)},
        {"body state of wrong size", bytes({0x91, 0x92, static_cast<int>(MsgType::Destroy), 0xd6, 0x04, 0, 0, 0, 0})},
        {"body state that is no rotation", encode(SendRpc{1, "C", 0, 0, 0, {NetValue(brokenState)}})},
    };
    for (const auto& c : cases) {
        std::vector<Message> out;
        auto r = decode(c.packet, out);
        EXPECT_FALSE(r.ok) << c.name;
        EXPECT_FALSE(r.error.empty()) << c.name;
        // A refused packet must hand over nothing, so a caller never acts on part of it.
        EXPECT_TRUE(out.empty()) << c.name;
    }
    std::vector<Message> out;
    // The optional last argument caps the size of the packet, and this one is a single byte over
    // the cap.
    EXPECT_FALSE(decode(std::vector<uint8_t>(kMaxClientPacketBytes + 1, 0x90), out, kMaxClientPacketBytes).ok);
}

// The decoder refuses a packet whole, so one oversized message would take the good ones beside it
// down too. A checked add turns that message away at the sender and leaves the packet as it was.
TEST(Protocol, CheckedAddRefusesWhatTheReceiverWouldDropAndKeepsThePacket) {
    PacketWriter w;
    ASSERT_TRUE(w.addChecked(SendRpc{777, "WriteMSG", 0, 0, 0, {NetValue("A"), NetValue("hi")}}, kMaxClientPacketBytes));
    std::string why;
    // The text is far over the limit. The call returns false and gives its reason through the
    // optional last argument.
    EXPECT_FALSE(w.addChecked(SendRpc{777, "WriteMSG", 0, 0, 0, {NetValue(std::string(100000, 'x'))}},
                              kMaxClientPacketBytes, &why));
    EXPECT_FALSE(why.empty());
    ASSERT_TRUE(w.addChecked(Destroy{1001}, kMaxClientPacketBytes));
    std::vector<Message> out;
    ASSERT_TRUE(decode(w.finish(), out, kMaxClientPacketBytes).ok);
    // The first call and the Destroy added after the refusal both arrive, so the refused message
    // left no bytes behind.
    EXPECT_EQ(out.size(), 2u);
}

TEST(Protocol, StreamReadsStopAtATypeError) {
    NetStream s({NetValue(Vec3{1, 2, 3}), NetValue(5), NetValue(Vec3{})});
    Vec3 p;
    Quat q;
    EXPECT_TRUE(s.read(p));
    // Item 1 is an int, so the read fails. The checks below show that it leaves the target as it
    // was and does not step past the item.
    EXPECT_FALSE(s.read(q));
    EXPECT_EQ(s.error(), "stream item 1 is int, expected quat");
    EXPECT_EQ(q, Quat{});
    // Only the first of three items was taken. The one that failed still counts as unread.
    EXPECT_EQ(s.remaining(), 2u);
    NetStream empty(std::vector<NetValue>{});
    // Reading past the end is also an error and not a silent default value.
    EXPECT_FALSE(empty.read(p));
    EXPECT_TRUE(empty.failed());
}

TEST(Protocol, AStreamAimsAtTheFirstMomentOfItsScheduleAfterNowInWholeTicks) {
    // The moments are the phase plus whole multiples of the interval, and the answer is the first
    // one strictly after `after`. In the third row 0.03 + 25 * 0.2 = 5.03 is past, so the next is
    // 5.23. An interval is first made a whole number of ticks, at least one: 0.05 s on 30 Hz ticks
    // is 1.5 ticks and becomes 2.
    const struct {
        double tick, phase, interval, after, next;
    } cases[] = {
        {0.01, 0.03, 0.1, 5.0, 5.03},     // a 10 Hz sender: every tenth tick, from the phase
        {0.01, 0.03, 0.1, 5.03, 5.13},    // the moment itself is past
        {0.01, 0.03, 0.2, 5.04, 5.23},    // 5 Hz: every other of the 10 Hz senders' moments
        {0.01, 0.03, 0.2, 5.24, 5.43},
        {0.01, 0.0, 0.001, 5.004, 5.01},  // faster than the ticks: every tick
        {1.0 / 30, 0.0, 0.05, 1.0, 1.0 + 2.0 / 30},  // 20 Hz on 30 Hz ticks: every second tick
        {0, 0, 0.1, 5.004, 5.004},        // no ticks: now
    };
    for (const auto& c : cases)
        EXPECT_NEAR(nextStreamTarget(StreamSchedule{c.tick, c.phase}, c.interval, c.after), c.next, 1e-9)
            << c.tick << " " << c.phase << " " << c.interval << " " << c.after;
}
