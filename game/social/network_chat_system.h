// The room chat and the player list of a map scene. A typed line (word-filtered) or a quick
// message travels as "WriteMSG" on the chat's scene network view (number 777 on every device) to
// all players, the sender included at once; each device appends it to its log under the sender's
// nickname as the server stamped it. The player list is a snapshot of the room's players with
// avatar, title and level, rebuilt each time it is opened.
// The engine calls onCreate and onStart; the room service calls the WriteMSG handler during its
// dispatch; the scene's widgets call the public operations. Main thread only.
#pragma once

#include <deque>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/component.h"
#include "platform/core/ref.h"

namespace vel {
class InputField;
class Label;
class NetworkView;
class SceneObject;
struct NetMessageInfo;
} // namespace vel

namespace game {

class NetworkChatSystem : public vel::Component {
public:
    static constexpr int kViewId = 777;
    static constexpr std::string_view kWriteMSG = "WriteMSG";
    static constexpr float kMessageOpacity = 6.0f;     // the log's alpha after a message (drawn clamped to 1)
    static constexpr size_t kMaxLogLines = 100;        // older lines leave the log
    // What the room server relays of one "WriteMSG" (its call policy holds the same figures):
    // longer texts cannot be typed, and a device sends no more than this many per window.
    static constexpr int kMaxMessageCharacters = 200;  // code points
    static constexpr int kMessagesPerWindow = 5;
    static constexpr double kRateWindowSeconds = 5.0;  // s of real time
    static constexpr float kFirstRowOffset = 55.0f;    // layout units below the list parent's anchor
    static constexpr std::string_view kOutdatedSuffix = " | Your Friend May Need To Update VELMORA";
    static constexpr std::string_view kTooFastText =
        "<color=#ff8080ff><i>Slow down: 5 messages in 5 seconds at most.</i></color>";

    vel::Ref<vel::InputField> inputField_MSG;   // the typed line
    vel::Ref<vel::Label> txtMSGs;               // the chat log (rich text); its text is the log
    vel::Ref<vel::Label> txtUsers;              // kept for the scene; not read
    vel::Ref<vel::NetworkView> view;            // the chat's view; default: the one on this object
    vel::Ref<vel::SceneObject> objUsersPanel;   // the player-list panel
    vel::Ref<vel::SceneObject> playerListParent;  // parent of the rows
    std::string playerNameTemplate;             // name of the row template (PlayerNameOnPlayersList)
    std::vector<vel::Ref<vel::SceneObject>> playerNames;  // the rows shown; empty at creation
    float playerNamesoffset = 20.0f;            // layout units between rows; default 20

    // Bound to the input's submit and the send button: filters and sends the typed line, then
    // empties the field (also when nothing was sent).
    void SendMSGFromInput();
    // Sends one message under this player's nickname; quick messages come here unfiltered.
    void SendMSG(const std::string& _msg);
    // Opens the player list and rebuilds its rows.
    void ShowUsersNames();
    // Closes the player list; the rows stay until the next ShowUsersNames.
    void HideUsersPanel();

    // The word filter: each listed word, in its listed letter cases only, becomes "****".
    static std::string FilterWords(std::string text);
    // One log line exactly as appended: a line break first; name and text shown literally.
    static std::string messageLine(const std::string& nickname, const std::string& msg);

    // The lines in the log, oldest first.
    const std::deque<std::string>& lines() const { return lines_; }

protected:
    void onCreate() override;
    void onStart() override;

private:
    vel::NetworkView* netView() const { return view.get(); }
    void WriteMSG(const std::string& _player, const std::string& _msg, const vel::NetMessageInfo& info);
    void append(std::string line);
    // Whether this device may send one more message now (and counts it).
    bool takeSendSlot();

    std::deque<std::string> lines_;
    std::deque<double> sentAt_;  // unscaled times of the messages sent inside the window
};

} // namespace game
