// The connection and room manager in the menu and in a map, against a real room server on
// 127.0.0.1 (a free port), with every client a world of its own in this process.
#include <gtest/gtest.h>

#include "entry_support.h"
#include "platform/ui/image.h"

using namespace game;
using entrytest::Client;
using entrytest::MapStandIn;
using entrytest::runAll;
using entrytest::TestServer;

namespace {

// Five causes in the failure table share this text. It begins with a newline because the manager
// appends its reports to the log, so a test can join it to whatever the log held before.
constexpr const char* kConnectionCheck = "\nConnection Error.Please Check Your Internet Connection.";

// The loading log and the room's player limit at the moment the room was entered (the map
// load that follows destroys the menu and its log).
struct Entry {
    std::string log;
    // Stays -1 if no room was seen at entry. A missed callback then cannot pass for 0, which is
    // what a room reports once its limit is lifted.
    int maxPlayers = -1;
    std::string room;
};

// The callback keeps references to both arguments, so the Entry has to stay alive for as long as
// this client may still enter a room.
void recordEntry(Client& c, Entry& e) {
    c.recorder.onEntered = [&c, &e] {
        e.log = c.log();
        // Without a current room the limit and the name keep their defaults, and the comparisons
        // in the test fail instead of a null pointer being read.
        if (auto* room = c.net().currentRoom()) {
            e.maxPlayers = room->maxPlayers();
            e.room = room->name();
        }
    };
}

// Starts map `map` online from the menu and waits until it is loaded.
void startOnline(Client& c, int map) {
    // A failed ASSERT in a helper returns from the helper only. The calling test carries on, so
    // later failures in it may just follow from one here.
    ASSERT_TRUE(c.click(menu::kBtnOnline));
    ASSERT_TRUE(c.nm().isMultiplayer);
    // Takes the scene number itself, so one helper serves every map without knowing the name of
    // its button.
    c.nm().btnStart(map);
    ASSERT_TRUE(c.runUntil([&] { return c.world().activeScene() == map; })) << c.log();
}

// Back to the menu still connected to the map's application, as a later visit leaves it when
// the room was left without a disconnect.
void backToMenuConnected(Client& c) {
    // Leaves the room but not the server. The wait below ends only when the client is back at
    // ConnectedToMaster, the state from which the next start can join without a new connection.
    ASSERT_TRUE(c.net().leaveRoom());
    ASSERT_TRUE(c.runUntil([&] { return c.net().state() == vel::ClientState::ConnectedToMaster; }));
    c.world().loadScene(kMenuScene);
    c.frames(2);
    // The menu load has replaced the manager by now, so a reference taken from nm() before this
    // helper ran is stale. Callers fetch it again afterwards.
    c.relisten();
    ASSERT_TRUE(c.nm().txtLoadingLog);
}

} // namespace

// ---------------------------------------------------------------- offline

TEST(NetworkManager, OfflineStartLoadsTheMapAtOnceWithoutTheNetwork) {
    struct Case {
        int map;
        const char* log;
    } cases[] = {{1, "Playing Offline.\nLoading Level DriveGround ..."}, {2, "Playing Offline.\nLoading Level CyberTown ..."}};
    for (auto& c : cases) {
        // No server runs in this test. An attempt to connect would show up in the client state or
        // in the packet count checked at the end.
        Client client(0, "Solo");
        NetworkManager& nm = client.nm();
        EXPECT_FALSE(nm.isMultiplayer);  // offline unless the player chooses online
        EXPECT_FALSE(client.loadingShown());
        nm.btnStart(c.map);
        // Read before a frame has run: btnStart fills the log, shows the panel and writes the room
        // field at once, while the scene changes only in the next frame. After that the log widget
        // is gone.
        EXPECT_EQ(client.log(), c.log);
        EXPECT_TRUE(client.loadingShown());
        EXPECT_EQ(nm.input_Room->text(), c.map == 1 ? "DriveGround" : "CyberTown");
        EXPECT_EQ(nm.selectedroom, c.map);
        client.frames(1);
        EXPECT_EQ(client.world().activeScene(), c.map);
        // The manager came along; the menu's widgets did not.
        ASSERT_EQ(NetworkManager::Instance(client.world()), &nm);
        // The manager's references to the destroyed widgets read as empty instead of dangling,
        // which is what lets it test them before writing to the log in a map.
        EXPECT_FALSE(nm.txtLoadingLog);
        EXPECT_FALSE(nm.loadingPanel);
        client.frames(240);  // a map loaded offline stays off the network
        EXPECT_EQ(client.net().state(), vel::ClientState::Disconnected);
        EXPECT_EQ(client.net().stats().packetsSent, 0u);
        EXPECT_EQ(client.net().settings().appId, "");
    }
}

