// Draws the widget model into ImGui draw lists: the UI system's draw list (canvases in sort
// order, graphics in hierarchy order), labels laid out from their rich-text runs.
// Also draws the projected 3D labels under the widgets. Main thread, inside the draw phase.
#pragma once

#include <vector>

#include "platform/render/gl/scene_renderer.h"

struct ImDrawList;
struct ImFont;

namespace vel {

class World;
class FontSet;
class TextureCache;
class InputField;
class Label;
struct UiDrawItem;
class Image;
struct TextRun;
struct Rect;

class UiPainter {
public:
    UiPainter(const FontSet& fonts, TextureCache& textures) : fonts_(fonts), textures_(textures) {}

    void paintLabels3D(ImDrawList* list, const std::vector<ProjectedLabel>& labels);
    void paintCanvases(World& world, ImDrawList* list, int screenWidth, int screenHeight);

private:
    void paintImage(const Image& img, const UiDrawItem& item);
    void paintLabel(const Label& label, const UiDrawItem& item);
    // The focused input field whose text this label shows with a visible caret, or null.
    // Whether the label shows an input field's text (it scrolls when longer than the field).
    bool ownedByField(const Label& label) const;
    const InputField* caretOwner(const Label& label) const;
    // A screen point (origin bottom-left) in ImGui's frame (origin top-left).
    float textScale_ = 1.0f;  // the UI system's text size this frame
    float flipY(float y) const { return static_cast<float>(height_) - y; }

    const FontSet& fonts_;
    TextureCache& textures_;
    ImDrawList* list_ = nullptr;
    int height_ = 0;
};

} // namespace vel
