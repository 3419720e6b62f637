// The room chat between game clients: the word filter, what a typed line and a quick message
// send, the log's lines and opacity, the sender's name as the server stamps it, markup shown
// literally, and the bounds on a line's length, the rate of lines and the log.
#include <string>
#include <vector>

#include "game/social/player_name_on_players_list.h"
#include "game/social/send_message_btn.h"
#include "platform/net/network_view.h"
#include "platform/ui/input_field.h"
#include "social/social_fixture.h"

using game::NetworkChatSystem;
using socialtest::chatOf;
using socialtest::logText;
using socialtest::Player;
using socialtest::Room;

namespace {

vel::NetworkView& chatView(Player& p) { return *chatOf(p).object().get<vel::NetworkView>(); }

void typeAndSend(Player& p, const std::string& line) {
    vel::WorldScope scope(p.world());
    chatOf(p).inputField_MSG->setText(line);
    chatOf(p).SendMSGFromInput();
}

size_t lineCount(Player& p) { return chatOf(p).lines().size(); }

// Two players who see each other in DriveGround.
struct Pair {
    Room room;
    Player& a = room.add("Alice", 0);
    Player& b = room.add("Bob", 0);
    Pair() { EXPECT_TRUE(room.meet()); }
};

} // namespace

TEST(ChatFilter, ReplacesOnlyTheListedLetterCasesAndKeepsTheRestOfAWord) {
    const struct {
        const char* in;
        const char* out;
    } cases[] = {
        {"fuck", "****"},
        {"Fuck off", "**** off"},
        {"FUCK", "****"},
        {"fUcK and FuCk", "fUcK and FuCk"},
        {"bitch", "****"},
        {"Bitch BITCH", "Bitch BITCH"},
        {"asshole Asshole ASSHOLE", "**** **** ASSHOLE"},
        {"bitchy", "****y"},
        {"unfuckable", "un****able"},
        {"fuckfuck", "********"},
        {"hello there", "hello there"},
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(NetworkChatSystem::FilterWords(c.in), c.out) << c.in;
}

TEST(ChatLines, TypedLinesReachEveryoneInTheLineFormatAndRaiseTheLogsOpacity) {
    Pair p;
    EXPECT_EQ(chatOf(p.a).txtMSGs->color.a, 0.0f);  // nothing to show yet

    typeAndSend(p.a, "   ");  // only spaces: not empty, so it is sent
    EXPECT_EQ(chatOf(p.a).inputField_MSG->text(), "");
    typeAndSend(p.a, "");  // empty: nothing
    EXPECT_EQ(chatOf(p.a).inputField_MSG->text(), "");
    ASSERT_TRUE(p.room.until([&] { return lineCount(p.b) == 1; }));
    typeAndSend(p.b, "you bitch");  // typed lines are filtered
    const std::string expected =
        NetworkChatSystem::messageLine("Alice", "   ") + NetworkChatSystem::messageLine("Bob", "you ****");
    ASSERT_TRUE(p.room.until([&] { return lineCount(p.a) == 2 && lineCount(p.b) == 2; }));
    p.room.run(0.3);  // nothing else arrives
    for (Player* who : {&p.a, &p.b}) {
        EXPECT_EQ(chatOf(*who).txtMSGs->text, expected) << who->name();
        EXPECT_EQ(chatOf(*who).txtMSGs->color.a, NetworkChatSystem::kMessageOpacity) << who->name();
    }
    EXPECT_EQ(NetworkChatSystem::messageLine("Alice", "   "),
              "\n<b><color=#ffff00ff>Alice</color></b><color=#00ffffff><i> Says </i></color>   ");
    EXPECT_EQ(logText(p.b), "\nAlice Says    \nBob Says you ****");
}

TEST(ChatLines, AQuickMessageButtonSendsItsCaptionUnfiltered) {
    Pair p;
    ASSERT_TRUE(p.a.click(game::social::kBtnChat));
    p.room.frame();
    // The caption is the message, whatever the scene wrote on it.
    vel::SceneObject* quick = p.a.named(std::string(game::social::kQuickMessage) + "1");
    ASSERT_NE(quick, nullptr);
    quick->get<game::SendMessageBTN>()->txtMsg->text = "fuck this bend";
    ASSERT_TRUE(p.a.click(std::string(game::social::kQuickMessage) + "1"));
    // Sent, the panel closes (it would cover the race's invitation); it opens again for the next.
    EXPECT_FALSE(p.a.shown(p.a.named(game::social::kChatPanel)));
    ASSERT_TRUE(p.a.click(game::social::kBtnChat));
    ASSERT_TRUE(p.a.click(std::string(game::social::kQuickMessage) + "0"));
    ASSERT_TRUE(p.room.until([&] { return lineCount(p.b) == 2; }));
    EXPECT_EQ(logText(p.b), "\nAlice Says fuck this bend\nAlice Says " + std::string(game::social::kQuickMessages[0]));
}

TEST(ChatSender, TheServersSenderIsShownNotTheNameInTheCallAndMarkupStaysText) {
    Room room;
    Player& a = room.add("Alice", 0);
    Player& b = room.add("<color=red>Bob</color>", 0);
    ASSERT_TRUE(room.meet());
    {
        vel::WorldScope scope(b.world());
        // What a hacked client can send: another player's name and tags in the text.
        ASSERT_TRUE(chatView(b).rpc(NetworkChatSystem::kWriteMSG, vel::RpcTargets::Others, std::string("Alice"),
                                    std::string("<b>I am</b> <size=90>Alice</size>")));
    }
    ASSERT_TRUE(room.until([&] { return lineCount(a) == 1; }));
    EXPECT_EQ(logText(a), "\n<color=red>Bob</color> Says <b>I am</b> <size=90>Alice</size>");
    // Every run but the fixed " Says " is in the log's own look or the name's yellow bold.
    for (const vel::TextRun& run : chatOf(a).txtMSGs->runs()) EXPECT_NE(run.size, 90.0f);
}

TEST(ChatSender, ControlCharactersAndDirectionOverridesFromOthersNeverShow) {
    // Each kind once, in the name and in the text: C0 (BEL, ESC), DEL, C1 (CSI, NEL), the
    // direction overrides and embeddings (U+202A..U+202E) and isolates (U+2066..U+2069).
    const std::string dirty =
        "a\x07" "b\x1b[31m" "c\x7f" "d\xc2\x9b" "e\xc2\x85" "f\xe2\x80\xaa" "g\xe2\x80\xae" "h\xe2\x81\xa6" "i\xe2\x81\xa9" "j";
    const std::string clean = "ab[31mcdefghij";
    // What stays: the neighbours of those ranges (U+00A0, U+2029, U+202F, U+206A).
    const std::string kept = "\xc2\xa0\xe2\x80\xa9\xe2\x80\xaf\xe2\x81\xaa";
    Room room;
    Player& a = room.add("Alice", 0);
    Player& b = room.add("Bo\x07" "b\x1b[31m\xe2\x80\xae\xc2\x9bX", 0);
    ASSERT_TRUE(room.meet());
    {
        vel::WorldScope scope(b.world());
        ASSERT_TRUE(chatView(b).rpc(NetworkChatSystem::kWriteMSG, vel::RpcTargets::Others, std::string("Bob"),
                                    dirty + kept));
    }
    ASSERT_TRUE(room.until([&] { return lineCount(a) == 1; }));
    EXPECT_EQ(logText(a), "\nBob[31mX Says " + clean + kept);
    {
        vel::WorldScope scope(a.world());
        chatOf(a).ShowUsersNames();
    }
    bool listed = false;
    for (const auto& row : chatOf(a).playerNames) {
        auto* r = row ? row->get<game::PlayerNameOnPlayersList>() : nullptr;
        if (r && r->txtName && socialtest::visible(*r->txtName).rfind("Bo", 0) == 0) {
            listed = true;
            EXPECT_EQ(socialtest::visible(*r->txtName), "Bob[31mX");
        }
    }
    EXPECT_TRUE(listed);
}

TEST(ChatLimits, TheFieldTheServerAndTheLogBoundWhatIsShown) {
    Pair p;
    // A line longer than the server relays cannot be typed.
    EXPECT_EQ(chatOf(p.a).inputField_MSG->characterLimit, 200);
    typeAndSend(p.a, std::string(250, 'x'));
    ASSERT_TRUE(p.room.until([&] { return lineCount(p.b) == 1; }));
    EXPECT_EQ(logText(p.b), "\nAlice Says " + std::string(200, 'x'));

    // Past the client's own checks the server drops an over-long line and a sixth in 5 s.
    {
        vel::WorldScope scope(p.b.world());
        chatView(p.b).rpc(NetworkChatSystem::kWriteMSG, vel::RpcTargets::Others, std::string("Bob"), std::string(201, 'y'));
        for (int i = 1; i <= 7; ++i)
            chatView(p.b).rpc(NetworkChatSystem::kWriteMSG, vel::RpcTargets::Others, std::string("Bob"), std::to_string(i));
    }
    ASSERT_TRUE(p.room.until([&] { return lineCount(p.a) == 6; }));
    p.room.run(0.3);
    EXPECT_EQ(logText(p.a), "\nAlice Says " + std::string(200, 'x') +
                                "\nBob Says 1\nBob Says 2\nBob Says 3\nBob Says 4\nBob Says 5");
    EXPECT_EQ(p.room.server().server().stats().callsLimited, 3u);

    // The sender is told instead of seeing lines the others never get: Alice sent one already.
    for (int i = 0; i < 5; ++i) {
        vel::WorldScope scope(p.a.world());
        chatOf(p.a).SendMSG("again " + std::to_string(i));
    }
    EXPECT_EQ(chatOf(p.a).lines().back(), "\n<color=#ff8080ff><i>Slow down: 5 messages in 5 seconds at most.</i></color>");
    ASSERT_TRUE(p.room.until([&] { return lineCount(p.b) == 5; }));
    p.room.run(0.3);
    EXPECT_EQ(lineCount(p.b), 5u);

    // The log keeps the last 100 lines: 11 so far, 130 more.
    ASSERT_EQ(lineCount(p.a), 11u);
    {
        vel::WorldScope scope(p.a.world());
        vel::NetMessageInfo info;
        info.sender = p.a.net().player(p.b.me()->actorNumber());
        ASSERT_NE(info.sender, nullptr);
        for (int i = 0; i < 130; ++i)
            chatView(p.a).deliverRpc(std::string(NetworkChatSystem::kWriteMSG),
                                     {vel::NetValue(std::string("Bob")), vel::NetValue("n" + std::to_string(i))}, info);
    }
    ASSERT_EQ(lineCount(p.a), 100u);
    EXPECT_EQ(chatOf(p.a).lines().front(), NetworkChatSystem::messageLine("Bob", "n30"));
    EXPECT_EQ(chatOf(p.a).txtMSGs->text.rfind(NetworkChatSystem::messageLine("Bob", "n30"), 0), 0u);
}
