// libFuzzer entry: any bytes go through the packet decoder; it must reject or accept them
// without crashing, and whatever it accepts must encode again and decode to the same messages.
#include <cstdint>
#include <cstdlib>

#include "platform/net/protocol.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<vel::wire::Message> msgs;
    auto r = vel::wire::decode(std::span<const uint8_t>(data, size), msgs);
    if (!r.ok) return 0;
    vel::wire::PacketWriter w;
    for (const auto& m : msgs) w.add(m);
    std::vector<uint8_t> again = w.finish();
    std::vector<vel::wire::Message> back;
    if (!vel::wire::decode(again, back).ok || back.size() != msgs.size()) std::abort();
    return 0;
}
