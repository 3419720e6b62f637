// Builds standard widget trees from our own parts (a rect, images, labels), so scenes and
// tests get a working slider, button or input field in one call. Every widget is drawn by the
// renderer as its images and labels.
#pragma once

#include <string>
#include <vector>

#include "platform/core/math.h"

namespace vel {

class Button;
class Canvas;
class Dropdown;
class Image;
class InputField;
class Label;
class SceneObject;
class Slider;
class Toggle;
class UiRect;
class World;

class UiFactory {
public:
    // A root object with a Canvas (1280x720 reference) and a full-screen UiRect.
    static Canvas& canvas(World& world, std::string name = "Canvas");
    // An object with a UiRect under `parent`, centred, of `size` reference units.
    static UiRect& rect(SceneObject& parent, std::string name, Vec2 size = {100, 100});
    // A plain (rounded) coloured panel.
    static Image& panel(SceneObject& parent, std::string name, Color color, Vec2 size = {400, 300},
                        float cornerRadius = 12);
    static Image& image(SceneObject& parent, std::string name, Vec2 size = {100, 100});
    static Label& label(SceneObject& parent, std::string name, std::string text, Vec2 size = {300, 40},
                        float fontSize = 24);
    // A panel with a centred caption label child named "Text".
    static Button& button(SceneObject& parent, std::string name, std::string caption,
                          Vec2 size = {200, 56});
    // A track with "Fill" and "Handle" children.
    static Slider& slider(SceneObject& parent, std::string name, float minValue, float maxValue,
                          Vec2 size = {300, 28});
    // A box with a "Checkmark" child and a "Label" beside it.
    static Toggle& toggle(SceneObject& parent, std::string name, std::string caption,
                          Vec2 size = {300, 40});
    // A box with a "Label" caption and an arrow.
    static Dropdown& dropdown(SceneObject& parent, std::string name, std::vector<std::string> options,
                              Vec2 size = {300, 44});
    // A box with "Text" and "Placeholder" labels.
    static InputField& inputField(SceneObject& parent, std::string name, std::string placeholder,
                                  Vec2 size = {360, 48});
};

} // namespace vel
