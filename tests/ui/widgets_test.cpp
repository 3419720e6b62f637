// Buttons, sliders, toggles, drop-downs and input fields operated through the UI system.
#include <gtest/gtest.h>

#include <functional>

#include "platform/core/world.h"
#include "platform/ui/button.h"
#include "platform/ui/canvas.h"
#include "platform/ui/dropdown.h"
#include "platform/ui/input_field.h"
#include "platform/ui/label.h"
#include "platform/ui/slider.h"
#include "platform/ui/toggle.h"
#include "platform/ui/ui_factory.h"
#include "platform/ui/ui_rect.h"
#include "platform/ui/ui_system.h"

namespace vel {
namespace {

// Fixture shared by the widget tests. Members are initialised in declaration order, so the world
// and its scope exist before the canvas and the UI system are taken from them, and the constructor
// body then runs one frame. Tests build a widget under the canvas, run a frame, and act on it
// either directly through ui.click or by feeding pointer events to the world's input, which take
// effect in the next runFrame.
class WidgetTest : public ::testing::Test {
protected:
    WidgetTest() { world.runFrame(kDt); }
    static constexpr float kDt = 1.0f / 60.0f;
    World world;
    WorldScope scope{world};
    Canvas& canvas = UiFactory::canvas(world);
    UiSystem& ui = world.system<UiSystem>();
};

// The count stays at 1 through three separate reasons for silence: the button is not interactable,
// its object is inactive, and finally the listener is gone. Each obstacle is lifted before the
// next is tried, so a single cause is tested at a time.
TEST_F(WidgetTest, ButtonClickListenersRunOnlyWhileInteractable) {
    Button& b = UiFactory::button(canvas.object(), "b", "Go");
    int clicks = 0;
    uint64_t id = b.onClick.add([&] { ++clicks; });
    world.runFrame(kDt);
    ui.click(b.object());
    EXPECT_EQ(clicks, 1);
    b.interactable = false;
    ui.click(b.object());
    EXPECT_EQ(clicks, 1);
    b.interactable = true;
    b.object().setActive(false);
    ui.click(b.object());
    EXPECT_EQ(clicks, 1);
    b.object().setActive(true);
    b.onClick.remove(id);
    ui.click(b.object());
    EXPECT_EQ(clicks, 1);
}

TEST_F(WidgetTest, ListenerMayRemoveItselfWhileRunning) {
    Button& b = UiFactory::button(canvas.object(), "b", "Go");
    int first = 0, second = 0;
    // Declared before the listener because the lambda captures it by reference; add returns the id
    // only after the lambda is built, and the lambda reads it at click time.
    uint64_t id = 0;
    id = b.onClick.add([&] { ++first; b.onClick.remove(id); });
    b.onClick.add([&] { ++second; });
    world.runFrame(kDt);
    ui.click(b.object());
    // The second click proves both halves: the removed listener stays at 1, while its neighbour
    // reaches 2, so removal during the call neither skipped nor dropped the listener after it.
    ui.click(b.object());
    EXPECT_EQ(first, 1);
    EXPECT_EQ(second, 2);
}

TEST_F(WidgetTest, SliderClampsRoundsAndNotifiesOnChangeOnly) {
    Slider& s = UiFactory::slider(canvas.object(), "s", 0, 100);
    std::vector<float> seen;
    s.onValueChanged.add([&](float v) { seen.push_back(v); });
    struct Case {
        float set;
        float expected;
    };
    // The rows run in order on one slider, so each starts from the value the previous one left.
    // Infinity takes it from 0 to 100; NaN and the final 100 then find it at 100 and leave it
    // there, which is why the list of notifications below has four entries for six calls.
    const Case cases[] = {{50, 50}, {150, 100}, {-3, 0}, {INFINITY, 100}, {NAN, 100}, {100, 100}};
    for (const Case& c : cases) {
        s.setValue(c.set);
        EXPECT_EQ(s.value(), c.expected) << c.set;
    }
    EXPECT_EQ(seen, (std::vector<float>{50, 100, 0, 100}));

    s.setValue(34.6f);
    // Switching to whole numbers rounds the value already held, 34.6 to 35, without waiting for
    // the next setValue.
    s.setWholeNumbers(true);
    EXPECT_EQ(s.value(), 35);
    s.setMaxValue(20);  // a lower maximum pulls the value down
    EXPECT_EQ(s.value(), 20);
    EXPECT_FLOAT_EQ(s.normalizedValue(), 1);
    // A range of zero width leaves 5 as the only value. The normalized value is then defined as 0,
    // where dividing by the width would give 0/0.
    s.setRange(5, 5);
    EXPECT_EQ(s.value(), 5);
    EXPECT_EQ(s.normalizedValue(), 0);
}

TEST_F(WidgetTest, SliderFollowsThePointerAndMovesItsParts) {
    Slider& s = UiFactory::slider(canvas.object(), "s", 10, 20, {300, 28});
    world.runFrame(kDt);
    Rect r = s.object().get<UiRect>()->screenRect();  // 490..790 at the window's centre
    Vec2 mid{r.center().y, r.center().y};
    Input& in = world.input();
    // A quarter of the way along the 300 unit track is 490 + 75 = 565, which maps to 10 + 0.25 *
    // (20 - 10) = 12.5.
    in.setPointerPosition({r.x + r.width * 0.25f, mid.y});
    in.setPointerButton(0, true);
    world.runFrame(kDt);
    EXPECT_NEAR(s.value(), 12.5f, 1e-4f);
    EXPECT_TRUE(s.pressed());
    in.setPointerPosition({r.xMax() + 500, mid.y});  // dragging past the end pins to the maximum
    world.runFrame(kDt);
    EXPECT_EQ(s.value(), 20);
    in.setPointerButton(0, false);
    world.runFrame(kDt);
    EXPECT_FALSE(s.pressed());
    EXPECT_FLOAT_EQ(s.fillRect->anchorMax.x, 1);
    // 15 lies halfway between 10 and 20, so both parts move to anchor 0.5. No frame runs in
    // between: setValue itself places them.
    s.setValue(15);
    EXPECT_FLOAT_EQ(s.fillRect->anchorMax.x, 0.5f);
    EXPECT_FLOAT_EQ(s.handleRect->anchorMin.x, 0.5f);
}

TEST_F(WidgetTest, ToggleFlipsOnClickAndShowsItsMark) {
    Toggle& t = UiFactory::toggle(canvas.object(), "t", "Shadows");
    std::vector<bool> seen;
    t.onValueChanged.add([&](bool on) { seen.push_back(on); });
    world.runFrame(kDt);
    ui.click(t.object());
    EXPECT_TRUE(t.isOn());
    EXPECT_TRUE(t.checkMark->activeSelf());
    t.setIsOn(true);  // no change, no call
    // Silent for listeners, yet the mark must still follow the state. The list therefore ends with
    // only the entry from the click.
    t.setIsOnWithoutNotify(false);
    EXPECT_FALSE(t.checkMark->activeSelf());
    EXPECT_EQ(seen, (std::vector<bool>{true}));
}

TEST_F(WidgetTest, DropdownChoosesFromItsOpenList) {
    Dropdown& d = UiFactory::dropdown(canvas.object(), "d", {"Low", "Medium", "High"});
    std::vector<int> seen;
    d.onValueChanged.add([&](int v) { seen.push_back(v); });
    world.runFrame(kDt);
    EXPECT_EQ(d.value(), 0);
    EXPECT_EQ(d.captionLabel->text, "Low");
    ui.click(d.object());
    ASSERT_TRUE(d.isOpen());
    world.runFrame(kDt);
    // Option names count from 0 like the value, so "Option 2" is the third entry, "High".
    SceneObject* option = world.find("Option 2");
    ASSERT_NE(option, nullptr);
    ui.click(*option);
    EXPECT_EQ(d.value(), 2);
    EXPECT_EQ(d.captionLabel->text, "High");
    EXPECT_FALSE(d.isOpen());
    world.runFrame(kDt);
    EXPECT_EQ(world.find("Option 2"), nullptr);

    // Index 7 is beyond the three options; the value stays at 2 and no listener runs.
    d.setValue(7);
    EXPECT_EQ(d.value(), 2);
    // Index 2 does not exist in a list of one, so the choice falls to 0; with no options at all it
    // becomes -1. Both changes are notified, giving 2, 0, -1 in the list.
    d.setOptions({"Buttons"});
    EXPECT_EQ(d.value(), 0);
    d.clearOptions();
    EXPECT_EQ(d.value(), -1);
    EXPECT_EQ(d.selectedText(), "");
    EXPECT_EQ(seen, (std::vector<int>{2, 0, -1}));
}

TEST_F(WidgetTest, OpenDropdownClosesOnAClickElsewhere) {
    Dropdown& d = UiFactory::dropdown(canvas.object(), "d", {"A", "B"});
    world.runFrame(kDt);
    ui.click(d.object());
    world.runFrame(kDt);
    Input& in = world.input();
    // The press goes through the input rather than ui.click, because it has to land at a screen
    // position away from the list. It closes the list without choosing, so the value stays 0.
    in.setPointerPosition({5, 5});
    in.setPointerButton(0, true);
    world.runFrame(kDt);
    in.setPointerButton(0, false);
    world.runFrame(kDt);
    EXPECT_FALSE(d.isOpen());
    EXPECT_EQ(d.value(), 0);
}

// Adds one input field and records its three events in separate lists. The field is a member
// initialiser, so it exists before the constructor body attaches the listeners.
class InputFieldTest : public WidgetTest {
protected:
    InputFieldTest() {
        field.onValueChanged.add([this](const std::string& t) { changes.push_back(t); });
        field.onEndEdit.add([this](const std::string& t) { ended.push_back(t); });
        field.onSubmit.add([this](const std::string& t) { submitted.push_back(t); });
        world.runFrame(kDt);
    }
    // Queues the text ahead of the key in the same frame, so "e!" with Return is entered before it
    // is submitted. The key is released in a second frame, so a later call with the same key
    // counts as a new press.
    void type(std::string_view text, Key key = Key::None) {
        world.input().typeText(text);
        if (key != Key::None) world.input().setKey(key, true);
        world.runFrame(kDt);
        if (key != Key::None) world.input().setKey(key, false);
        world.runFrame(kDt);
    }
    InputField& field = UiFactory::inputField(canvas.object(), "name", "Your name");
    std::vector<std::string> changes, ended, submitted;
};

TEST_F(InputFieldTest, TypingBackspaceAndReturn) {
    type("ignored");  // not focused yet
    EXPECT_EQ(field.text(), "");
    ui.click(field.object());
    ASSERT_TRUE(field.isFocused());
    EXPECT_EQ(ui.focusedField(), &field);
    type("Zoë");
    // The caret blinks on: the renderer draws it, the label shows just the text.
    EXPECT_TRUE(field.caretVisible());
    EXPECT_EQ(field.textLabel->text, "Zoë");
    type("", Key::Backspace);
    EXPECT_EQ(field.text(), "Zo");  // the whole two-byte character went
    type("e!", Key::Return);
    EXPECT_FALSE(field.isFocused());
    EXPECT_EQ(field.text(), "Zoe!");
    // Changes are reported per frame of input, not per character: three typed letters give one
    // entry, and so do the two letters before Return.
    EXPECT_EQ(changes, (std::vector<std::string>{"Zoë", "Zo", "Zoe!"}));
    EXPECT_EQ(ended, (std::vector<std::string>{"Zoe!"}));
    EXPECT_EQ(submitted, (std::vector<std::string>{"Zoe!"}));
    EXPECT_EQ(field.textLabel->text, "Zoe!");
    EXPECT_FALSE(field.placeholder->object().activeSelf());
}

TEST_F(InputFieldTest, LimitAndHostileInput) {
    field.characterLimit = 5;
    ui.click(field.object());
    // The bracket does two jobs. It ends the hex escape, which would otherwise swallow the
    // following c, d, e and f, and it is no valid continuation of the lead byte \xc3, so that byte
    // is dropped while the bracket survives as the third of five characters.
    type("ab\x01\xff\xc3(cdefgh");  // control and broken bytes dropped, cut at the limit
    EXPECT_EQ(field.text(), "ab(cd");
    // A limit of 0 means no limit of the field's own; kMaxCharacters still cuts the text, also
    // when it is set from code.
    field.characterLimit = 0;
    field.setText(std::string(100000, 'x'));
    EXPECT_EQ(field.length(), InputField::kMaxCharacters);
    field.setText("<b>tag</b>");
    // Rich text is off for the typed text, so tags are shown as plain characters.
    EXPECT_FALSE(field.textLabel->richText);
}

TEST_F(InputFieldTest, ClickElsewhereEndsEditing) {
    Button& other = UiFactory::button(canvas.object(), "other", "Go");
    other.object().get<UiRect>()->position = {0, -200};
    world.runFrame(kDt);
    ui.click(field.object());
    type("Al");
    Input& in = world.input();
    in.setPointerPosition(other.object().get<UiRect>()->screenCenter());
    in.setPointerButton(0, true);
    world.runFrame(kDt);
    // Checked while the button is still down: the press ends editing, not the release.
    EXPECT_FALSE(field.isFocused());
    EXPECT_EQ(ended, (std::vector<std::string>{"Al"}));
    EXPECT_TRUE(submitted.empty());  // only Return submits
    in.setPointerButton(0, false);
    world.runFrame(kDt);
}

// Keys and taps of one frame keep their order: the field holds every letter typed before a tap
// when the tapped button reads it, and a letter typed after a tap on the field goes into it.
TEST_F(InputFieldTest, TypingAndTapsOfOneFrameKeepTheirOrder) {
    Button& confirm = UiFactory::button(canvas.object(), "confirm", "Confirm");
    confirm.object().get<UiRect>()->position = {0, -200};
    std::vector<std::string> readByConfirm;
    confirm.onClick.add([&] { readByConfirm.push_back(field.text()); });
    world.runFrame(kDt);
    Input& in = world.input();
    const Vec2 onConfirm = confirm.object().get<UiRect>()->screenCenter();
    const Vec2 onField = field.object().get<UiRect>()->screenCenter();
    // Press and release both arrive before the next frame, so the tap is seen only if the input
    // keeps events in order rather than just the final button state.
    auto tap = [&](Vec2 at) {
        in.setPointerPosition(at);
        in.setPointerButton(0, true);
        in.setPointerButton(0, false);
    };

    struct Case {
        const char* what;
        std::function<void()> frame;  // what comes in during one frame
        std::string text, readByConfirm;
    };
    const Case cases[] = {
        {"last letter, then Confirm", [&] { in.typeText("d"); tap(onConfirm); }, "Second", "Second"},
        {"Backspace, then Confirm", [&] { in.setKey(Key::Backspace, true); tap(onConfirm); }, "Seco", "Seco"},
        {"Confirm, then a letter: no field has the keys", [&] { tap(onConfirm); in.typeText("d"); }, "Secon", "Secon"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        readByConfirm.clear();
        field.setText("");
        // Focused by a tap in the same frame as the first letters: they go into the field.
        tap(onField);
        in.typeText("Secon");
        world.runFrame(kDt);
        ASSERT_TRUE(field.isFocused());
        ASSERT_EQ(field.text(), "Secon");
        c.frame();
        world.runFrame(kDt);
        // Done for every case, though only one presses the key; left down, it would carry over
        // into the next case.
        in.setKey(Key::Backspace, false);
        world.runFrame(kDt);
        EXPECT_EQ(field.text(), c.text);
        // Exactly one entry also shows that a press and release within one frame count as a single
        // click.
        EXPECT_EQ(readByConfirm, std::vector<std::string>{c.readByConfirm});
        EXPECT_FALSE(field.isFocused());
    }
}

} // namespace
} // namespace vel

// A field's text longer than the field moves left so that its end and the caret stay in view.
TEST(InputFieldScroll, TheEndOfALongTextStaysInTheField) {
    // The expected scroll is text + caret - box, but not below 0: 297 + 4 - 300 = 1, while 200 + 4
    // - 300 is negative and gives 0.
    struct Case {
        float text, box, caret, scroll;
    } cases[] = {
        {0, 300, 4, 0},      // empty
        {200, 300, 4, 0},    // fits
        {296, 300, 4, 0},    // fits with the caret exactly
        {297, 300, 4, 1},    // the caret would stand one unit outside
        {900, 300, 4, 604},  // a long chat line: its last 296 units show
    };
    for (const Case& c : cases)
        EXPECT_FLOAT_EQ(vel::InputField::scrollFor(c.text, c.box, c.caret), c.scroll) << c.text << " in " << c.box;
}
