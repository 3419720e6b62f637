// Implemented by a component whose state travels in its network view's observed stream. The
// view asks every live component of its own object that implements this interface, in
// component order: on the owner to write (at the serialization rate), on every other client to
// read each received message.
// Called on the world's main thread: writing during the end of the frame, reading during the
// room-service dispatch step. It may change its own component and object, not the view's list
// of components.
#pragma once

#include "platform/net/net_stream.h"

namespace vel {

class NetObserver {
public:
    virtual ~NetObserver() = default;
    // stream.isWriting(): append the state. Otherwise read it back; on a type error stop reading
    // (stream.error() says why), the rest of the message is ignored.
    virtual void onNetStream(NetStream& stream, const NetMessageInfo& info) = 0;
};

} // namespace vel
