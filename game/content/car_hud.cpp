#include "game/content/car_hud.h"

#include <cmath>
#include <string>

#include "game/content/steer_wheel_hud.h"
#include "game/entry/key_bindings.h"
#include "game/content/ui_theme.h"
#include "game/vehicle/car_control_button.h"
#include "game/vehicle/car_driver.h"
#include "game/vehicle/gamepad_car_controls.h"
#include "game/vehicle/keyboard_car_controls.h"
#include "game/vehicle/vehicle_camera.h"
#include "platform/core/shared_resources.h"
#include "platform/core/random.h"
#include "platform/core/world.h"
#include "platform/ui/bitmap.h"
#include "platform/ui/canvas.h"
#include "platform/ui/image.h"
#include "platform/ui/label.h"
#include "platform/ui/sprite.h"
#include "platform/ui/ui_factory.h"
#include "platform/ui/ui_rect.h"
#include "platform/ui/ui_system.h"

namespace game {

using vel::Bitmap;
using vel::Color;
using vel::SceneObject;
using vel::Vec2;

namespace {

constexpr Color kRim{1.0f, 1.0f, 1.0f, 0.8f};
constexpr Color kSheen{1.0f, 1.0f, 1.0f, 0.07f};  // the lighter upper half of a panel
constexpr Color kGlyph{1.0f, 1.0f, 1.0f, 0.95f};
constexpr Color kRedZone{0.9f, 0.15f, 0.1f, 1.0f};
constexpr Color kBoost{1.0f, 0.55f, 0.1f, 1.0f};

// The tachometer's scale: the needle's angle for an rpm, as the camera turns it (degrees,
// counter-clockwise from straight up).
constexpr float kDialMaxRpm = 5300.0f;
constexpr float kDialRedRpm = 4500.0f;
float dialTurn(float rpm) { return -VehicleCamera::needleAngleForRpm(rpm); }

// A direction on a bitmap (rows run down) for a turn counter-clockwise from straight up.
Vec2 bitmapDir(float turnDeg) {
    const float r = turnDeg * vel::kDeg2Rad;
    return {-std::sin(r), -std::cos(r)};
}

// The same direction in UI units (y up).
Vec2 uiDir(float turnDeg) {
    const Vec2 d = bitmapDir(turnDeg);
    return {d.x, -d.y};
}

// The dial's size in UI units, and where its numerals stand: inside the bold ticks.
constexpr float kDialSize = 230.0f;
constexpr float kMarkRadius = kDialSize * 0.5f * 0.62f;

std::shared_ptr<vel::Sprite> dialSprite() {
    constexpr int n = 256;
    constexpr float c = n * 0.5f;
    Bitmap b(n, n);
    b.fillCircle(c, c, c - 2, theme::kDashPanel);
    // A soft inner face, darker toward the rim, and a thin bright bezel.
    b.fillCircle(c, c, c - 6, {0.04f, 0.05f, 0.08f, 0.55f});
    b.fillCircle(c, c, c - 40, {0.1f, 0.12f, 0.17f, 0.35f});
    b.ring(c, c, c - 2, c - 5, kRim);
    // The red zone as a band along the scale's outer edge.
    for (float rpm = kDialRedRpm; rpm <= kDialMaxRpm; rpm += 20.0f) {
        const Vec2 d = bitmapDir(dialTurn(rpm));
        b.line({c + d.x * (c - 16), c + d.y * (c - 16)}, {c + d.x * (c - 10), c + d.y * (c - 10)}, 4.0f,
               {kRedZone.r, kRedZone.g, kRedZone.b, 0.8f});
    }
    for (float rpm = 0; rpm <= kDialMaxRpm + 1.0f; rpm += 250.0f) {
        const bool major = std::fmod(rpm, 1000.0f) < 1.0f;
        const Vec2 d = bitmapDir(dialTurn(rpm));
        const float outer = c - 12, inner = major ? c - 32 : c - 21;
        b.line({c + d.x * inner, c + d.y * inner}, {c + d.x * outer, c + d.y * outer}, major ? 4.0f : 2.0f,
               rpm >= kDialRedRpm ? kRedZone : kRim);
    }
    // The needle's hub.
    b.fillCircle(c, c, 13, {0.2f, 0.22f, 0.26f, 1});
    b.ring(c, c, 13, 10, kRim);
    return vel::Sprite::make(std::move(b), "Tachometer");
}

std::shared_ptr<vel::Sprite> needleSprite() {
    Bitmap b(16, 128);
    b.line({8, 6}, {8, 122}, 5.0f, kRedZone);
    return vel::Sprite::make(std::move(b), "Needle");
}

// Streaks toward the screen edges, faint in the middle, for the speed effect.
std::shared_ptr<vel::Sprite> speedStreaksSprite() {
    vel::Random random(0x57eed);  // its own source: painting must not shift the world's random draws
    constexpr int w = 320, h = 180;
    Bitmap b(w, h);
    const Vec2 centre{w * 0.5f, h * 0.5f};
    for (int i = 0; i < 90; ++i) {
        const float a = random.range(0.0f, 2.0f * vel::kPi);
        const Vec2 d{std::cos(a), std::sin(a)};
        const float start = random.range(0.55f, 0.8f), end = start + random.range(0.25f, 0.5f);
        const Vec2 s{centre.x + d.x * centre.x * start, centre.y + d.y * centre.y * start};
        const Vec2 e{centre.x + d.x * centre.x * end, centre.y + d.y * centre.y * end};
        b.line(s, e, random.range(0.8f, 2.0f), {1, 1, 1, random.range(0.3f, 0.8f)});
    }
    return vel::Sprite::make(std::move(b), "SpeedEffect");
}

enum class Glyph { None, ArrowLeft, ArrowRight, Pedal, Chevrons, Circle };

std::shared_ptr<vel::Sprite> buttonSprite(int w, int h, Glyph g, Color fill = theme::kDashPanel) {
    Bitmap b(w, h);
    const float r = std::min(w, h) * 0.24f;
    b.fillRoundedRect(1, 1, w - 2.0f, h - 2.0f, r, fill);
    b.fillRoundedRect(3, 3, w - 6.0f, h * 0.5f - 3.0f, r * 0.85f, kSheen);
    b.strokeRoundedRect(1, 1, w - 2.0f, h - 2.0f, r, 2.0f, {kRim.r, kRim.g, kRim.b, 0.6f});
    const float cx = w * 0.5f, cy = h * 0.5f, s = std::min(w, h) * 0.22f;
    switch (g) {
    case Glyph::ArrowLeft:
    case Glyph::ArrowRight: {
        const float dir = g == Glyph::ArrowLeft ? -1.0f : 1.0f;
        b.line({cx - dir * s, cy - s}, {cx + dir * s * 0.6f, cy}, 6.0f, kGlyph);
        b.line({cx - dir * s, cy + s}, {cx + dir * s * 0.6f, cy}, 6.0f, kGlyph);
        break;
    }
    case Glyph::Pedal:
        for (int i = 0; i < 4; ++i) {
            const float y = h * (0.3f + 0.13f * i);
            b.line({w * 0.3f, y}, {w * 0.7f, y}, 4.0f, kGlyph);
        }
        break;
    case Glyph::Chevrons:
        for (int i = 0; i < 2; ++i) {
            const float y = cy - s * 0.2f + i * s * 0.9f;
            b.line({cx - s, y}, {cx, y - s * 0.8f}, 5.0f, kGlyph);
            b.line({cx + s, y}, {cx, y - s * 0.8f}, 5.0f, kGlyph);
        }
        break;
    case Glyph::Circle: b.ring(cx, cy - s * 0.3f, s, s - 5.0f, kGlyph); break;
    case Glyph::None: break;
    }
    return vel::Sprite::make(std::move(b));
}

vel::UiRect& rectOf(SceneObject& o) { return *o.get<vel::UiRect>(); }

// Anchors and pivot at `anchor` of the parent, offset by `pos`.
void place(SceneObject& o, Vec2 anchor, Vec2 pos, Vec2 size) {
    vel::UiRect& r = rectOf(o);
    r.anchorAt(anchor);
    r.position = pos;
    r.size = size;
}

vel::Label& caption(SceneObject& parent, std::string name, std::string text, Vec2 size, float fontSize,
                    Vec2 pos = {0, 0}) {
    vel::Label& l = vel::UiFactory::label(parent, std::move(name), std::move(text), size, fontSize);
    l.hAlign = vel::HAlign::Center;
    l.vAlign = vel::VAlign::Middle;
    l.fontStyle = vel::FontStyle::Bold;
    l.wrap = false;
    l.pointerTarget = false;
    rectOf(l.object()).position = pos;
    return l;
}

CarControlButton& controlButton(SceneObject& parent, VehicleCamera& camera, CarDriver& driver, std::string name, CarControl control,
                                Vec2 anchor, Vec2 pos, Vec2 size, Glyph glyph, std::string text = {},
                                Color fill = theme::kDashPanel) {
    vel::Image& img = vel::UiFactory::image(parent, std::move(name), size);
    place(img.object(), anchor, pos, size);
    // Painted once per process: every world's dashboard shows the same pictures.
    img.sprite = vel::sharedResource<vel::Sprite>(
        vel::ResourceKey("dashboard button").add(size).add(glyph).add(fill).text(),
        [&] { return buttonSprite(static_cast<int>(size.x), static_cast<int>(size.y), glyph, fill); });
    if (!text.empty()) caption(img.object(), "Text", std::move(text), {size.x, 28}, 20, {0, -size.y * 0.5f + 20});
    CarControlButton& b = img.object().add<CarControlButton>();
    b.control = control;
    b.vehicleCamera = &camera;
    b.driver = &driver;
    img.color = b.normalColor;
    return b;
}

} // namespace

CarHud buildCarHud(vel::World& world, VehicleCamera& camera) {
    world.system<vel::UiSystem>();  // the controls need the pointer raised on them
    CarHud hud;
    vel::Canvas& canvas = vel::UiFactory::canvas(world, "CarHud");
    SceneObject& root = canvas.object();
    hud.canvas = &root;
    CarDriver& driver = root.add<CarDriver>();
    hud.driver = &driver;

    // Speed effect first, so everything else draws over it.
    vel::Image& fx = vel::UiFactory::image(root, "SpeedEffect");
    rectOf(fx.object()).stretch();
    fx.sprite = vel::sharedResource<vel::Sprite>("dashboard speed streaks", speedStreaksSprite);
    fx.color = {1, 1, 1, 0.45f};
    fx.pointerTarget = false;
    fx.object().setActive(false);
    hud.speedEffect = &fx.object();
    camera.speedEffect = &fx.object();

    // Dashboard, bottom left of centre (the chase view puts the car in the middle): the dial,
    // its needle, speed and gear in the quarter the needle never sweeps (between pointing right
    // and pointing down), the boost bar under it.
    SceneObject& dash = vel::UiFactory::rect(root, "Dashboard", {240, 260}).object();
    place(dash, {0.5f, 0.0f}, {-205, 6}, {240, 260});
    rectOf(dash).pointerTarget = false;
    hud.dashboard = &dash;

    vel::Image& dial = vel::UiFactory::image(dash, "Tachometer", {kDialSize, kDialSize});
    place(dial.object(), {0.5f, 1.0f}, {0, 0}, {kDialSize, kDialSize});
    dial.sprite = vel::sharedResource<vel::Sprite>("dashboard dial", dialSprite);
    dial.pointerTarget = false;
    hud.dial = &dial.object();

    // The scale: thousands of rpm at the bold ticks, under the needle (drawn after them).
    for (int k = 0; k * 1000.0f <= kDialMaxRpm; ++k) {
        const Vec2 at = uiDir(dialTurn(k * 1000.0f)) * kMarkRadius;
        vel::Label& mark = caption(dial.object(), "Rpm" + std::to_string(k), std::to_string(k), {30, 26}, 20, at);
        if (k * 1000.0f >= kDialRedRpm) mark.color = kRedZone;
        hud.rpmMarks.push_back(&mark);
    }
    vel::Label& rpmUnit = caption(dial.object(), "RpmUnit", "\u00D71000 rpm", {100, 20}, 13, {0, 30});
    rpmUnit.fontStyle = vel::FontStyle::Normal;
    rpmUnit.color = {1, 1, 1, 0.7f};
    hud.rpmUnit = &rpmUnit;

    vel::Image& needle = vel::UiFactory::image(dial.object(), "Needle", {10, 96});
    vel::UiRect& nr = rectOf(needle.object());
    nr.anchorMin = nr.anchorMax = {0.5f, 0.5f};
    nr.pivot = {0.5f, 0.08f};
    nr.position = {0, 0};
    nr.size = {10, 96};
    needle.sprite = vel::sharedResource<vel::Sprite>("dashboard needle", needleSprite);
    needle.pointerTarget = false;
    vel::Image& hub = vel::UiFactory::panel(dial.object(), "Hub", kRim, {18, 18}, 9);
    hub.pointerTarget = false;

    vel::Label& speed = caption(dial.object(), "Speed", "0", {100, 44}, 40, {42, -26});
    vel::Label& unit = caption(dial.object(), "SpeedUnit", "km/h", {70, 20}, 16, {42, -52});
    unit.fontStyle = vel::FontStyle::Normal;
    hud.speedUnit = &unit;
    vel::Label& gear = caption(dial.object(), "Gear", "N", {60, 32}, 28, {42, -80});

    vel::Image& barBack = vel::UiFactory::panel(dash, "BoostBar", theme::kDashPanel, {200, 14}, 7);
    place(barBack.object(), {0.5f, 0.0f}, {0, 6}, {200, 14});
    barBack.pointerTarget = false;
    vel::Image& bar = vel::UiFactory::panel(barBack.object(), "Fill", kBoost, {196, 10}, 5);
    vel::UiRect& br = rectOf(bar.object());
    br.anchorMin = br.anchorMax = {0.0f, 0.5f};
    br.pivot = {0.0f, 0.5f};  // the charge shrinks it toward the left end
    br.position = {2, 0};
    br.size = {196, 10};
    bar.pointerTarget = false;

    camera.CarUI.tachometerNeedle = &needle;
    camera.CarUI.barShiftGUI = &bar;
    camera.CarUI.speedText = &speed;
    camera.CarUI.GearText = &gear;

    // On-screen controls: steering bottom left, pedals and hand brake bottom right, boost over
    // the gas pedal (right of the race's buttons at the right edge's middle, which came down onto
    // it over the hand brake on a phone), lights / reset / view along the top right.
    SceneObject& group = vel::UiFactory::rect(root, "CarButtons").object();
    rectOf(group).stretch();
    hud.buttons = &group;

    hud.steerLeft = &controlButton(group, camera, driver, "SteerLeft", CarControl::SteerLeft, {0, 0}, {30, 30}, {130, 130},
                                   Glyph::ArrowLeft);
    hud.steerRight = &controlButton(group, camera, driver, "SteerRight", CarControl::SteerRight, {0, 0}, {180, 30},
                                    {130, 130}, Glyph::ArrowRight);
    hud.steerLeft->opposite = hud.steerRight;
    hud.steerRight->opposite = hud.steerLeft;
    hud.accelForward = &controlButton(group, camera, driver, "AccelForward", CarControl::AccelForward, {1, 0}, {-30, 30},
                                      {110, 180}, Glyph::Pedal, "GAS");
    hud.accelBack = &controlButton(group, camera, driver, "AccelBack", CarControl::AccelBack, {1, 0}, {-160, 30},
                                   {110, 140}, Glyph::Pedal, "BRAKE");
    hud.handBrake = &controlButton(group, camera, driver, "HandBrake", CarControl::HandBrake, {1, 0}, {-290, 30},
                                   {100, 100}, Glyph::Circle, "HAND");
    hud.boost = &controlButton(group, camera, driver, "Boost", CarControl::Boost, {1, 0}, {-35, 225}, {100, 100},
                               Glyph::Chevrons, "BOOST", {0.45f, 0.2f, 0.04f, 0.8f});
    hud.lights = &controlButton(group, camera, driver, "Lights", CarControl::Lights, {1, 1}, {-30, -30}, {110, 56},
                                Glyph::None, "LIGHTS");
    hud.reset = &controlButton(group, camera, driver, "Reset", CarControl::Reset, {1, 1}, {-155, -30}, {110, 56},
                               Glyph::None, "RESET");
    hud.cameraView = &controlButton(group, camera, driver, "CameraView", CarControl::CameraView, {1, 1}, {-280, -30},
                                    {110, 56}, Glyph::None, "VIEW");
    // Captions of the top-row buttons sit in the middle.
    for (CarControlButton* b : {hud.lights.get(), hud.reset.get(), hud.cameraView.get()})
        if (SceneObject* t = b->object().findChild("Text")) rectOf(*t).position = {0, 0};

    KeyboardCarControls& keys = root.add<KeyboardCarControls>();
    keys.bindFrom(keyBindings(world), hud.accelForward.get(), hud.accelBack.get(), hud.steerLeft.get(),
                  hud.steerRight.get(), hud.handBrake.get(), hud.boost.get());
    hud.keyboard = &keys;
    addSteerWheel(group, hud, driver);
    GamepadCarControls& pad = root.add<GamepadCarControls>();
    pad.accelForward = hud.accelForward;
    pad.accelBack = hud.accelBack;
    pad.steerLeft = hud.steerLeft;
    pad.steerRight = hud.steerRight;
    pad.handBrake = hud.handBrake;
    pad.boost = hud.boost;
    pad.lights = hud.lights;
    pad.reset = hud.reset;
    pad.cameraView = hud.cameraView;
    pad.steerWheel = hud.steerWheel;
    hud.gamepad = &pad;
    return hud;
}

} // namespace game
