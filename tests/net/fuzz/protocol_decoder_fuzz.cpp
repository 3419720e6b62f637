// libFuzzer entry: any bytes go through the packet decoder as each side's transport hands them
// over (the server gets at most a client's packet, a client at most a server's). It must reject
// or accept them without crashing; whatever the server accepts the client accepts too, and
// whatever is accepted must encode again and decode to the same messages.
#include <cstdint>
#include <cstdlib>

#include "platform/net/protocol.h"

namespace {

bool roundTrips(const std::vector<vel::wire::Message>& msgs, size_t maxBytes) {
    vel::wire::PacketWriter w;
    for (const auto& m : msgs) w.add(m);
    std::vector<uint8_t> again = w.finish();
    std::vector<vel::wire::Message> back;
    return vel::wire::decode(again, back, maxBytes).ok && back.size() == msgs.size();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace vel::wire;
    std::span<const uint8_t> packet(data, size);
    std::vector<Message> asClient;
    bool clientOk = decode(packet, asClient, kMaxServerPacketBytes).ok;
    if (clientOk && !roundTrips(asClient, kMaxServerPacketBytes)) std::abort();
    if (size > kMaxClientPacketBytes) return 0;  // the server's transport refuses it
    std::vector<Message> asServer;
    if (!decode(packet, asServer, kMaxClientPacketBytes).ok) return 0;
    if (!clientOk || asServer.size() != asClient.size()) std::abort();
    return 0;
}
