/*
 * Feeds tagged strings to the parser and checks the result in two forms: the styled runs, and the
 * plain text left once the obeyed tags are taken out. A tag that is not obeyed stays in that text,
 * which is how the malformed and too deeply nested cases are told apart. The last test goes
 * through a label, which holds the text and style and yields runs from their current values.
 */
#include "platform/ui/rich_text.h"

#include <gtest/gtest.h>

#include "platform/ui/label.h"

namespace vel {
namespace {

constexpr Color kYellow{1, 1, 0, 1};
constexpr Color kGreen{0, 1, 0, 1};
constexpr Color kRed{1, 0, 0, 1};

TEST(RichText, JoinedMessageSplitsIntoColouredBoldAndItalicRuns) {
    std::string text = "<b><color=#ffff00ff>Ana</color></b> <color=#00ff00ff><i>Joined The Game</i></color>";
    auto runs = RichText::parse(text);
    ASSERT_EQ(runs.size(), 3u);
    // No size tag is present, so 24 comes from the default style.
    EXPECT_EQ(runs[0], (TextRun{"Ana", kYellow, true, false, 24}));
    EXPECT_EQ(runs[1], (TextRun{" ", Color::white(), false, false, 24}));
    EXPECT_EQ(runs[2], (TextRun{"Joined The Game", kGreen, false, true, 24}));
}

TEST(RichText, ColourForms) {
    struct Case {
        const char* value;
        Color expected;
    };
    // A three-digit value repeats each digit, a missing alpha means opaque, and 80 in hex is 128,
    // so alpha is 128 / 255. Names ignore case and may be quoted.
    const Case cases[] = {
        {"#ff0000ff", kRed},
        {"#FF0000", kRed},
        {"#f00", kRed},
        {"#ff000080", {1, 0, 0, 128 / 255.0f}},
        {"red", kRed},
        {"Yellow", kYellow},
        {"\"lime\"", kGreen},
    };
    for (const Case& c : cases) {
        auto parsed = RichText::parseColor(c.value);
        ASSERT_TRUE(parsed) << c.value;
        EXPECT_NEAR(parsed->r, c.expected.r, 1e-4f) << c.value;
        EXPECT_NEAR(parsed->g, c.expected.g, 1e-4f) << c.value;
        EXPECT_NEAR(parsed->b, c.expected.b, 1e-4f) << c.value;
        EXPECT_NEAR(parsed->a, c.expected.a, 1e-4f) << c.value;
    }
    for (const char* bad : {"", "#", "#ff0000f", "#gg0000", "#ff0000ff00", "mauve-ish"})
        EXPECT_FALSE(RichText::parseColor(bad)) << bad;
}

TEST(RichText, MalformedAndUnknownTagsShowAsText) {
    struct Case {
        const char* input;
        const char* shown;
    };
    // A tag is obeyed only if it is known, complete and has a valid value. An unclosed tag still
    // counts, and in the doubled bracket case the first bracket is text while the tag after it is
    // obeyed.
    const Case cases[] = {
        {"<u>under</u>", "<u>under</u>"},
        {"<color=nope>x</color>", "<color=nope>x</color>"},
        {"a </b> b", "a </b> b"},
        {"1 < 2 and 3 > 2", "1 < 2 and 3 > 2"},
        {"<b>open", "open"},
        {"<b", "<b"},
        {"<>", "<>"},
        {"<<b>x", "<x"},
        {"<size=0>tiny</size>", "<size=0>tiny</size>"},
        {"<b=1>x", "<b=1>x"},
        {"<color>x", "<color>x"},
    };
    for (const Case& c : cases) EXPECT_EQ(RichText::plainText(c.input), c.shown) << c.input;
}

TEST(RichText, NestingClosingOutOfOrderAndSize) {
    auto runs = RichText::parse("<b><i>x</b>y</i><size=40>z</size><size=50%>w</size>");
    ASSERT_EQ(runs.size(), 4u);
    EXPECT_TRUE(runs[0].bold && runs[0].italic);
    EXPECT_TRUE(!runs[1].bold && runs[1].italic);  // </b> closed the outer tag only
    EXPECT_EQ(runs[2].size, 40);
    // The percentage is taken of the base size: 50% of 24 is 12.
    EXPECT_EQ(runs[3].size, 12);
}

TEST(RichText, DeepNestingIsCappedAndHugeTextParses) {
    std::string deep;
    for (int i = 0; i < RichText::kMaxDepth + 5; ++i) deep += "<b>";
    deep += "x";
    std::string shown = RichText::plainText(deep);
    // The first kMaxDepth tags are obeyed and vanish; the five beyond the limit remain as text.
    EXPECT_EQ(shown, "<b><b><b><b><b>x");

    std::string huge;
    for (int i = 0; i < 20000; ++i) huge += "<color=red><b>message</b></color> <";
    auto runs = RichText::parse(huge);
    EXPECT_FALSE(runs.empty());
}

TEST(RichText, TagColourAlphaFollowsTheLabelsFade) {
    // A label fading from alpha 4 keeps coloured text fully visible until 1, then fades it too.
    TextStyle base;
    base.color = {1, 1, 1, 4};
    auto runs = RichText::parse("plain <color=#00ff0080>half</color>", base);
    ASSERT_EQ(runs.size(), 2u);
    EXPECT_FLOAT_EQ(runs[0].color.a, 4);
    EXPECT_FLOAT_EQ(runs[0].drawColor().a, 1);
    // The label's alpha is limited to 1 before it scales the tag's: 1 * 128 / 255. Multiplying by
    // the raw 4 would give full opacity.
    EXPECT_NEAR(runs[1].drawColor().a, 128 / 255.0f, 1e-4f);

    base.color.a = 0.5f;
    runs = RichText::parse("<color=#00ff00ff>g</color>", base);
    EXPECT_FLOAT_EQ(runs[0].drawColor().a, 0.5f);
}

TEST(RichText, EscapedTextShowsLiterally) {
    std::string shown = RichText::plainText(RichText::escape("<b>hi</b>"));
    // Searches past the opening bracket, because escaping may put an invisible break next to it.
    EXPECT_NE(shown.find("b>hi"), std::string::npos);
    EXPECT_EQ(RichText::parse(RichText::escape("<b>hi</b>"))[0].bold, false);
}

TEST(Label, DrawsAlphaClampedAndReparsesOnChange) {
    Label label;
    label.text = "<i>a</i>";
    label.color = {1, 0.5f, 2, 4};
    // Only the drawn colour is clamped: blue 2 and alpha 4 both become 1.
    EXPECT_EQ(label.drawColor(), (Color{1, 0.5f, 1, 1}));
    label.color.a = -0.5f;
    EXPECT_EQ(label.drawColor().a, 0);

    ASSERT_EQ(label.runs().size(), 1u);
    EXPECT_TRUE(label.runs()[0].italic);
    label.text = "<b>b</b>";
    EXPECT_TRUE(label.runs()[0].bold);
    label.richText = false;
    EXPECT_EQ(label.plainText(), "<b>b</b>");
    label.fontStyle = FontStyle::BoldItalic;
    // Rich text is off here, so both styles come from fontStyle and not from the tags.
    EXPECT_TRUE(label.runs()[0].bold && label.runs()[0].italic);
}

} // namespace
} // namespace vel
