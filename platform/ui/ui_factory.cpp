/*
 * Builds each widget as a small tree of scene objects: a root with a UiRect, the components added
 * to it, then child images and labels. The builders nest: panel calls image, image and label call
 * rect, and rect creates the object under its parent. Children are made back to front, since
 * siblings draw in hierarchy order. The slider and dropdown get pointers to their parts before
 * their range, value or options are set.
 */
#include "platform/ui/ui_factory.h"

#include "platform/core/world.h"
#include "platform/ui/button.h"
#include "platform/ui/canvas.h"
#include "platform/ui/dropdown.h"
#include "platform/ui/image.h"
#include "platform/ui/input_field.h"
#include "platform/ui/label.h"
#include "platform/ui/slider.h"
#include "platform/ui/sprite.h"
#include "platform/ui/sprite_painter.h"
#include "platform/ui/toggle.h"
#include "platform/ui/ui_rect.h"

namespace vel {

namespace {

constexpr Color kBoxColor{0.16f, 0.18f, 0.22f, 0.95f};
constexpr Color kButtonColor{0.22f, 0.42f, 0.78f, 1.0f};
constexpr Color kAccentColor{0.98f, 0.64f, 0.12f, 1.0f};
constexpr Color kTextColor{0.95f, 0.96f, 0.98f, 1.0f};
constexpr Color kHintColor{0.62f, 0.65f, 0.70f, 1.0f};
constexpr float kCornerRadius = 8;
constexpr float kInnerMargin = 12;
constexpr int kIconPixels = 64;

// Painted on first use and then shared by every slider handle; being white, it can take any colour
// from its image.
const std::shared_ptr<Sprite>& handleSprite() {
    static const auto s = SpritePainter::circle(kIconPixels, Color::white());
    return s;
}
const std::shared_ptr<Sprite>& checkSprite() {
    static const auto s = SpritePainter::checkMark(kIconPixels, Color::white());
    return s;
}
const std::shared_ptr<Sprite>& arrowSprite() {
    static const auto s = SpritePainter::arrowDown(kIconPixels, Color::white());
    return s;
}

Label& innerLabel(SceneObject& parent, std::string name, std::string text, float fontSize, HAlign h) {
    Label& l = UiFactory::label(parent, std::move(name), std::move(text), {0, 0}, fontSize);
    UiRect& r = *l.object().get<UiRect>();
    r.stretch();
    // Must follow stretch(), which zeroes the size. The anchors span the whole parent, so -24
    // takes 12 units off each side: a 200-wide button gets a 176-wide label.
    r.size = {-2 * kInnerMargin, 0};
    l.hAlign = h;
    l.vAlign = VAlign::Middle;
    l.wrap = false;
    return l;
}

} // namespace

Canvas& UiFactory::canvas(World& world, std::string name) {
    SceneObject& o = world.create(std::move(name));
    Canvas& c = o.add<Canvas>();
    o.add<UiRect>().stretch();
    return c;
}

UiRect& UiFactory::rect(SceneObject& parent, std::string name, Vec2 size) {
    SceneObject& o = parent.world().create(std::move(name), &parent);
    UiRect& r = o.add<UiRect>();
    r.size = size;
    return r;
}

Image& UiFactory::panel(SceneObject& parent, std::string name, Color color, Vec2 size, float cornerRadius) {
    Image& img = image(parent, std::move(name), size);
    img.color = color;
    img.cornerRadius = cornerRadius;
    return img;
}

Image& UiFactory::image(SceneObject& parent, std::string name, Vec2 size) {
    return rect(parent, std::move(name), size).object().add<Image>();
}

Label& UiFactory::label(SceneObject& parent, std::string name, std::string text, Vec2 size, float fontSize) {
    Label& l = rect(parent, std::move(name), size).object().add<Label>();
    l.text = std::move(text);
    l.fontSize = fontSize;
    l.color = kTextColor;
    return l;
}

Button& UiFactory::button(SceneObject& parent, std::string name, std::string caption, Vec2 size) {
    Image& bg = panel(parent, std::move(name), kButtonColor, size, kCornerRadius);
    Button& b = bg.object().add<Button>();
    innerLabel(bg.object(), "Text", std::move(caption), 24, HAlign::Center);
    return b;
}

Slider& UiFactory::slider(SceneObject& parent, std::string name, float minValue, float maxValue, Vec2 size) {
    // A corner radius of half the height gives round ends: a 28-high track has radius 14.
    Image& track = panel(parent, std::move(name), kBoxColor, size, size.y * 0.5f);
    Slider& s = track.object().add<Slider>();
    Image& fill = panel(track.object(), "Fill", kAccentColor, {0, 0}, size.y * 0.5f);
    UiRect& fillRect = *fill.object().get<UiRect>();
    fillRect.stretch();
    // Takes the fill out of hit testing, so a press on it lands on the track object beneath.
    fill.pointerTarget = false;
    // The handle's anchors below span the track's height, so 8 is added to it: a 28-high track
    // gets a 36 by 36 handle, which keeps the circle round.
    Image& handle = image(track.object(), "Handle", {size.y + 8, 8});
    handle.sprite = handleSprite();
    UiRect& handleRect = *handle.object().get<UiRect>();
    handleRect.anchorMin = {0, 0};
    handleRect.anchorMax = {0, 1};
    s.fillRect = &fillRect;
    s.handleRect = &handleRect;
    s.setRange(minValue, maxValue);
    s.setValueWithoutNotify(minValue);
    return s;
}

Toggle& UiFactory::toggle(SceneObject& parent, std::string name, std::string caption, Vec2 size) {
    UiRect& row = rect(parent, std::move(name), size);
    // The row has no graphic, so this makes its whole rectangle a pointer target, even while the
    // Toggle component is disabled.
    row.pointerTarget = true;
    Toggle& t = row.object().add<Toggle>();
    Image& box = panel(row.object(), "Background", kBoxColor, {size.y, size.y}, 6);
    // The pivot moves to the left edge's middle along with the anchors, so the box sits flush
    // inside the row.
    box.object().get<UiRect>()->anchorAt({0, 0.5f});
    Image& mark = image(box.object(), "Checkmark", {size.y * 0.8f, size.y * 0.8f});
    mark.sprite = checkSprite();
    mark.color = kAccentColor;
    Label& l = label(row.object(), "Label", std::move(caption), {0, 0}, 24);
    UiRect& lr = *l.object().get<UiRect>();
    lr.stretch();
    // Leaves room for the box and a margin. In a 300x40 row the label is 300 - 52 = 248 wide, and
    // the shift of 26 puts it from 52 to 300.
    lr.size = {-(size.y + kInnerMargin), 0};
    lr.position = {(size.y + kInnerMargin) * 0.5f, 0};
    l.vAlign = VAlign::Middle;
    l.wrap = false;
    t.checkMark = &mark.object();
    // A new toggle is off, so the mark is hidden at once without waiting for onStart.
    mark.object().setActive(false);
    return t;
}

Dropdown& UiFactory::dropdown(SceneObject& parent, std::string name, std::vector<std::string> options, Vec2 size) {
    Image& box = panel(parent, std::move(name), kBoxColor, size, kCornerRadius);
    Dropdown& d = box.object().add<Dropdown>();
    Label& caption = innerLabel(box.object(), "Label", "", 24, HAlign::Left);
    Image& arrow = image(box.object(), "Arrow", {size.y * 0.6f, size.y * 0.6f});
    arrow.sprite = arrowSprite();
    arrow.pointerTarget = false;
    UiRect& ar = *arrow.object().get<UiRect>();
    ar.anchorAt({1, 0.5f});
    // The pivot is on the right edge, so this leaves a 12-unit gap between the arrow and the box's
    // border.
    ar.position = {-kInnerMargin, 0};
    d.captionLabel = &caption;
    d.setOptions(std::move(options));
    return d;
}

InputField& UiFactory::inputField(SceneObject& parent, std::string name, std::string placeholder, Vec2 size) {
    Image& box = panel(parent, std::move(name), kBoxColor, size, kCornerRadius);
    InputField& f = box.object().add<InputField>();
    Label& text = innerLabel(box.object(), "Text", "", 24, HAlign::Left);
    // Typed characters are shown as they are, not read as markup, and long text is cut at the
    // label's rectangle.
    text.richText = false;
    text.clipToRect = true;
    // Shares the typed text's rectangle and comes after it in draw order.
    Label& hint = innerLabel(box.object(), "Placeholder", std::move(placeholder), 24, HAlign::Left);
    hint.color = kHintColor;
    hint.fontStyle = FontStyle::Italic;
    hint.richText = false;
    f.textLabel = &text;
    f.placeholder = &hint;
    return f;
}

} // namespace vel