// A scene no map of the catalogue has (the test track, a number from an old build) starts
// nothing, online or offline: the loading log and the game's log say which map, and the
// manager neither loads a scene nor connects.
TEST(NetworkManager, AMapOutsideTheCatalogueIsAnErrorNamingIt) {
    // Both modes are tried with both numbers, because the check for a known map has to come before
    // the choice between loading and connecting.
    for (bool online : {true, false}) {
        for (int map : {7, kTestTrackScene}) {
            Client client(0);
            NetworkManager& nm = client.nm();
            // A marker text: for a known map btnStart overwrites this field with the map's name,
            // so finding it unchanged shows that the refusal came before that step.
            nm.input_Room->setText("Typed Room");
            nm.SetMultiplayer(online);
            nm.btnStart(map);
            const std::string where = (online ? "online, map " : "offline, map ") + std::to_string(map);
            EXPECT_EQ(nm.input_Room->text(), "Typed Room") << where;
            EXPECT_NE(nm.selectedroom, map) << where;
            // The whole log is compared, so a stray "Loading Level" or "Connecting To Server" line
            // between the mode and the error would fail here.
            EXPECT_EQ(client.log(), std::string(online ? "Playing Online." : "Playing Offline.") + "\nThere is no map " +
                                        std::to_string(map) + ".")
                << where;
            EXPECT_EQ(client.debugLines("no map of the catalogue has scene " + std::to_string(map)), 1) << where;
            client.frames(240);  // 4 s: nothing loads, nothing connects, the panel goes
            EXPECT_EQ(client.world().activeScene(), kMenuScene) << where;
            EXPECT_EQ(client.net().state(), vel::ClientState::Disconnected) << where;
            EXPECT_EQ(client.net().stats().packetsSent, 0u) << where;
            EXPECT_FALSE(client.loadingShown()) << where;
        }
    }
}

// The manager survives scene loads, and the menu brings one of its own. On each return the old one
// has to go and the new one stay, since only the new one is tied to the widgets of the menu just
// loaded.
TEST(NetworkManager, ASecondMenuLoadLeavesExactlyTheNewManager) {
    Client client(0);
    NetworkManager* first = &client.nm();
    // A Ref turns empty when its object is destroyed, so it can be asked at the end whether the
    // first manager is gone. The raw pointer could not tell.
    vel::Ref<NetworkManager> firstRef(first);
    client.nm().btnStart(1);  // offline into a map: the manager survives
    client.frames(2);
    ASSERT_EQ(client.world().activeScene(), 1);
    ASSERT_TRUE(firstRef);
    // The first pass comes back from a map. The second reloads the menu from the menu, so the
    // manager to be replaced is then one that a reload brought in.
    for (int visit = 0; visit < 2; ++visit) {
        client.world().loadScene(kMenuScene);
        client.frames(2);
        auto all = client.world().findAll<NetworkManager>(true);
        ASSERT_EQ(all.size(), 1u);
        EXPECT_EQ(NetworkManager::Instance(client.world()), all[0]);
        EXPECT_TRUE(all[0]->object().keepOnLoad());
        EXPECT_TRUE(all[0]->txtLoadingLog);
    }
    EXPECT_FALSE(firstRef);
    EXPECT_EQ(client.world().findAll<NetworkManager>(true).size(), 1u);
}

// ---------------------------------------------------------------- online start

TEST(NetworkManager, OnlineStartConnectsJoinsTheMapRoomWithLimitTenAndLoadsTheMap) {
    TestServer server;
    ASSERT_TRUE(server.started());
    Client client(server.port(), "Road King");
    Entry e;
    recordEntry(client, e);
    ASSERT_TRUE(client.click(menu::kBtnOnline));
    ASSERT_TRUE(client.click(menu::kBtnCyberTown));
    // Compared before another frame runs: the log already names the connection attempt, and the
    // room, the identifier, the nickname and the send rate are set by the time the click returns.
    EXPECT_EQ(client.log(), "Playing Online.\nConnecting To Server ...");
    EXPECT_EQ(client.nm()._inputRoom, "CyberTown");
    EXPECT_EQ(client.net().settings().appId, entrytest::kAppCyber);
    EXPECT_EQ(client.net().nickname(), "Road King");
    EXPECT_EQ(client.net().sendRate(), 5);
    ASSERT_TRUE(client.runUntil([&] { return client.world().activeScene() == 2; })) << client.log();
    // The log at the moment of entry gives the full order: connect, log in, join, joined, load.
    // Comparing all of it also rules out an error line or a repeated step in between.
    EXPECT_EQ(e.log,
              "Playing Online.\nConnecting To Server ...\nConnected To The Server.\nLogged in as 'Road King' ..."
              "\nJoining 'CyberTown' ...\nJoined 'CyberTown'\nLoading Level ...");
    EXPECT_EQ(e.room, "CyberTown");
    // The limit depends on the path taken. A map start that had to connect first asks for
    // kLimitAfterConnect, one on a ready connection for kNoPlayerLimit, and a custom room for
    // kLimitCustomRoom on either path.
    EXPECT_EQ(e.maxPlayers, NetworkManager::kLimitAfterConnect);
    EXPECT_TRUE(client.net().inRoom());
    EXPECT_EQ(client.debugLines("Connected To Master Server"), 1);
    // The room is reported once, as created: one map load, no second entry.
    EXPECT_EQ(client.recorder.created, 1);
    EXPECT_EQ(client.recorder.joined, 0);
    EXPECT_EQ(client.debugLines("Created Room : CyberTown"), 1);
    EXPECT_EQ(client.debugLines("Joined Room : "), 0);
}

