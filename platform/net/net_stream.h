// One message of an observed stream: the owner of a network view writes typed items into it,
// every other client reads them back in the same order. A read of another type than the one
// written fails and tells the reader why.
#pragma once

#include <string>
#include <vector>

#include "platform/net/net_player.h"
#include "platform/net/net_value.h"

namespace vel {

class NetworkView;

// What came with a received message (or, when writing, with the one being sent).
struct NetMessageInfo {
    NetPlayerPtr sender;          // the player who sent it, stamped by the server
    double sentTime = 0;          // s, the sender's send time on the shared server clock
    NetworkView* view = nullptr;  // the view the message is for
};

class NetStream {
public:
    // An empty stream to write into.
    NetStream() : writing_(true) {}
    // A received message to read from.
    explicit NetStream(std::vector<NetValue> items) : writing_(false), items_(std::move(items)) {}

    bool isWriting() const { return writing_; }
    bool isReading() const { return !writing_; }

    void write(NetValue v) { items_.push_back(std::move(v)); }

    // Reads the next item into out when it has type T (bool, int32_t, float, double,
    // std::string, NetBytes, Vec3, Quat, Color, PackedBodyState, NetList). False at the end of
    // the message or on a type error: error() then says which; out is left alone and the item
    // is not consumed.
    template <class T>
    bool read(T& out) {
        if (!checkNext(NetValue::typeOf<T>())) return false;
        items_[next_++].get(out);
        return true;
    }
    // Reads the next item whatever its type; false at the end.
    bool read(NetValue& out);

    // The next item without reading it; null at the end.
    const NetValue* peek() const { return next_ < items_.size() ? &items_[next_] : nullptr; }
    bool failed() const { return !error_.empty(); }
    const std::string& error() const { return error_; }
    size_t remaining() const { return items_.size() - next_; }
    const std::vector<NetValue>& items() const { return items_; }
    std::vector<NetValue>& items() { return items_; }

private:
    bool checkNext(NetType wanted);

    bool writing_;
    std::vector<NetValue> items_;
    size_t next_ = 0;
    std::string error_;
};

} // namespace vel
