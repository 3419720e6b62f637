/*
 * Carries chat lines from the input field to the log label and fills the player panel. A typed
 * line passes the word filter and the send limit, then goes out as a remote call; the handler
 * registered in onCreate cleans what arrives and hands it to append, which rebuilds the label from
 * the stored lines. The sender's own line takes that same route, so nothing is appended at sending
 * except the local slow-down notice. The player rows share no state with the log and are read anew
 * from the room client.
 */
#include "game/social/network_chat_system.h"

#include <array>

#include "game/entry/network_manager.h"
#include "game/progression/levels.h"
#include "game/progression/users_avatars.h"
#include "game/social/player_name_on_players_list.h"
#include "platform/core/scene_object.h"
#include "platform/core/world.h"
#include "platform/net/net_player.h"
#include "platform/net/network_view.h"
#include "platform/net/room_client.h"
#include "platform/ui/image.h"
#include "platform/ui/input_field.h"
#include "platform/ui/label.h"
#include "platform/ui/rich_text.h"
#include "platform/ui/ui_rect.h"
#include "platform/ui/utf8.h"

namespace game {
namespace {

// Replaced one after another in this order; each exact and case-sensitive.
constexpr std::array<std::string_view, 6> kFilteredWords{"fuck", "Fuck", "FUCK", "bitch", "asshole", "Asshole"};
constexpr std::string_view kStars = "****";
constexpr std::string_view kPlayerLevelProperty = "PlayerLevel";

} // namespace

// Matches inside longer words too, since find knows no word borders. The search resumes behind the
// stars rather than behind the old word length: in "an asshole!" the match at 3 leaves "an ****!",
// and the next search starts at 7, so no text is skipped although the string shrank.
std::string NetworkChatSystem::FilterWords(std::string text) {
    for (std::string_view word : kFilteredWords) {
        for (size_t at = text.find(word); at != std::string::npos; at = text.find(word, at + kStars.size()))
            text.replace(at, word.size(), kStars);
    }
    return text;
}

// Only the two arguments are escaped; the tags around them must stay live markup for the log
// label.
std::string NetworkChatSystem::messageLine(const std::string& nickname, const std::string& msg) {
    return "\n<b><color=#ffff00ff>" + vel::RichText::escape(nickname) +
           "</color></b><color=#00ffffff><i> Says </i></color>" + vel::RichText::escape(msg);
}

// ---------------------------------------------------------------- start-up

void NetworkChatSystem::onCreate() {
    // A view assigned in the scene wins; the one on this object is only the fallback.
    if (!view) view = object().get<vel::NetworkView>();
    vel::NetworkView* v = netView();
    if (!v) {
        world().log().error("NetworkChatSystem: no network view; the chat is not heard");
        return;
    }
    // The two strings must keep the number, types and order of the arguments that SendMSG passes
    // to rpc.
    v->onRpc<std::string, std::string>(
        std::string(kWriteMSG),
        [this](const std::string& p, const std::string& m, const vel::NetMessageInfo& i) { WriteMSG(p, m, i); }, this);
}

void NetworkChatSystem::onStart() {
    // The same number on every device, so one device's calls reach the chat of all others.
    if (vel::NetworkView* v = netView()) v->setViewId(kViewId);
    // The field's limit covers typing only; SendMSG truncates as well because quick messages never
    // pass through this field.
    if (vel::InputField* f = inputField_MSG.get()) f->characterLimit = kMaxMessageCharacters;
}

// ---------------------------------------------------------------- sending

void NetworkChatSystem::SendMSGFromInput() {
    vel::InputField* field = inputField_MSG.get();
    if (!field) return;
    const std::string typed = field->text();
    if (!typed.empty()) SendMSG(FilterWords(typed));
    field->setText("");
}

// A sliding window over real time. Times are pushed in rising order, so only the front can have
// expired. With sends at 0, 1, 2, 3 and 4 s, a try at 4.5 s is refused; at 5 s the first entry
// leaves and the try passes.
bool NetworkChatSystem::takeSendSlot() {
    const double now = world().time().unscaledTime;
    while (!sentAt_.empty() && now - sentAt_.front() >= kRateWindowSeconds) sentAt_.pop_front();
    // A refused try is not recorded, so repeated attempts do not lengthen the wait.
    if (sentAt_.size() >= static_cast<size_t>(kMessagesPerWindow)) return false;
    sentAt_.push_back(now);
    return true;
}

void NetworkChatSystem::SendMSG(const std::string& _msg) {
    vel::NetworkView* v = netView();
    const vel::RoomClient* rc = world().findSystem<vel::RoomClient>();
    // Checked before the slot is taken, so a message that cannot leave, for lack of a view or a
    // room, does not use up the allowance.
    if (!v || !rc || !rc->inRoom()) return;
    // The server would drop the whole message: this player sees at once what the others miss.
    if (!takeSendSlot()) {
        // The notice holds its own markup, so it goes to append directly; messageLine would escape
        // the tags and show them as text.
        append("\n" + std::string(kTooFastText));
        return;
    }
    v->rpc(kWriteMSG, vel::RpcTargets::All, rc->nickname(), vel::Utf8::truncate(_msg, kMaxMessageCharacters));
}

// ---------------------------------------------------------------- receiving

void NetworkChatSystem::WriteMSG(const std::string& _player, const std::string& _msg, const vel::NetMessageInfo& info) {
    // The name a sender puts in the call is its own choice; the server's stamp is not.
    (void)_player;
    // Without a sender there is no stamped name to show, so the message is dropped.
    if (!info.sender) return;
    // One message, one line: control characters and direction overrides go (from the name as
    // well: another client chose it), and the text keeps to what the server relays.
    const std::string text = vel::Utf8::truncate(vel::Utf8::sanitize(_msg), kMaxMessageCharacters);
    // Escaping comes last, inside messageLine, so the length limit counts the characters of the
    // message and not those added by escaping.
    append(messageLine(vel::Utf8::sanitize(info.sender->nickname()), text));
}

// The line must bring its own leading line break, as the lines are joined without a separator. It
// is stored even when there is no label, and shows up once a later append finds one.
void NetworkChatSystem::append(std::string line) {
    lines_.push_back(std::move(line));
    while (lines_.size() > kMaxLogLines) lines_.pop_front();
    vel::Label* log = txtMSGs.get();
    if (!log) return;
    // Set again with each line, so the log is fully visible after a message whatever its alpha was
    // before.
    log->color.a = kMessageOpacity;
    std::string text;
    for (const std::string& l : lines_) text += l;
    log->text = std::move(text);
}

// ---------------------------------------------------------------- player list

void NetworkChatSystem::ShowUsersNames() {
    // The old rows go before the room check, so outside a room the panel opens empty instead of
    // showing players of an earlier one.
    vel::World& w = world();
    if (objUsersPanel) objUsersPanel->setActive(true);
    for (const vel::Ref<vel::SceneObject>& row : playerNames)
        if (row) w.destroy(*row);
    playerNames.clear();

    const vel::RoomClient* rc = w.findSystem<vel::RoomClient>();
    if (!rc || !rc->inRoom() || !playerListParent) return;
    const UsersAvatars* avatars = UsersAvatars::Instance(w);
    // Gives the picture as the result and the title through the reference. Without the avatar
    // component the title still comes from the static lookup, and the null picture replaces the
    // one in the template.
    auto avatarOf = [&](int levelScore, std::string& title) -> std::shared_ptr<vel::Sprite> {
        if (avatars) return avatars->GetSpriteByLevel(title, levelScore);
        title = std::string(UsersAvatars::titleOf(UsersAvatars::GetIDByLevel(levelScore)));
        return nullptr;
    };

    int i = 0;
    for (const vel::NetPlayerPtr& player : rc->players()) {
        vel::SceneObject* copy = w.instantiate(playerNameTemplate, {}, vel::Quat::identity(), playerListParent.get());
        if (!copy) return;  // no such template: instantiate logged it
        // Recorded before the widgets are looked up, so even a copy lacking the row component is
        // destroyed at the next rebuild.
        playerNames.emplace_back(copy);
        PlayerNameOnPlayersList* row = copy->get<PlayerNameOnPlayersList>();
        if (vel::UiRect* r = copy->get<vel::UiRect>())
            r->position.y = -(kFirstRowOffset + playerNamesoffset * static_cast<float>(i));
        // Counted before the skip below, so each copy keeps a place of its own. With the default
        // spacing the rows lie at -55, -75, -95 and so on.
        ++i;
        if (!row) continue;
        if (row->txtName) row->txtName->text = vel::RichText::escape(vel::Utf8::sanitize(player->nickname()));

        std::string title;
        int32_t score = 0;
        // The published property is a score, not a level: the avatar lookup takes it as it is,
        // while the number shown goes through levelFromScore.
        if (player->property(std::string(kPlayerLevelProperty), score)) {
            std::shared_ptr<vel::Sprite> sprite = avatarOf(score, title);
            if (row->imgAvatar) row->imgAvatar->sprite = std::move(sprite);
            if (row->txtLevelName) row->txtLevelName->text = title;
            if (row->txtLevel) row->txtLevel->text = std::to_string(levelFromScore(score));
        } else {
            // Missing, or published as something else by another version of the game.
            std::shared_ptr<vel::Sprite> sprite = avatarOf(0, title);
            if (row->imgAvatar) row->imgAvatar->sprite = std::move(sprite);
            if (row->txtLevelName) row->txtLevelName->text = title + std::string(kOutdatedSuffix);
            if (row->txtLevel) row->txtLevel->text = "0";
        }
    }
}

void NetworkChatSystem::HideUsersPanel() {
    if (objUsersPanel) objUsersPanel->setActive(false);
}

} // namespace game