TEST(NetworkManager, WithoutAStoredNameTheNicknameIsPlayer) {
    TestServer server;
    ASSERT_TRUE(server.started());
    Client client(server.port());
    // Guards the premise: a name left in the settings would be used as the nickname, and the test
    // would no longer reach the fallback.
    ASSERT_FALSE(client.world().prefs().hasKey(keys::PlayerName));
    Entry e;
    recordEntry(client, e);
    startOnline(client, 1);
    EXPECT_NE(e.log.find("\nLogged in as 'Player' ..."), std::string::npos) << e.log;
    EXPECT_EQ(client.net().nickname(), "Player");
}

TEST(NetworkManager, SwitchingMapsDisconnectsSwitchesTheIdentifierAndShowsNoError) {
    TestServer server;
    ASSERT_TRUE(server.started());
    Client client(server.port(), "Switcher");
    startOnline(client, 1);
    EXPECT_EQ(client.net().settings().appId, entrytest::kAppDrive);
    // The client is now in the menu but still connected with DriveGround's identifier, so starting
    // CyberTown has to drop that connection and open another.
    backToMenuConnected(client);
    // Counted after the first map's connection, so the switch must add exactly one: 0 more would
    // mean the old connection was reused, 2 more that it connected twice.
    uint64_t connectionsBefore = server.stats().connections;

    Entry e;
    recordEntry(client, e);
    client.nm().SetMultiplayer(true);
    client.nm().btnStart(2);
    // The new map's identifier is in the settings by the time btnStart returns, before the wait in
    // which the new connection is made.
    EXPECT_EQ(client.net().settings().appId, entrytest::kAppCyber);
    EXPECT_EQ(client.log(), "Playing Online.\nConnecting To Server ...");
    ASSERT_TRUE(client.runUntil([&] { return client.world().activeScene() == 2; })) << client.log();
    // The disconnect was reported (the service's own cause) but asked for: no error, no hiding.
    ASSERT_EQ(client.recorder.disconnects.size(), 1u);
    // This is the same cause for which onDisconnected writes the connection error when nobody
    // asked for the disconnect. The cause alone therefore cannot decide whether to show an error;
    // the manager has to know that it is switching.
    EXPECT_EQ(client.recorder.disconnects[0], vel::DisconnectCause::DisconnectByClient);
    EXPECT_EQ(e.log.find("Connection Error"), std::string::npos) << e.log;
    EXPECT_EQ(e.log,
              "Playing Online.\nConnecting To Server ...\nConnected To The Server.\nLogged in as 'Switcher' ..."
              "\nJoining 'CyberTown' ...\nJoined 'CyberTown'\nLoading Level ...");
    EXPECT_EQ(e.maxPlayers, NetworkManager::kLimitAfterConnect);
    EXPECT_EQ(server.stats().connections, connectionsBefore + 1);
}

TEST(NetworkManager, AlreadyConnectedAndReadyJoinsWithNoLimitAndNoNewConnection) {
    TestServer server;
    ASSERT_TRUE(server.started());
    Client client(server.port(), "Regular");
    startOnline(client, 1);
    backToMenuConnected(client);
    // Compared again after the join. An unchanged count together with an empty list of disconnects
    // shows that the existing connection was used.
    uint64_t connectionsBefore = server.stats().connections;

    Entry e;
    recordEntry(client, e);
    client.nm().SetMultiplayer(true);
    client.nm().btnStart(1);
    // On a ready connection there is nothing to wait for, so every line up to the join request is
    // written before btnStart returns.
    EXPECT_EQ(client.log(),
              "Playing Online.\nAlready Connected To The Server.\nLogged in as 'Regular' ...\nJoining 'DriveGround' ...");
    ASSERT_TRUE(client.runUntil([&] { return client.world().activeScene() == 1; })) << client.log();
    EXPECT_EQ(e.log,
              "Playing Online.\nAlready Connected To The Server.\nLogged in as 'Regular' ...\nJoining 'DriveGround' ..."
              "\nJoined 'DriveGround'\nLoading Level ...");
    EXPECT_EQ(e.maxPlayers, NetworkManager::kNoPlayerLimit);
    EXPECT_EQ(server.stats().connections, connectionsBefore);
    EXPECT_TRUE(client.recorder.disconnects.empty());
}

