// Pointer routing: hit tests, event order, drags that leave the widget, widget-local positions.
#include "platform/ui/ui_system.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "platform/core/world.h"
#include "platform/ui/button.h"
#include "platform/ui/canvas.h"
#include "platform/ui/image.h"
#include "platform/ui/label.h"
#include "platform/ui/pointer_handlers.h"
#include "platform/ui/slider.h"
#include "platform/ui/ui_factory.h"
#include "platform/ui/ui_rect.h"

namespace vel {
namespace {

// Feeds pointer positions and button states into a world and checks which widget the UI system
// picks and which events reach it. The fixture builds one canvas on a screen twice the reference
// size. Tests place widgets on it, then either drive the pointer frame by frame or query hitTest
// and drawList directly. Events come back through a recording component, a button's click listener
// or relayed callbacks. Input is in pixels while widget-local results are in units, so a missing
// scale shows up as a factor of two.
constexpr float kDt = 1.0f / 60.0f;

// Records pointer events as the game's widgets receive them, with widget-local positions.
class PointerLog : public Component {
public:
    std::vector<std::string> events;
    std::vector<Vec2> local;
    std::vector<int> pointers;

protected:
    void onPointerDown(const PointerEvent& e) override { note("down", e); }
    void onPointerDrag(const PointerEvent& e) override { note("drag", e); }
    void onPointerUp(const PointerEvent& e) override { note("up", e); }
    void onPointerClick(const PointerEvent& e) override { note("click", e); }

private:
    void note(const char* what, const PointerEvent& e) {
        events.push_back(what);
        pointers.push_back(e.pointer);
        local.push_back(UiSystem::toLocal(*object().get<UiRect>(), e.position));
    }
};

class UiSystemTest : public ::testing::Test {
protected:
    UiSystemTest() {
        world.app().screenWidth = 2560;  // twice the reference size: pixels differ from units
        world.app().screenHeight = 1440;
    }
    // With both anchors at the parent's zero corner and a centred pivot, pos is the widget's
    // centre. Directly on the canvas at scale 2, position 200 lands on pixel 400 and size 100
    // spans pixels 300 to 500.
    Image& widget(SceneObject& parent, const char* name, Vec2 pos, Vec2 size) {
        Image& img = UiFactory::image(parent, name, size);
        UiRect& r = *img.object().get<UiRect>();
        r.anchorAt({0, 0});
        r.pivot = {0.5f, 0.5f};
        r.position = pos;
        return img;
    }
    // One call is one frame, so a press, a move and a release need separate calls.
    void pointer(Vec2 pixels, bool down) {
        world.input().setPointerPosition(pixels);
        world.input().setPointerButton(0, down);
        world.runFrame(kDt);
    }
    // Must stay the first member: the scope, canvas and system below are made from it, and it has
    // to outlive the scope.
    World world;
    WorldScope scope{world};
    Canvas& canvas = UiFactory::canvas(world);
    UiSystem& ui = world.system<UiSystem>();
};

TEST_F(UiSystemTest, DownDragUpClickInWidgetUnits) {
    Image& wheel = widget(canvas.object(), "wheel", {200, 200}, {100, 100});  // centre (400, 400) px
    auto& log = wheel.object().add<PointerLog>();
    world.runFrame(kDt);
    pointer({420, 400}, true);
    pointer({500, 460}, true);
    pointer({1000, 1000}, true);  // a drag leaving the widget still goes to it
    // Released over the wheel again, so a click follows the up. Locally this is (410 - 400) / 2 =
    // 5 and (380 - 400) / 2 = -10.
    pointer({410, 380}, false);
    EXPECT_EQ(log.events, (std::vector<std::string>{"down", "drag", "drag", "up", "click"}));
    ASSERT_EQ(log.local.size(), 5u);
    EXPECT_EQ(log.local[0], (Vec2{10, 0}));
    EXPECT_EQ(log.local[1], (Vec2{50, 30}));
    EXPECT_EQ(log.local[3], (Vec2{5, -10}));
    EXPECT_EQ(ui.pressedObject(), nullptr);
}

// Two thumbs and the mouse at once: each widget hears only of the pointer that pressed it, its
// drags and its lift, wherever the other pointers go.
TEST_F(UiSystemTest, EachFingerPressesDragsAndReleasesItsOwnWidget) {
    Image& left = widget(canvas.object(), "left", {200, 200}, {100, 100});    // centre (400, 400) px
    Image& right = widget(canvas.object(), "right", {800, 200}, {100, 100});  // centre (1600, 400) px
    auto& l = left.object().add<PointerLog>();
    auto& r = right.object().add<PointerLog>();
    world.runFrame(kDt);
    Input& in = world.input();
    in.setTouch(70, true, {400, 400});
    in.setTouch(71, true, {1600, 400});
    world.runFrame(kDt);
    ASSERT_EQ(in.touches().size(), 2u);
    const int thumbL = in.touches()[0].pointer, thumbR = in.touches()[1].pointer;
    EXPECT_NE(thumbL, thumbR);
    EXPECT_NE(thumbL, kMousePointer);
    EXPECT_EQ(ui.pressedObject(thumbL), &left.object());
    EXPECT_EQ(ui.pressedObject(thumbR), &right.object());
    EXPECT_EQ(ui.pressedObject(), nullptr);  // the mouse holds nothing

    in.moveTouch(70, {430, 420});  // the left thumb moves, the right one stays
    pointer({1000, 1000}, true);   // the mouse presses the empty screen between them
    in.moveTouch(71, {400, 400});  // the right thumb slides onto the left widget and lifts there
    world.runFrame(kDt);
    in.setTouch(71, false, {400, 400});
    pointer({1000, 1000}, false);
    EXPECT_EQ(l.events, (std::vector<std::string>{"down", "drag"}));
    EXPECT_EQ(l.local.back(), (Vec2{15, 10}));
    EXPECT_EQ(r.events, (std::vector<std::string>{"down", "drag", "up"}));  // no click: it left over `left`
    EXPECT_EQ(ui.pressedObject(thumbL), &left.object());
    in.setTouch(70, false, {430, 420});
    world.runFrame(kDt);
    EXPECT_EQ(l.events, (std::vector<std::string>{"down", "drag", "up", "click"}));
    EXPECT_EQ(l.pointers, (std::vector<int>{thumbL, thumbL, thumbL, thumbL}));
    EXPECT_EQ(r.pointers, (std::vector<int>{thumbR, thumbR, thumbR}));
    EXPECT_EQ(ui.pressedObject(thumbL), nullptr);
    world.runFrame(kDt);
    EXPECT_TRUE(in.touches().empty());
}

// A game controller in a menu: the d-pad or the stick moves a focus to the nearest reachable
// widget that way, A presses it, B presses the back widget; what a panel covers is out of reach.
TEST_F(UiSystemTest, APadMovesTheFocusAmongReachableWidgetsAndPressesThem) {
    auto button = [&](const char* name, Vec2 pos) -> Button& {
        Button& b = UiFactory::button(canvas.object(), name, name);
        UiRect& r = *b.object().get<UiRect>();
        r.anchorAt({0, 0});
        r.pivot = {0.5f, 0.5f};
        r.position = pos;
        r.size = {160, 60};
        return b;
    };
    // Two rows: Play and Garage on top, Settings under Garage; far right a slider.
    Button& play = button("Play", {300, 500});
    Button& garage = button("Garage", {600, 500});
    Button& settings = button("Settings", {600, 300});
    Slider& volume = UiFactory::slider(canvas.object(), "Volume", 0, 100, {300, 30});
    UiRect& vr = *volume.object().get<UiRect>();
    vr.anchorAt({0, 0});
    vr.position = {1000, 300};
    volume.setWholeNumbers(true);
    volume.setValue(50);
    std::vector<std::string> clicks;
    for (Button* b : {&play, &garage, &settings})
        b->onClick.add([&clicks, b] { clicks.push_back(b->object().name()); });
    Input& in = world.input();
    in.connectPad(7, "pad");
    world.runFrame(kDt);
    auto press = [&](PadButton b) {
        in.setPadButton(7, b, true);
        world.runFrame(kDt);
        in.setPadButton(7, b, false);
        world.runFrame(kDt);
    };
    auto stick = [&](float x, float y) {
        in.setPadAxis(7, PadAxis::LeftX, x);
        in.setPadAxis(7, PadAxis::LeftY, y);
        world.runFrame(kDt);
    };
    EXPECT_EQ(ui.padFocus(), nullptr);
    press(PadButton::DpadDown);  // the first move shows the focus on the top left widget
    EXPECT_EQ(ui.padFocus(), &play.object());
    struct Step {
        const char* what;
        PadButton pad;
        SceneObject* focus;
    } steps[] = {
        {"right: the nearest that way", PadButton::DpadRight, &garage.object()},
        {"down: under it", PadButton::DpadDown, &settings.object()},
        {"down again: nothing below", PadButton::DpadDown, &settings.object()},
        {"right: the slider", PadButton::DpadRight, &volume.object()},
        {"left on a slider moves it", PadButton::DpadLeft, &volume.object()},
        {"up: the nearest above", PadButton::DpadUp, &garage.object()},
    };
    for (const Step& st : steps) {
        press(st.pad);
        EXPECT_EQ(ui.padFocus(), st.focus) << st.what;
    }
    EXPECT_EQ(volume.value(), 45.0f);
    press(PadButton::A);
    EXPECT_EQ(clicks, (std::vector<std::string>{"Garage"}));
    // The stick moves once per push past half way, not once per frame.
    stick(-0.9f, 0.0f);
    stick(-1.0f, 0.0f);
    EXPECT_EQ(ui.padFocus(), &play.object());
    stick(0.0f, 0.0f);

    // A panel over the lower row: Settings is out of reach, the panel's Close and Back are in.
    Image& panel = widget(canvas.object(), "Panel", {600, 250}, {500, 260});
    Button& close = UiFactory::button(panel.object(), "Close", "Close");
    close.padBack = true;
    close.onClick.add([&] { panel.object().setActive(false); });
    world.runFrame(kDt);
    const auto reach = ui.reachableWidgets();
    EXPECT_EQ(std::count(reach.begin(), reach.end(), &settings.object()), 0);
    EXPECT_EQ(std::count(reach.begin(), reach.end(), &close.object()), 1);
    EXPECT_EQ(std::count(reach.begin(), reach.end(), &play.object()), 1);
    press(PadButton::B);
    EXPECT_FALSE(panel.object().activeSelf());
    // Off while the pad drives a car; a tap hides the focus.
    ui.padNavigation = false;
    press(PadButton::DpadRight);
    EXPECT_EQ(ui.padFocus(), &play.object());
    pointer({5, 5}, true);
    pointer({5, 5}, false);
    EXPECT_EQ(ui.padFocus(), nullptr);
}

TEST_F(UiSystemTest, ReleaseOutsideGivesNoClick) {
    Image& pedal = widget(canvas.object(), "pedal", {200, 200}, {100, 100});
    auto& log = pedal.object().add<PointerLog>();
    world.runFrame(kDt);
    pointer({400, 400}, true);
    pointer({900, 900}, true);
    // The pointer has not moved since the previous frame, so the release adds no second drag.
    pointer({900, 900}, false);
    EXPECT_EQ(log.events, (std::vector<std::string>{"down", "drag", "up"}));
    EXPECT_EQ(log.local.back(), (Vec2{250, 250}));
}

TEST_F(UiSystemTest, TopmostActiveTargetWins) {
    Image& below = widget(canvas.object(), "below", {200, 200}, {200, 200});
    Image& above = widget(canvas.object(), "above", {200, 200}, {100, 100});
    Label& text = UiFactory::label(above.object(), "text", "over it all");  // labels take no pointer
    text.object().get<UiRect>()->stretch();
    world.runFrame(kDt);
    EXPECT_EQ(ui.hitTest({400, 400}), &above.object());
    EXPECT_EQ(ui.hitTest({300, 250}), &below.object());  // outside the top one
    // No frame runs between the changes from here on and their hit tests, so hitTest has to answer
    // from the current state.
    above.object().setActive(false);
    EXPECT_EQ(ui.hitTest({400, 400}), &below.object());
    below.pointerTarget = false;
    EXPECT_EQ(ui.hitTest({400, 400}), nullptr);

    Canvas& overlay = UiFactory::canvas(world, "overlay");
    overlay.sortOrder = 1;
    Image& cover = widget(overlay.object(), "cover", {200, 200}, {50, 50});
    // The widget "above" is still inactive, so the contest at pixel 400 is between "below" and
    // "cover", decided by canvas order alone.
    canvas.sortOrder = 2;  // now the first canvas is on top again
    below.pointerTarget = true;
    EXPECT_EQ(ui.hitTest({400, 400}), &below.object());
    canvas.sortOrder = 0;
    EXPECT_EQ(ui.hitTest({400, 400}), &cover.object());
}

TEST_F(UiSystemTest, ChildPartsClickTheirWidget) {
    Button& b = UiFactory::button(canvas.object(), "b", "Go");
    Image& icon = widget(b.object(), "icon", {10, 10}, {20, 20});
    icon.object().get<UiRect>()->anchorAt({0.5f, 0.5f});
    int clicks = 0;
    b.onClick.add([&] { ++clicks; });
    world.runFrame(kDt);
    Vec2 at = icon.object().get<UiRect>()->screenCenter();
    // The hit is the icon itself, yet the press has to reach the button that is its parent.
    EXPECT_EQ(ui.hitTest(at), &icon.object());
    pointer(at, true);
    EXPECT_TRUE(b.pressed());
    EXPECT_EQ(ui.drawList().front().tint, b.pressedTint);
    pointer(at, false);
    EXPECT_EQ(clicks, 1);
}

TEST_F(UiSystemTest, PointerHandlersRelayEvents) {
    Image& pedal = widget(canvas.object(), "pedal", {200, 200}, {100, 100});
    auto& relay = pedal.object().add<PointerHandlers>();
    float throttle = 0;
    relay.onDown.add([&](const PointerEvent&) { throttle = 1; });
    relay.onUp.add([&](const PointerEvent&) { throttle = 0; });
    world.runFrame(kDt);
    pointer({400, 400}, true);
    EXPECT_EQ(throttle, 1);
    pointer({400, 400}, false);
    EXPECT_EQ(throttle, 0);
}

// The order is depth first: c is drawn right after its parent a and before b, although b was
// created earlier.
TEST_F(UiSystemTest, DrawListFollowsHierarchyAndSkipsInactive) {
    Image& a = widget(canvas.object(), "a", {100, 100}, {50, 50});
    Image& b = widget(canvas.object(), "b", {100, 100}, {50, 50});
    Label& c = UiFactory::label(a.object(), "c", "x");
    Image& hidden = widget(canvas.object(), "hidden", {0, 0}, {10, 10});
    hidden.object().setActive(false);
    auto items = ui.drawList();
    ASSERT_EQ(items.size(), 3u);
    EXPECT_EQ(items[0].graphic, &a);
    EXPECT_EQ(items[1].graphic, &c);
    EXPECT_EQ(items[2].graphic, &b);
    EXPECT_FLOAT_EQ(items[0].scale, 2);
    // The centre is 100 * 2 = 200 pixels and the size 50 * 2 = 100, so the corner is 200 - 50 =
    // 150.
    EXPECT_EQ(items[0].bounds, (Rect{150, 150, 100, 100}));
}

} // namespace
} // namespace vel
