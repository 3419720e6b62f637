// The game's own network layer in a fleet: game clients launched from a configuration file
// that names every server, each its own world, against three velmora-server processes.
#include <gtest/gtest.h>

#include "entry/entry_support.h"
#include "fleet/fleet_harness.h"

using entrytest::Client;
using entrytest::MapStandIn;
using entrytest::runAll;
using fleettest::Fleet;
using fleettest::wallNow;
using vel::ClientState;

namespace {

// The configuration a fleet's players get: CyberTown in the fleet's first application, and
// the servers in the order given (the first as serverHost and serverPort, as a file of one
// server has it). No time-out is set: the game's own applies.
std::function<void(const std::filesystem::path&)> fleetConfig(Fleet& fleet, std::vector<int> order) {
    return [&fleet, order](const std::filesystem::path& file) {
        std::ofstream out(file);
        out << R"({"network": {"appIdDriveGround": ")" << nettest::kAppB << R"(", "appIdCyberTown": ")"
            << nettest::kAppA << R"(", "serverHost": "127.0.0.1", "serverPort": )" << fleet.port(order[0])
            << R"(, "moreServers": [)";
        for (size_t i = 1; i < order.size(); ++i)
            out << (i > 1 ? ", " : "") << '"' << fleet.endpoint(order[i]) << '"';
        out << R"(], "sendRate": 5}})";
    };
}

// A player in CyberTown online, with the map's connection-error panel and a stand-in for its
// game scene (which counts the cars spawned after a rejoin).
struct Player {
    Player(Fleet& fleet, std::vector<int> order, const std::string& name)
        : client(fleetConfig(fleet, std::move(order)), name) {}
    void startCyberTown() {
        ASSERT_TRUE(client.click(game::menu::kBtnOnline));
        ASSERT_TRUE(client.click(game::menu::kBtnCyberTown));
    }
    void placeStandIn() {
        panel = &client.world().create("internetConnectionErrorPanel");
        panel->setActive(false);
        standIn = &client.world().create("MapStandIn").add<MapStandIn>();
        standIn->panel = panel;
    }
    bool inMap() { return client.world().activeScene() == game::kCyberTownScene; }
    bool withOthers(int players) {
        auto* room = client.net().currentRoom();
        return room && room->name() == "CyberTown" && client.net().playerCount() == players;
    }
    // What a player does on seeing the connection-error panel: presses "Reconnect".
    void reconnectWhenAsked() {
        if (panel && panel->activeSelf() && client.net().state() == ClientState::Disconnected)
            client.nm().ReconnectToServer();
    }

    Client client;
    vel::Ref<vel::SceneObject> panel;
    MapStandIn* standIn = nullptr;
};

// runAll at the frame rate of a slow machine (the game under Xvfb draws about this often):
// ENet measures its round trips in whole frames, so its resends, and with them its own
// time-out, back off by seconds there.
bool runSlowFrames(std::vector<Client*> clients, const std::function<bool()>& done, double seconds) {
    double end = wallNow() + seconds;
    while (wallNow() < end) {
        if (done()) return true;
        for (Client* c : clients) c->world().runFrame(entrytest::kFrame);
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return done();
}

} // namespace

// The server holding the room is killed: the game notices the silence after its own time-out,
// and its "Reconnect" goes through the next server of the configuration when the silent one
// was the one it asked; both players meet again on a live server within 15 s. A player who
// starts afterwards with the dead server first in the list goes on to the next and meets them.
TEST(Fleet, GamePlayersOfAKilledServerMeetAgainThroughTheirServerLists) {
    SKIP_WITHOUT_REDIS();
    Fleet fleet(3);
    Player ann(fleet, {0, 1, 2}, "Ann"), bob(fleet, {1, 2, 0}, "Bob");
    std::vector<Client*> both{&ann.client, &bob.client};
    ann.startCyberTown();
    ASSERT_TRUE(runSlowFrames(both, [&] { return ann.inMap(); }, 30)) << ann.client.log();
    bob.startCyberTown();
    ASSERT_TRUE(runSlowFrames(both, [&] { return bob.inMap() && ann.withOthers(2) && bob.withOthers(2); }, 30))
        << bob.client.log();
    EXPECT_EQ(ann.client.net().settings().timeout, 5.0f);  // the game's, not the binding's 10 s
    ann.placeStandIn();
    bob.placeStandIn();
    runSlowFrames(both, [] { return false; }, 2.0);  // round trips measured at this pace
    const int dead = fleet.home(nettest::kAppA, "CyberTown");
    ASSERT_GE(dead, 0);

    fleet.server(dead).stop(SIGKILL);
    const double killed = wallNow();
    // s from the kill to each player's connection-error panel.
    double noticed[2] = {0, 0};
    bool together = runSlowFrames(
        both,
        [&] {
            for (int i = 0; i < 2; ++i)
                if (noticed[i] == 0 && (i == 0 ? ann : bob).panel->activeSelf()) noticed[i] = wallNow() - killed;
            ann.reconnectWhenAsked();
            bob.reconnectWhenAsked();
            return ann.withOthers(2) && bob.withOthers(2) && ann.standIn->spawns > 0 && bob.standIn->spawns > 0;
        },
        40.0);
    const double elapsed = wallNow() - killed;
    RecordProperty("noticedAfterSeconds", std::to_string(std::max(noticed[0], noticed[1])));
    RecordProperty("togetherAfterSeconds", std::to_string(elapsed));
    ASSERT_TRUE(together) << "Ann: " << vel::clientStateName(ann.client.net().state())
                          << ", Bob: " << vel::clientStateName(bob.client.net().state());
    // The 5 s of silence, and frames of a loaded machine: ENet's own time-out alone fires only
    // at its next resend, which by then backs off by seconds.
    for (double s : noticed) {
        EXPECT_GE(s, 4.5);
        EXPECT_LE(s, 7.0);
    }
    EXPECT_LE(elapsed, 15.0);
    EXPECT_FALSE(ann.panel->activeSelf());
    EXPECT_FALSE(bob.panel->activeSelf());
    const int home = fleet.home(nettest::kAppA, "CyberTown");
    EXPECT_GE(home, 0);
    EXPECT_NE(home, dead);
    EXPECT_EQ(ann.client.world().activeScene(), game::kCyberTownScene);  // a rejoin in the map, no map load

    // The dead server first: the connect goes on to the next server by itself.
    std::vector<int> order{dead};
    for (int i = 0; i < 3; ++i)
        if (i != dead) order.push_back(i);
    Player cy(fleet, order, "Cy");
    std::vector<Client*> all{&ann.client, &bob.client, &cy.client};
    cy.startCyberTown();
    ASSERT_TRUE(runAll(all, [&] { return cy.inMap() && cy.withOthers(3) && ann.withOthers(3); })) << cy.client.log();
    EXPECT_EQ(cy.client.recorder.disconnects.size(), 0u);  // one connect as the game sees it
}