TEST(NetworkManager, CustomRoomsNeedBothNamesAndHoldTwenty) {
    TestServer server;
    ASSERT_TRUE(server.started());
    Client client(server.port(), "Host");
    startOnline(client, 1);
    backToMenuConnected(client);
    NetworkManager& nm = client.nm();
    nm.selectedroom = 1;  // as after a map button

    // Either name missing, or both. Each case goes through CreateGame and JoinGame, as both have
    // to make the check.
    struct Case {
        const char* user;
        const char* room;
    } nothing[] = {{"", "Garage Night"}, {"Host", ""}, {"", ""}};
    for (auto& c : nothing) {
        nm.input_UserName->setText(c.user);
        nm.input_Room->setText(c.room);
        nm.CreateGame();
        nm.JoinGame();
        // Gives a request sent by mistake time to move the client out of ConnectedToMaster;
        // checked at once, the state might not show it yet.
        client.frames(20);
        EXPECT_EQ(client.net().state(), vel::ClientState::ConnectedToMaster) << c.user << "/" << c.room;
    }
    Entry e;
    recordEntry(client, e);
    nm.input_UserName->setText("Host");
    nm.input_Room->setText("Garage Night");
    nm.CreateGame();
    ASSERT_TRUE(client.runUntil([&] { return client.world().activeScene() == 1; }));
    EXPECT_EQ(e.room, "Garage Night");
    // The custom limit applies although the connection was ready beforehand, where a map button
    // would have asked for no limit.
    EXPECT_EQ(e.maxPlayers, NetworkManager::kLimitCustomRoom);
}

TEST(NetworkManager, ACustomRoomIsTheTypedOneAndTheOneAReconnectGoesBackTo) {
    TestServer server;
    ASSERT_TRUE(server.started());
    // Join comes first, while no room of that name exists on the server, so it also shows that
    // Join opens the typed room when there is none to enter.
    for (std::string_view button : {menu::kBtnJoinGame, menu::kBtnCreateGame}) {
        SCOPED_TRACE(button);
        Client client(server.port(), "Host");
        startOnline(client, 1);
        backToMenuConnected(client);
        // As the DriveGround button leaves them when its room cannot be entered.
        client.nm().selectedroom = 1;
        // The manager joins the room named in _inputRoom once it is connected. If the custom
        // request left this old name in place, the reconnect below would end in DriveGround.
        client.nm()._inputRoom = "DriveGround";
        Entry e;
        recordEntry(client, e);
        ASSERT_TRUE(client.click(menu::kBtnCustomRoom));
        client.nm().input_Room->setText("Garage Night");
        ASSERT_TRUE(client.click(button));
        ASSERT_TRUE(client.runUntil([&] { return client.world().activeScene() == 1; })) << client.log();
        EXPECT_EQ(e.room, "Garage Night");
        EXPECT_EQ(e.maxPlayers, NetworkManager::kLimitCustomRoom);

        // The link drops in the map; the reconnect goes back to the room typed.
        vel::SceneObject& panel = client.world().create("internetConnectionErrorPanel");
        MapStandIn& standIn = client.world().create("MapStandIn").add<MapStandIn>();
        standIn.panel = &panel;
        client.frames(1);
        // Nothing in the manager asked for this disconnect, so it is handled as a lost connection
        // even though the client itself closes it.
        client.net().disconnect();
        ASSERT_TRUE(client.runUntil([&] { return !client.recorder.disconnects.empty(); }));
        client.nm().ReconnectToServer();
        // In a map, entering a room spawns the player instead of loading the scene again, so the
        // spawn count is the sign that the rejoin is complete.
        ASSERT_TRUE(client.runUntil([&] { return standIn.spawns > 0; })) << "no rejoin";
        ASSERT_NE(client.net().currentRoom(), nullptr);
        EXPECT_EQ(client.net().currentRoom()->name(), "Garage Night");
        client.net().disconnect();
        client.frames(2);
    }
}

