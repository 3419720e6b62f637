/*
 * Guards the reading side of a stream: a failed read records an error and leaves the position
 * unchanged.
 */
#include "platform/net/net_stream.h"

namespace vel {

// Success does not clear an earlier error, so failed() stays true after a later read that works.
bool NetStream::checkNext(NetType wanted) {
    if (next_ >= items_.size()) {
        error_ = "read past the end of the stream message (" + std::to_string(items_.size()) + " items)";
        return false;
    }
    NetType got = items_[next_].type();
    if (got != wanted) {
        error_ = "stream item " + std::to_string(next_) + " is " + netTypeName(got) + ", expected " +
                 netTypeName(wanted);
        return false;
    }
    return true;
}

bool NetStream::read(NetValue& out) {
    if (next_ >= items_.size()) {
        error_ = "read past the end of the stream message";
        return false;
    }
    out = items_[next_++];
    return true;
}

} // namespace vel
