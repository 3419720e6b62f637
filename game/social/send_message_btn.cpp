/*
 * Keeps the first label found in child order; a click passes its text to SendMSG, where the
 * sending limit still applies.
 */
#include "game/social/send_message_btn.h"

#include "game/social/network_chat_system.h"
#include "platform/core/scene_object.h"
#include "platform/ui/label.h"

namespace game {

void SendMessageBTN::onStart() {
    for (vel::SceneObject* child : object().children())
        if (vel::Label* l = child->getInChildren<vel::Label>(true)) {
            txtMsg = l;
            return;
        }
}

void SendMessageBTN::SendMessage() {
    if (chatSystem && txtMsg) chatSystem->SendMSG(txtMsg->text);
}

} // namespace game
