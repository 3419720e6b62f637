// A bot player (the game's --bot and --bots): it goes through the menu into a map's room as a
// player would (the online button, then the map's), free-drives the map's route there through
// the on-screen controls while no race holds it, joins a race it is invited to and races it,
// and now and then sends one of the chat's quick messages (the captions of its buttons). After a drop back to the menu it
// goes online again; when the connection drops in a map it presses the connection-error panel's
// Reconnect, as a player would. The driving itself is the race coordinator's RaceBot (it asks this
// component how to drive); this component lives on an object kept across scene loads.
// The engine calls onFrame.
#pragma once

#include <string>

#include "game/entry/map_catalogue.h"
#include "platform/core/component.h"

namespace vel {
class World;
}

namespace game {

struct BotSettings {
    std::string nickname = "Bot";  // written to the store when it holds no name yet
    int map = kDriveGroundScene;   // build index of the map to join: a map catalogue entry's scene
    float cruiseSpeed = 18.0f;     // m/s on the straight
    float laneOffset = 0.0f;       // m right of the route's centre line (negative: left)
    bool joinRaces = true;         // click "join" on a race invitation
    float chatEvery = 0.0f;        // s of game time between quick messages in a map; 0: never
    // Headless only: other players' cars are bare copies, and those far off rest outside the
    // physics (bare_copies.h). For a process of many bots (--bots N), where each world holds the
    // whole room; off for one bot, whose copies are what the feel bench measures.
    bool bareCopies = false;
};

class BotClient : public vel::Component {
public:
    BotSettings settings;

    // The world's bot, or nullptr when it runs no bot.
    static BotClient* Instance(vel::World& world);

    int mapsJoined() const { return mapsJoined_; }
    int racesJoined() const { return racesJoined_; }
    int messagesSent() const { return messagesSent_; }
    int reconnects() const { return reconnects_; }  // presses of the connection-error panel's Reconnect
    // Called by the RaceBot when it clicked a race's join button.
    void joinedRace();

protected:
    void onFrame() override;

private:
    void inMenu();
    void inMap();
    void reconnectWhenLost();

    int mapsJoined_ = 0;
    int racesJoined_ = 0;
    int messagesSent_ = 0;
    int reconnects_ = 0;
    float reconnectWait_ = kReconnectAfter;
    static constexpr float kTapAgain = 5.0f;  // s before the map's button (or Reconnect) is tapped again
    static constexpr float kReconnectAfter = 1.0f;  // s the connection-error panel shows before Reconnect
    int lastScene_ = -1;
    float tapWait_ = 0.0f;
    bool onlineChosen_ = false;  // in this visit of the menu
    bool warnedMap_ = false;     // the map to join is in no catalogue: said once
    float nextChat_ = 0.0f;
};

// Makes `world` a bot: puts its nickname (and the dismissed first-run guide) in the store when
// it has none, and adds the kept bot object. A headless bot's cars make no dents (nobody sees
// them; each would cost a mesh of its own), and with `bareCopies` it keeps only what it can
// meet of other players' cars. Call after launchGame with `bot` set and before loading the menu.
BotClient& startBot(vel::World& world, const BotSettings& settings);

} // namespace game