// From a fresh menu, not connected: Custom Room connects first, as a map button does, with the
// chosen map's application, and the room typed is created or joined there and its map loads.
// Offline chosen or not, a custom room is online. Driven through the widgets.
TEST(NetworkManager, ACustomRoomFromTheMenuConnectsFirstAndEntersTheTypedRoom) {
    TestServer server;
    ASSERT_TRUE(server.started());
    Client host(server.port(), "Host");
    Client guest(server.port(), "Guest");
    struct Step {
        Client* who;
        std::string_view mode;    // the online/offline button pressed first
        std::string_view map;     // the map button in the panel
        std::string_view request; // Create or Join
    };
    // The order matters: the host creates the room before the guest asks to join it. The guest
    // also presses Offline first, so its request has to turn multiplayer on by itself.
    const Step steps[] = {
        {&host, menu::kBtnOnline, menu::kBtnCustomCyberTown, menu::kBtnCreateGame},
        {&guest, menu::kBtnOffline, menu::kBtnCustomCyberTown, menu::kBtnJoinGame},
    };
    for (const Step& st : steps) {
        Client& c = *st.who;
        SCOPED_TRACE(st.request);
        Entry e;
        recordEntry(c, e);
        ASSERT_TRUE(c.click(st.mode));
        ASSERT_TRUE(c.click(menu::kBtnCustomRoom));
        ASSERT_TRUE(c.click(st.map));
        ASSERT_TRUE(c.click("input_Room"));
        // The click before this puts the focus in the room field, and the frame after it lets the
        // field take in the typed text. Pressing the request button without that frame could send
        // the old name.
        c.world().input().typeText("Garage Night");
        c.frames(1);
        ASSERT_TRUE(c.click(st.request));
        EXPECT_TRUE(c.nm().isMultiplayer);
        EXPECT_EQ(c.log(), "Playing Online.\nConnecting To Server ...");
        // Both clients get frames while only one is being watched, so the host stays in its room
        // while the guest connects.
        ASSERT_TRUE(runAll({&host, &guest}, [&] { return c.world().activeScene() == kCyberTownScene; })) << c.log();
        EXPECT_EQ(e.room, "Garage Night");
        EXPECT_EQ(e.maxPlayers, NetworkManager::kLimitCustomRoom);
        // The first line is "Playing Online." for the guest as well: the log is begun anew with
        // the request, and nothing of the earlier Offline choice remains in it.
        EXPECT_EQ(e.log, "Playing Online.\nConnecting To Server ...\nConnected To The Server.\nLogged in as '" +
                             std::string(&c == &host ? "Host" : "Guest") +
                             "' ...\nJoining 'Garage Night' ...\nJoined 'Garage Night'\nLoading Level ...");
        EXPECT_EQ(c.nm()._inputRoom, "Garage Night");
    }
    // Two players in the guest's room show that both are in the same one. Matching names alone
    // would also fit two separate rooms.
    ASSERT_TRUE(runAll({&host, &guest}, [&] {
        const vel::NetRoom* room = guest.net().currentRoom();
        return room && room->playerCount() == 2;
    }));
    EXPECT_EQ(host.net().currentRoom()->name(), "Garage Night");
}

// A request the client refuses (an unusable name) says so in the log, connected or not, and the
// panel hides 3 s later.
TEST(NetworkManager, CustomRoomRequestsThatCannotBeSentSaySo) {
    // Not empty, so it passes the check that both names are filled in. It is refused only when the
    // request itself is made, which is the step under test.
    const std::string longName(200, 'r');
    struct Case {
        std::string_view button;
        bool connected;
        std::string log;
    } cases[] = {
        {menu::kBtnCreateGame, true,
         "Playing Online.\nAlready Connected To The Server.\nLogged in as 'Host' ...\nJoining '" + longName +
             "' ...\nThe Room Request Could Not Be Sent."},
        {menu::kBtnJoinGame, false,
         "Playing Online.\nConnecting To Server ...\nConnected To The Server.\nLogged in as 'Host' ...\nJoining '" +
             longName + "' ...\nThe Room Request Could Not Be Sent."},
    };
    TestServer server;
    ASSERT_TRUE(server.started());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.button);
        Client client(server.port(), "Host");
        if (c.connected) {
            startOnline(client, 1);
            backToMenuConnected(client);
        }
        NetworkManager& nm = client.nm();
        ASSERT_TRUE(client.click(menu::kBtnCustomRoom));
        nm.input_Room->setText(longName);
        ASSERT_TRUE(client.click(c.button));
        // With a connection the refusal can be in the log right after the click; without one it
        // comes only after the login. Waiting for the complete text covers both.
        ASSERT_TRUE(client.runUntil([&] { return client.log() == c.log; })) << client.log();
        EXPECT_TRUE(client.loadingShown());
        // Only the request failed. The connection stays up and ready for another try with a
        // different name.
        EXPECT_EQ(client.net().state(), vel::ClientState::ConnectedToMaster);
        client.world().advanceSeconds(3.1);
        EXPECT_FALSE(client.loadingShown());
        EXPECT_EQ(client.world().activeScene(), kMenuScene);
    }
}

// The online or offline choice outlives a visit to a map: the menu that comes back shows it and
// starts the next map the same way.
TEST(NetworkManager, TheMenuKeepsTheChoiceOfTheLastVisit) {
    TestServer server;
    ASSERT_TRUE(server.started());
    for (bool online : {true, false}) {
        SCOPED_TRACE(online);
        Client client(server.port(), "Regular");
        if (online) {
            startOnline(client, 1);
            backToMenuConnected(client);
        } else {
            ASSERT_TRUE(client.click(menu::kBtnOffline));
            client.nm().btnStart(1);
            client.frames(2);
            client.world().loadScene(kMenuScene);
            client.frames(2);
        }
        // nm() is the manager of the reloaded menu, not the one on which the choice was made, so
        // the value must have been handed over between them.
        EXPECT_EQ(client.nm().isMultiplayer, online);
        auto colour = [&](std::string_view name) { return client.world().find(name)->get<vel::Image>()->color; };
        const vel::Color chosen = colour(online ? menu::kBtnOnline : menu::kBtnOffline);
        const vel::Color other = colour(online ? menu::kBtnOffline : menu::kBtnOnline);
        // Only the green channel is compared, with a margin of 0.2. The colours may change as long
        // as the chosen button stays clearly greener than the other.
        EXPECT_GT(chosen.g, other.g + 0.2f) << "the kept choice shows as selected";
    }
}

