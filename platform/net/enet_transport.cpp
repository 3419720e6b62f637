// The datagram transport: one ENet host of one peer, channel 0 reliable and ordered, channel 1
// unreliable and sequenced.
#include <enet/enet.h>

#include <mutex>

#include "platform/net/client_transport.h"
#include "platform/net/protocol.h"

namespace vel {
namespace {

// Resends ENet makes before its own time-out may fire; the time-out itself is ours.
constexpr uint32_t kEnetTimeoutLimit = 32;

// host_ owns the socket and the peer; peer_ only points into it and is null whenever there is no
// connection to use.
class EnetTransport final : public ClientTransport {
public:
    ~EnetTransport() override { close(); }

    Open open(const std::string& host, uint16_t port, uint32_t timeoutMs) override {
        static std::once_flag once;
        std::call_once(once, [] { enet_initialize(); });
        // Opening again first drops any earlier connection.
        close();
        host_ = enet_host_create(nullptr, 1, wire::kChannelCount, 0, 0);
        if (!host_) return Open::NoSocket;
        // Refused by the transport before it buffers anything: more than the server may send.
        host_->maximumPacketSize = wire::kMaxServerPacketBytes;
        host_->maximumWaitingData = wire::kClientWaitingBytes;
        ENetAddress addr{};
        addr.port = port;
        if (enet_address_set_host(&addr, host.c_str()) != 0 ||
            !(peer_ = enet_host_connect(host_, &addr, wire::kChannelCount, 0)))
            return Open::Unreachable;
        // Has to follow the connect, since it does nothing without a peer.
        setTimeout(timeoutMs);
        // Sends the connect request now instead of at the first poll.
        enet_host_flush(host_);
        return Open::Started;
    }

    bool send(uint8_t channel, std::span<const uint8_t> data) override {
        if (!peer_) return false;
        uint32_t flags = channel == wire::kChannelReliable ? ENET_PACKET_FLAG_RELIABLE : 0;
        ENetPacket* p = enet_packet_create(data.data(), data.size(), flags);
        // ENet takes the packet over only when the send succeeds; otherwise it is still ours to
        // free.
        if (enet_peer_send(peer_, channel, p) != 0) {
            enet_packet_destroy(p);
            return false;
        }
        return true;
    }

    void flush() override {
        if (host_) enet_host_flush(host_);
    }

    bool poll(TransportEvent& out) override {
        if (!host_) return false;
        ENetEvent ev;
        // A wait of 0 keeps the main thread from blocking. An error, below 0, is reported like no
        // event.
        if (enet_host_service(host_, &ev, 0) <= 0) return false;
        switch (ev.type) {
        case ENET_EVENT_TYPE_CONNECT: out.type = TransportEvent::Type::Connected; break;
        case ENET_EVENT_TYPE_RECEIVE:
            out.type = TransportEvent::Type::Received;
            out.channel = ev.channelID;
            // Copied out, because the packet is freed on the next line.
            out.data.assign(ev.packet->data, ev.packet->data + ev.packet->dataLength);
            enet_packet_destroy(ev.packet);
            break;
        case ENET_EVENT_TYPE_DISCONNECT:
            out.type = TransportEvent::Type::Closed;
            out.cause = ev.data;
            // ENet has reset the peer by now; without a pointer to it, send fails until the next
            // open.
            peer_ = nullptr;
            break;
        default: return false;
        }
        return true;
    }

    void disconnect(DisconnectCause cause) override {
        // Sends the notice at once and raises no event, so the host can be destroyed straight
        // after.
        if (peer_) enet_peer_disconnect_now(peer_, static_cast<uint32_t>(cause));
        peer_ = nullptr;
        close();
    }

    void reset() override {
        if (peer_) enet_peer_reset(peer_);
        peer_ = nullptr;
        close();
    }

    uint64_t receiveStamp() const override { return peer_ ? peer_->lastReceiveTime : 0; }

    void setTimeout(uint32_t ms) override {
        // With the minimum and maximum equal, elapsed time alone decides and the resend limit has
        // no say.
        if (peer_) enet_peer_timeout(peer_, kEnetTimeoutLimit, ms, ms);
    }

    const char* name() const override { return "ENet"; }

private:
    void close() {
        // Destroying the host frees its peer too, so both pointers are cleared together.
        if (host_) enet_host_destroy(host_);
        host_ = nullptr;
        peer_ = nullptr;
    }

    ENetHost* host_ = nullptr;
    ENetPeer* peer_ = nullptr;
};

} // namespace

std::unique_ptr<ClientTransport> makeEnetTransport() { return std::make_unique<EnetTransport>(); }

// Any kind other than WebSocket gets ENet.
std::unique_ptr<ClientTransport> makeClientTransport(NetTransport kind) {
    return kind == NetTransport::WebSocket ? makeWebSocketTransport() : makeEnetTransport();
}

} // namespace vel
