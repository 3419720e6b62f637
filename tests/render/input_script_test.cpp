/*
 * Checks the text format for scripted input and its replay into vel::Input. parse turns lines into
 * events sorted by time, or yields nothing and explains why in err; load does the same for a file.
 * apply passes on the events that are due, scaled to the window, and the tests call beginFrame
 * before they read the resulting state.
 */
#include <gtest/gtest.h>

#include "apps/velmora/input_script.h"
#include "support/temp_dir.h"

#include <fstream>

using velmora::InputScript;
using velmora::ScriptEvent;

TEST(InputScript, ParsesEveryEventKindInTimeOrder) {
    // The source mixes in a comment, a blank line, a CRLF ending and trailing spaces, none of
    // which may add or spoil an event. The key up at 1.5 is written first but must come out
    // second.
    std::string err;
    auto s = InputScript::parse("# drive a bit\n"
                                "1.5 key up W\r\n"
                                "0.5 key down W\n"
                                "\n"
                                "2 pointer down 640 360\n"
                                "2.1 pointer move 700 360\n"
                                "2.2 pointer up 700 360   \n"
                                "3 text Hello  world\n",
                                err);
    ASSERT_TRUE(s) << err;
    const auto& e = s->events();
    ASSERT_EQ(e.size(), 6u);
    EXPECT_EQ(e[0].kind, ScriptEvent::Kind::KeyDown);
    EXPECT_EQ(e[0].key, vel::Key::W);
    EXPECT_EQ(e[1].kind, ScriptEvent::Kind::KeyUp);
    EXPECT_EQ(e[3].position, (vel::Vec2{700, 360}));
    // Both spaces survive, so the text is taken as the rest of the line and not rebuilt from
    // words.
    EXPECT_EQ(e[5].text, "Hello  world");
}

TEST(InputScript, RefusesMalformedLinesNamingTheLine) {
    struct Case {
        const char* source;
        const char* message;
    };
    for (Case c : {Case{"x key down W", "line 1: bad time"}, Case{"-1 key down W", "line 1: bad time"},
                   Case{"1 key down Banana", "unknown key 'Banana'"}, Case{"1 key press W", "key needs down or up"},
                   Case{"\n1 pointer down 5", "line 2: pointer needs two numbers"},
                   Case{"1 pointer tap 1 2", "pointer needs down, move or up"}, Case{"1 jump", "unknown event 'jump'"},
                   Case{"1 key down W W", "unexpected words"}, Case{"1 text", "text without any text"},
                   Case{"nan key down W", "bad time"}}) {
        std::string err;
        EXPECT_FALSE(InputScript::parse(c.source, err)) << c.source;
        EXPECT_NE(err.find(c.message), std::string::npos) << c.source << " -> " << err;
    }
}

TEST(InputScript, AppliesDueEventsInScreenPixels) {
    std::string err;
    auto s = InputScript::parse("0 pointer down 640 360\n0 key down Space\n0.1 key up Space\n1 pointer up 1280 0\n", err);
    ASSERT_TRUE(s) << err;
    vel::Input in;
    // Only the two events at time 0 are due; the key up at 0.1 has to wait, so Space is still held
    // below.
    s->apply(0.05, in, 2560, 1440);  // a window twice the reference size
    in.beginFrame(0.016f);
    EXPECT_TRUE(in.pointerHeld(0));
    EXPECT_EQ(in.pointerPosition(), (vel::Vec2{1280, 720}));
    EXPECT_TRUE(in.keyHeld(vel::Key::Space));
    s->apply(2, in, 2560, 1440);
    in.beginFrame(0.016f);
    EXPECT_FALSE(in.pointerHeld(0));
    EXPECT_FALSE(in.keyHeld(vel::Key::Space));
    EXPECT_EQ(in.pointerPosition(), (vel::Vec2{2560, 0}));
    EXPECT_TRUE(s->finished());
}

TEST(InputScript, MissingFileIsAnErrorNotACrash) {
    veltest::TempDir dir;
    std::string err;
    EXPECT_FALSE(InputScript::load(dir.path() / "none.txt", err));
    EXPECT_NE(err.find("cannot read"), std::string::npos);
    // The temporary stream closes at the end of this statement, so the text is written out before
    // load opens the file.
    std::ofstream(dir.path() / "ok.txt") << "0.5 key down A\n";
    EXPECT_TRUE(InputScript::load(dir.path() / "ok.txt", err)) << err;
}