// ---------------------------------------------------------------- failures in the menu

TEST(NetworkManager, TypedNamesAndServiceMessagesShowInTheLogAsTheyAre) {
    Client client(0, "<color=#ff0000>Zed</color>");
    NetworkManager& nm = client.nm();
    nm.input_Room->setText("<b>Night");
    // btnStart and the custom room buttons normally fill this in. The callbacks are called
    // directly here, so the name has to be put where onConnectedToMaster reads it.
    nm._inputRoom = nm.input_Room->text();
    nm.onConnectedToMaster();  // no connection: the join cannot be sent
    nm.onJoinRoomFailed(7, "<size=300>taken");
    // Tags taken as markup would be missing from the plain text, so finding them there shows that
    // names and messages were written literally.
    const std::string shown = nm.txtLoadingLog->plainText();
    for (const char* part : {"\nLogged in as '<color=#ff0000>Zed</color>' ...", "\nJoining '<b>Night' ...",
                             "\nJoining Room Failed (7), ==> <size=300>taken"})
        EXPECT_NE(shown.find(part), std::string::npos) << part << " in " << shown;
    // A size tag that took effect would give its run a size of its own. Every run having the
    // widget's font size rules that out.
    for (const vel::TextRun& r : nm.txtLoadingLog->runs()) EXPECT_EQ(r.size, nm.txtLoadingLog->fontSize);
}

TEST(NetworkManager, EachDisconnectCauseHasItsTextAndThePanelHidesThreeSecondsLater) {
    struct Case {
        vel::DisconnectCause cause;
        const char* text;
    } cases[] = {
        {vel::DisconnectCause::ClientTimeout, "\nConnection Error. Please Connect To The Internet."},
        {vel::DisconnectCause::ConcurrentUserLimit, "\nConnection Error. Server Is Full, Try Joining Another Room."},
        {vel::DisconnectCause::DisconnectByClient, kConnectionCheck},
        {vel::DisconnectCause::ServerTimeout, kConnectionCheck},
        {vel::DisconnectCause::ServerUnreachable, kConnectionCheck},
        {vel::DisconnectCause::UnknownApplication, kConnectionCheck},
        {vel::DisconnectCause::DisconnectByServer, kConnectionCheck},
    };
    for (auto& c : cases) {
        // A new client for each cause, so that neither the log nor a pending hide timer from the
        // previous case reaches into this one.
        Client client(0);
        NetworkManager& nm = client.nm();
        nm.loadingPanel->setActive(true);
        nm.txtLoadingLog->text = "Playing Online.";
        nm.onDisconnected(c.cause);
        std::string what = vel::disconnectCauseName(c.cause);
        EXPECT_EQ(client.log(), std::string("Playing Online.") + c.text) << what;
        // The two steps bracket the delay: at 2.9 s the panel must still show, and at 3.1 s it
        // must be gone.
        client.world().advanceSeconds(2.9);
        EXPECT_TRUE(client.loadingShown()) << what;
        client.world().advanceSeconds(0.2);
        EXPECT_FALSE(client.loadingShown()) << what;
    }
}

TEST(NetworkManager, ADeadServerEndsTheOnlineStartWithAnErrorAndHidesThePanel) {
    uint16_t deadPort;
    {
        TestServer probe;  // a port that was free a moment ago and is not served now
        ASSERT_TRUE(probe.started());
        deadPort = probe.port();
    }
    Client client(deadPort);
    // Shortened so that the failed attempt is reported well before the limit of 5.0 given to
    // runUntil below.
    client.net().settings().connectTimeout = 0.5f;
    client.nm().SetMultiplayer(true);
    client.nm().btnStart(1);
    ASSERT_TRUE(client.runUntil([&] { return !client.recorder.disconnects.empty(); }, 5.0));
    EXPECT_EQ(client.recorder.disconnects[0], vel::DisconnectCause::ServerUnreachable);
    EXPECT_EQ(client.log(), std::string("Playing Online.\nConnecting To Server ...") + kConnectionCheck);
    EXPECT_TRUE(client.loadingShown());
    client.world().advanceSeconds(3.1);
    EXPECT_FALSE(client.loadingShown());
    EXPECT_EQ(client.world().activeScene(), kMenuScene);
    // The failure leaves the chosen map and its room name in place.
    EXPECT_EQ(client.nm().selectedroom, 1);
    EXPECT_EQ(client.nm()._inputRoom, "DriveGround");
}

