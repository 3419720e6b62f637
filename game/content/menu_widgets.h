// The widgets' placing, shared by the content builders (the menu and its panels, the garage, the
// maps' HUD, chat and race panels): buttons, labels, input fields and dimmed modal panels placed
// on the canvas's reference grid, in the look of the UI theme (ui_theme.h).
#pragma once

#include <string>
#include <string_view>

#include "game/content/ui_theme.h"
#include "platform/core/math.h"
#include "platform/ui/label.h"

namespace vel {
class Button;
class InputField;
class SceneObject;
class UiRect;
} // namespace vel

namespace game::menu_ui {

// The rect of a widget the factory made (every one has one).
vel::UiRect& rectOf(vel::SceneObject& o);

// Moves a widget's pivot to `position` (reference units from its anchor).
void place(vel::SceneObject& o, vel::Vec2 position);
// Anchors a widget, and its pivot, at the point `anchor` of its parent's rect (0..1 each way),
// then moves it `position` reference units from there.
void place(vel::SceneObject& o, vel::Vec2 anchor, vel::Vec2 position);

// The factory's plain button, anchored and placed.
vel::Button& placedButton(vel::SceneObject& parent, std::string_view name, std::string caption, vel::Vec2 anchor,
                          vel::Vec2 position, vel::Vec2 size);

// The factory's plain label, anchored at its parent's top-left corner (HUD readouts, list rows).
vel::Label& topLeftLabel(vel::SceneObject& parent, std::string name, std::string text, vel::Vec2 position,
                         vel::Vec2 size, float fontSize);

// A rounded button of `color` with a bold caption.
vel::Button& button(vel::SceneObject& parent, std::string_view name, std::string caption, vel::Vec2 position,
                    vel::Vec2 size, vel::Color color, float fontSize = theme::kButtonFontSize);

// A label centred vertically in its rect.
vel::Label& label(vel::SceneObject& parent, std::string_view name, std::string text, vel::Vec2 position,
                  vel::Vec2 size, float fontSize, vel::Color color = vel::Color::white(),
                  vel::HAlign align = vel::HAlign::Center);

vel::InputField& field(vel::SceneObject& parent, std::string_view name, std::string placeholder, vel::Vec2 position,
                       vel::Vec2 size);

// A full-screen dimming layer holding a centred box; returns the layer (the panel to show).
vel::SceneObject& modal(vel::SceneObject& canvas, std::string_view name, vel::Vec2 boxSize, vel::SceneObject*& box);

} // namespace game::menu_ui
