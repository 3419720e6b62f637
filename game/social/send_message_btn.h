// A quick-message button of the chat: its own caption is the message. When the scene starts it
// finds the caption among the button's children; a click sends the caption's current text
// through the scene's chat, unfiltered. The engine calls onStart; the button's click calls
// SendMessage. Main thread only.
#pragma once

#include "platform/core/component.h"
#include "platform/core/ref.h"

namespace vel {
class Label;
}

namespace game {

class NetworkChatSystem;

class SendMessageBTN : public vel::Component {
public:
    vel::Ref<NetworkChatSystem> chatSystem;  // the scene's chat
    vel::Ref<vel::Label> txtMsg;             // the caption; found among the children at start

    void SendMessage();

protected:
    void onStart() override;
};

} // namespace game