TEST(NetworkManager, AFullServerSaysSo) {
    TestServer server(/*maxUsers=*/1);
    ASSERT_TRUE(server.started());
    Client first(server.port(), "First");
    // The first client has to be in its map before the second one starts, so that it is certain
    // which of them holds the only place.
    startOnline(first, 1);
    Client second(server.port(), "Second");
    second.nm().SetMultiplayer(true);
    second.nm().btnStart(1);
    ASSERT_TRUE(runAll({&first, &second}, [&] { return !second.recorder.disconnects.empty(); }));
    EXPECT_EQ(second.recorder.disconnects[0], vel::DisconnectCause::ConcurrentUserLimit);
    EXPECT_EQ(second.log(), "Playing Online.\nConnecting To Server ...\nConnection Error. Server Is Full, Try Joining Another Room.");
}

TEST(NetworkManager, AJoinFailureShowsItsCodeAndMessage) {
    // Both reports give the same text.
    for (bool create : {false, true}) {
        Client client(0);
        NetworkManager& nm = client.nm();
        nm.loadingPanel->setActive(true);
        nm.txtLoadingLog->text = "Playing Online.";
        // The code is printed as a signed number: a negative one keeps its minus sign, and the
        // create report uses the same "Joining Room Failed" wording.
        if (create) nm.onCreateRoomFailed(-32768, "name taken");
        else nm.onJoinRoomFailed(101, "room is full");
        EXPECT_EQ(client.log(), create ? "Playing Online.\nJoining Room Failed (-32768), ==> name taken"
                                       : "Playing Online.\nJoining Room Failed (101), ==> room is full");
        client.world().advanceSeconds(3.1);
        EXPECT_FALSE(client.loadingShown());
    }
    // And as the server reports a full room.
    TestServer server;
    ASSERT_TRUE(server.started());
    vel::World ownerWorld;  // a bare client, no game: it only holds the room
    vel::RoomClient& owner = ownerWorld.system<vel::RoomClient>();
    owner.settings().appId = entrytest::kAppDrive;
    owner.settings().port = server.port();
    // Runs the owner's world until done() holds, for at most 3000 frames. The 1 ms sleep lets real
    // time pass for the network, and the final call looks once more after the last frame.
    auto pumpOwner = [&](const std::function<bool()>& done) {
        for (int i = 0; i < 3000 && !done(); ++i) {
            ownerWorld.runFrame(entrytest::kFrame);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return done();
    };
    ASSERT_TRUE(owner.connect());
    ASSERT_TRUE(pumpOwner([&] { return owner.isReady(); }));
    vel::RoomOptions one;
    one.maxPlayers = 1;
    // Has to be the name that btnStart(1) asks for. With a limit of one, the owner fills the room
    // alone and the late client's join is refused.
    ASSERT_TRUE(owner.createRoom("DriveGround", one));
    ASSERT_TRUE(pumpOwner([&] { return owner.inRoom(); }));
    Client late(server.port(), "Late");
    late.nm().SetMultiplayer(true);
    late.nm().btnStart(1);
    ASSERT_TRUE(late.runUntil([&] {
        // runUntil gives frames to the late client only. The owner's world is run from inside the
        // condition so that it keeps its connection and with it the full room.
        ownerWorld.runFrame(entrytest::kFrame);
        return late.recorder.failed > 0;
    }));
    EXPECT_EQ(late.recorder.failCode, vel::ReturnCode::RoomFull);
    // The message is the server's own wording, so it is taken from the recorder instead of being
    // spelled out here.
    std::string tail = "\nJoining Room Failed (" + std::to_string(vel::ReturnCode::RoomFull) + "), ==> " +
                       late.recorder.failMessage;
    EXPECT_TRUE(late.log().ends_with(tail)) << late.log();
    late.world().advanceSeconds(3.1);
    EXPECT_FALSE(late.loadingShown());
    EXPECT_EQ(late.world().activeScene(), kMenuScene);
}

// ---------------------------------------------------------------- in a map

TEST(NetworkManager, PlayersEnteringAndLeavingAreRelayedAndLiftTheLimit) {
    TestServer server;
    ASSERT_TRUE(server.started());
    Client a(server.port(), "Alpha");
    startOnline(a, 1);
    ASSERT_EQ(a.net().currentRoom()->maxPlayers(), NetworkManager::kLimitAfterConnect);

    // No subscriber yet: an entry raises nothing and fails nothing.
    Client b(server.port(), "Bravo");
    b.nm().SetMultiplayer(true);
    b.nm().btnStart(1);
    ASSERT_TRUE(runAll({&a, &b}, [&] { return b.world().activeScene() == 1 && a.net().playerCount() == 2; }));
    // 0 means no limit. The change is waited for separately because the player count and the
    // room's limit need not reach this client in the same frame.
    ASSERT_TRUE(runAll({&a, &b}, [&] { return a.net().currentRoom()->maxPlayers() == 0; }));

    // Added only after Bravo's first entry, so that entry is not in the list and changes[0] is the
    // leaving below.
    MapStandIn& standIn = a.world().create("MapStandIn").add<MapStandIn>();
    a.frames(1);
    ASSERT_TRUE(b.net().leaveRoom());
    ASSERT_TRUE(runAll({&a, &b}, [&] { return standIn.changes.size() == 1; }));
    // The flag tells the direction: false for a player who left, true for one who entered.
    EXPECT_EQ(standIn.changes[0], std::make_pair(std::string("Bravo"), false));
    ASSERT_EQ(standIn.left.size(), 1u);
    EXPECT_EQ(standIn.left[0], "Bravo");

    // A room whose limit was set again loses it at the next entry too.
    a.net().currentRoom()->setMaxPlayers(3);
    // Needed before Bravo returns: the limit was 0 until now, so without seeing the 3 first, the
    // last wait could be met by the old value.
    ASSERT_TRUE(runAll({&a, &b}, [&] { return a.net().currentRoom()->maxPlayers() == 3; }));
    ASSERT_TRUE(b.net().joinOrCreateRoom("DriveGround"));
    ASSERT_TRUE(runAll({&a, &b}, [&] { return standIn.changes.size() == 2; }));
    EXPECT_EQ(standIn.changes[1], std::make_pair(std::string("Bravo"), true));
    ASSERT_TRUE(runAll({&a, &b}, [&] { return a.net().currentRoom()->maxPlayers() == 0; }));
}

TEST(NetworkManager, ALostConnectionInAMapShowsThePanelAndAReconnectRejoinsAndSpawns) {
    // Held by pointer because the server is destroyed and replaced halfway through, while the
    // client and its map live on.
    auto server = std::make_unique<TestServer>();
    ASSERT_TRUE(server->started());
    uint16_t port = server->port();
    Client a(port, "Alpha");
    startOnline(a, 2);
    vel::SceneObject& panel = a.world().create("internetConnectionErrorPanel");
    panel.setActive(false);
    MapStandIn& standIn = a.world().create("MapStandIn").add<MapStandIn>();
    standIn.panel = &panel;
    a.frames(1);

    server->stop();  // tells every peer
    ASSERT_TRUE(a.runUntil([&] { return !a.recorder.disconnects.empty(); }));
    EXPECT_TRUE(panel.activeSelf());
    EXPECT_EQ(standIn.spawns, 0);
    EXPECT_EQ(a.world().activeScene(), 2);  // the map goes on

    server.reset();  // the port is free again only once the old server is gone
    // The client still has the old port in its settings, so the new server must listen on the same
    // one. It starts without rooms, so the reconnect has to open CyberTown again, not just join
    // it.
    server = std::make_unique<TestServer>(100, port);
    ASSERT_TRUE(server->started());
    a.nm().ReconnectToServer();
    ASSERT_TRUE(a.runUntil([&] { return standIn.spawns > 0; })) << "no rejoin";
    EXPECT_EQ(standIn.spawns, 1);
    EXPECT_FALSE(panel.activeSelf());
    EXPECT_EQ(a.net().currentRoom()->name(), "CyberTown");
    EXPECT_EQ(a.world().activeScene(), 2);  // no map load in a map
    // Half a second more, in which a second spawn from a repeated entry report would show.
    a.frames(30);
    EXPECT_EQ(standIn.spawns, 1);

    // Connected and ready: a second request does nothing.
    uint64_t before = server->stats().connections;
    a.nm().ReconnectToServer();
    a.frames(10);
    EXPECT_EQ(server->stats().connections, before);
}

TEST(NetworkManager, ADisconnectInAMapPlayedOfflineDoesNothing) {
    Client client(0);
    client.nm().btnStart(1);
    client.frames(2);
    vel::SceneObject& panel = client.world().create("internetConnectionErrorPanel");
    panel.setActive(false);
    MapStandIn& standIn = client.world().create("MapStandIn").add<MapStandIn>();
    standIn.panel = &panel;
    client.frames(1);
    client.nm().onDisconnected(vel::DisconnectCause::ClientTimeout);
    client.frames(1);
    EXPECT_FALSE(panel.activeSelf());
    // Without an attached game scene an online disconnect in a map is harmless too.
    client.world().destroy(standIn.object());
    client.frames(1);
    // Set on the field itself: the map was started offline, and the online branch of both handlers
    // is what the next two calls are to reach.
    client.nm().isMultiplayer = true;
    client.nm().onDisconnected(vel::DisconnectCause::ClientTimeout);
    // In the menu this report leads to a map load. In a map with no game scene attached there is
    // nobody to spawn, and the scene must still be 1 afterwards.
    client.nm().onJoinedRoom();
    client.frames(1);
    EXPECT_EQ(client.world().activeScene(), 1);
}
