#include "game/bots/bot_client.h"

#include <string_view>
#include <vector>

#include "game/bots/bare_copies.h"
#include "game/content/content.h"
#include "game/content/map_common.h"
#include "game/content/menu_scene.h"
#include "game/gamescene/game_center.h"
#include "game/entry/game_config.h"
#include "game/entry/player_prefs.h"
#include "game/social/network_chat_system.h"
#include "game/social/send_message_btn.h"
#include "game/vehicle/vehicle_damage.h"
#include "platform/core/scene_object.h"
#include "platform/core/world.h"
#include "platform/net/room_client.h"
#include "platform/ui/label.h"
#include "platform/ui/ui_system.h"

namespace game {
namespace {

constexpr std::string_view kBotObject = "Bot";

bool shown(const vel::SceneObject* o) { return o && o->activeInHierarchy(); }

// Clicks a named button as a player would: only while it is on screen.
bool click(vel::World& w, std::string_view name) {
    vel::SceneObject* o = w.find(name);
    if (!shown(o)) return false;
    w.system<vel::UiSystem>().click(*o);
    return true;
}

} // namespace

BotClient* BotClient::Instance(vel::World& world) {
    vel::SceneObject* o = world.find(kBotObject);
    return o ? o->get<BotClient>() : nullptr;
}

void BotClient::onFrame() {
    vel::World& w = world();
    const int scene = w.activeScene();
    if (scene != lastScene_) {
        lastScene_ = scene;
        onlineChosen_ = false;
        tapWait_ = 0.0f;
        if (scene == settings.map) {
            ++mapsJoined_;
            const auto* rc = w.findSystem<vel::RoomClient>();
            w.log().info("bot: in " + w.activeSceneName() + " as \"" + w.prefs().getString(keys::PlayerName, "") +
                         "\"" + (rc && rc->inRoom() ? ", online" : ", offline"));
        }
        nextChat_ = settings.chatEvery;
    }
    if (scene == kMenuScene) inMenu();
    else if (scene == settings.map) inMap();
}

void BotClient::joinedRace() {
    ++racesJoined_;
    world().log().info("bot: joined a race");
}

void BotClient::inMenu() {
    // The online button first (a map's button alone plays it offline), then the map's button,
    // which joins its room; the map's again when the map has not come after a while, as a
    // player taps again when nothing happens (at once would ask for the room twice).
    vel::World& w = world();
    if (!onlineChosen_) {
        onlineChosen_ = click(w, menu::kBtnOnline);
        return;
    }
    tapWait_ -= w.time().unscaledDelta;
    if (tapWait_ > 0.0f) return;
    const MapEntry* map = mapCatalogue(w).find(settings.map);
    if (!map) {
        if (!warnedMap_) w.log().error("bot: no map of the catalogue has scene " + std::to_string(settings.map));
        warnedMap_ = true;
        return;
    }
    if (click(w, map->button)) tapWait_ = kTapAgain;
}

void BotClient::inMap() {
    reconnectWhenLost();
    if (settings.chatEvery <= 0.0f) return;
    nextChat_ -= world().time().delta();
    if (nextChat_ > 0.0f) return;
    nextChat_ = settings.chatEvery;
    const GameCenter* gc = GameCenter::Instance(world());
    if (!gc || !gc->playerCar()) return;
    // One of the quick messages, by its button's caption (the chat panel, and so the buttons,
    // may be closed: a closed button never started and knows no caption yet).
    NetworkChatSystem* chat = world().findFirst<NetworkChatSystem>(true);
    std::vector<std::string> captions;
    for (const SendMessageBTN* b : world().findAll<SendMessageBTN>(true))
        for (const vel::Label* l : b->object().getAllInChildren<vel::Label>(true))
            if (!l->text.empty()) {
                captions.push_back(l->text);
                break;
            }
    if (!chat || captions.empty()) return;
    chat->SendMSG(captions[static_cast<size_t>(world().random().range(0, static_cast<int>(captions.size())))]);
    ++messagesSent_;
}

void BotClient::reconnectWhenLost() {
    // As a player: the connection-error panel comes up; after a moment they press Reconnect, and
    // again when it stays up with nothing under way (the server is still gone, or the one tried
    // did not answer).
    vel::World& w = world();
    if (!shown(w.find(map::kErrorPanel))) {
        reconnectWait_ = kReconnectAfter;
        return;
    }
    reconnectWait_ -= w.time().unscaledDelta;
    if (reconnectWait_ > 0.0f) return;
    const auto* rc = w.findSystem<vel::RoomClient>();
    if (rc && rc->state() != vel::ClientState::Disconnected) return;
    if (!click(w, map::kBtnReconnect)) return;
    reconnectWait_ = kTapAgain;
    ++reconnects_;
    w.log().info("bot: pressed Reconnect");
}

BotClient& startBot(vel::World& world, const BotSettings& settings) {
    vel::Prefs& prefs = world.prefs();
    if (prefs.getString(keys::PlayerName, "").empty()) prefs.setString(keys::PlayerName, settings.nickname);
    prefs.setInt(keys::PlayerGuid, 1);
    // Nobody looks at a headless bot: its cars keep the meshes every copy shares; one of many
    // in a process also keeps other players' cars as bare copies, a body and its colliders.
    const bool bare = world.config().headless && settings.bareCopies;
    if (world.config().headless) world.system<BodyDamageLook>().dents = false;
    if (bare) makeRemoteCopiesBare(world);
    // Nor reads the menu's update line: a bot does not ask the store (a fetch still under way
    // when the menu goes holds that frame until it ends, seconds in which no other bot of the
    // process is heard either).
    GameConfig config = gameConfig(world);
    config.storeListingUrl.clear();
    setGameConfig(world, std::move(config));
    vel::SceneObject& o = world.create(std::string(kBotObject));
    o.setKeepOnLoad();
    if (bare) o.add<DistantCopies>();
    BotClient& bot = o.add<BotClient>();
    bot.settings = settings;
    return bot;
}

} // namespace game
