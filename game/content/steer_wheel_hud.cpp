/*
 * Draws a steering wheel picture in code and puts it on the HUD, hidden, in the same group as the
 * steer buttons. The picture goes through the shared resources under one key. The wheel gets the
 * driver it steers for, and a selector gets both the wheel and the two buttons to choose between.
 * The HUD's button and keyboard references are read during the call, so they must be filled in
 * before it.
 */
#include "game/content/steer_wheel_hud.h"

#include <cmath>
#include <memory>

#include "game/content/car_hud.h"
#include "game/vehicle/car_control_button.h"
#include "game/vehicle/keyboard_car_controls.h"
#include "game/vehicle/steer_control_selector.h"
#include "game/vehicle/ui_steer_controller.h"
#include "game/vehicle/car_driver.h"
#include "platform/core/shared_resources.h"
#include "platform/core/scene_object.h"
#include "platform/ui/bitmap.h"
#include "platform/ui/image.h"
#include "platform/ui/sprite.h"
#include "platform/ui/ui_factory.h"
#include "platform/ui/ui_rect.h"

namespace game {

using vel::Color;
using vel::Vec2;

namespace {

constexpr float kWheelSize = 250.0f;

std::shared_ptr<vel::Sprite> wheelSprite() {
    constexpr int n = 256;
    // With n = 256 the centre is 128, so the rim band runs from radius 98 to 125 and each spoke
    // reaches 100 pixels, 2 into the rim, leaving no gap.
    constexpr float c = n * 0.5f;
    const Color rim{0.1f, 0.1f, 0.12f, 0.85f}, edge{1, 1, 1, 0.9f}, mark{0.95f, 0.2f, 0.12f, 1};
    vel::Bitmap b(n, n);
    b.ring(c, c, c - 3, c - 30, rim);
    b.ring(c, c, c - 3, c - 8, edge);
    b.ring(c, c, c - 26, c - 30, edge);
    // Spokes to the left, right and bottom, and the hub.
    b.line({c - (c - 28), c}, {c + (c - 28), c}, 16.0f, rim);
    b.line({c, c}, {c, c + (c - 28)}, 16.0f, rim);
    b.fillCircle(c, c, 30, rim);
    b.ring(c, c, 30, 26, edge);
    // The top marker shows the turn.
    b.line({c, 4}, {c, 30}, 10.0f, mark);
    return vel::Sprite::make(std::move(b), "SteeringWheel");
}

} // namespace

void addSteerWheel(vel::SceneObject& group, CarHud& hud, CarDriver& driver) {
    vel::Image& img = vel::UiFactory::image(group, "SteeringWheel", {kWheelSize, kWheelSize});
    vel::UiRect& r = *img.object().get<vel::UiRect>();
    r.anchorAt({0, 0});
    r.pivot = {0.5f, 0.5f};  // it turns about its centre
    // The position is that of the centre pivot: 30 + 125 = 155 keeps the wheel's edges 30 units
    // from the corner.
    r.position = {30 + kWheelSize * 0.5f, 30 + kWheelSize * 0.5f};
    r.size = {kWheelSize, kWheelSize};
    img.sprite = vel::sharedResource<vel::Sprite>("steering wheel", wheelSprite);
    UISteerController& wheel = img.object().add<UISteerController>();
    wheel.driver = &driver;
    img.object().setActive(false);
    hud.steerWheel = &wheel;

    SteerControlSelector& selector = group.add<SteerControlSelector>();
    selector.wheel = &wheel;
    selector.steerLeft = hud.steerLeft;
    selector.steerRight = hud.steerRight;
    hud.steerSelector = &selector;
    // A HUD without keyboard controls is allowed; the wheel then works without that link.
    if (KeyboardCarControls* keys = hud.keyboard.get()) keys->steerWheel = &wheel;
}

} // namespace game
