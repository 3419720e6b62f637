/*
 * Builds the menus' widgets through the UI factory and then gives each its place and look, so a
 * content builder needs one call per widget. The plain helpers move a widget from the anchor the
 * factory gave it, while placedButton and topLeftLabel choose the anchor too. Nothing is stored
 * here: the references returned lead to components of scene objects made under the caller's
 * parent.
 */
#include "game/content/menu_widgets.h"
#include "game/content/ui_theme.h"

#include "platform/core/scene_object.h"
#include "platform/ui/button.h"
#include "platform/ui/image.h"
#include "platform/ui/input_field.h"
#include "platform/ui/ui_factory.h"
#include "platform/ui/ui_rect.h"

namespace game::menu_ui {

using vel::SceneObject;
using vel::UiFactory;
using vel::Vec2;

// Dereferences without a test, so the object must carry a UiRect; the place overload without an
// anchor skips an object that has none.
vel::UiRect& rectOf(SceneObject& o) { return *o.get<vel::UiRect>(); }

void place(SceneObject& o, Vec2 position) {
    if (auto* r = o.get<vel::UiRect>()) r->position = position;
}

void place(SceneObject& o, Vec2 anchor, Vec2 position) {
    vel::UiRect& r = rectOf(o);
    // The anchor comes first because the position counts from it: {1, 1} with {-20, -20} leaves
    // the widget's top right corner 20 units inside its parent's.
    r.anchorAt(anchor);
    r.position = position;
}

vel::Button& placedButton(SceneObject& parent, std::string_view name, std::string caption, Vec2 anchor, Vec2 position,
                          Vec2 size) {
    vel::Button& b = UiFactory::button(parent, std::string(name), std::move(caption), size);
    place(b.object(), anchor, position);
    return b;
}

vel::Label& topLeftLabel(SceneObject& parent, std::string name, std::string text, Vec2 position, Vec2 size,
                         float fontSize) {
    vel::Label& l = UiFactory::label(parent, std::move(name), std::move(text), size, fontSize);
    place(l.object(), {0, 1}, position);
    return l;
}

vel::Button& button(SceneObject& parent, std::string_view name, std::string caption, Vec2 position, Vec2 size,
                    vel::Color color, float fontSize) {
    vel::Button& b = UiFactory::button(parent, std::string(name), std::move(caption), size);
    place(b.object(), position);
    if (auto* img = b.object().get<vel::Image>()) {
        img->color = color;
        img->cornerRadius = 10;
    }
    // The caption is found by the child's name, so renaming it in the factory would silently leave
    // the text unstyled.
    if (SceneObject* text = b.object().findChild("Text"))
        if (auto* l = text->get<vel::Label>()) {
            l->fontSize = fontSize;
            l->fontStyle = vel::FontStyle::Bold;
        }
    return b;
}

vel::Label& label(SceneObject& parent, std::string_view name, std::string text, Vec2 position, Vec2 size,
                  float fontSize, vel::Color color, vel::HAlign align) {
    vel::Label& l = UiFactory::label(parent, std::string(name), std::move(text), size, fontSize);
    place(l.object(), position);
    l.color = color;
    l.hAlign = align;
    l.vAlign = vel::VAlign::Middle;
    return l;
}

vel::InputField& field(SceneObject& parent, std::string_view name, std::string placeholder, Vec2 position, Vec2 size) {
    vel::InputField& f = UiFactory::inputField(parent, std::string(name), std::move(placeholder), size);
    place(f.object(), position);
    return f;
}

SceneObject& modal(SceneObject& canvas, std::string_view name, Vec2 boxSize, SceneObject*& box) {
    vel::Image& layer = UiFactory::panel(canvas, std::string(name), theme::kMenuOverlay, {0, 0}, 0);
    // Stretching ties the layer to the canvas's rect, which is why it is made with no size.
    layer.object().get<vel::UiRect>()->stretch();
    vel::Image& b = UiFactory::panel(layer.object(), "Box", theme::kMenuPanel, boxSize, theme::kBoxRadius);
    box = &b.object();
    return layer.object();
}

} // namespace game::menu_ui
