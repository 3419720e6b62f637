/*
 * Turns the UI draw list and the projected 3D labels into ImGui draw commands. paintCanvases()
 * stores the target list, the screen height and the text scale in members, then sends each item to
 * paintImage() or paintLabel(), which read those members and so cannot run before it. Widget
 * coordinates grow upwards and ImGui's downwards, so positions pass through flipY() on their way
 * to the list. Label text is laid out in full before any is drawn, as vertical alignment needs the
 * total height. paintLabels3D() writes to the list it is given, in top-left pixels, and needs none
 * of that state.
 */
#include "platform/render/gl/ui_painter.h"

#include <imgui.h>

#include <algorithm>
#include <cmath>

#include "platform/core/world.h"
#include "platform/render/gl/font_set.h"
#include "platform/render/gl/texture_cache.h"
#include "platform/ui/input_field.h"
#include "platform/ui/image.h"
#include "platform/ui/label.h"
#include "platform/ui/sprite.h"
#include "platform/ui/ui_rect.h"
#include "platform/ui/ui_layout.h"
#include "platform/ui/ui_system.h"

namespace vel {

namespace {

constexpr float kLineSpacing = 1.15f;   // line height as a multiple of the font size
constexpr int kRadialSegments = 48;

// Adding 0.5 before the cast rounds to the nearest step: 0.5 becomes 127.5 + 0.5 = 128, where a
// bare cast would give 127. The clamp comes first because IM_COL32 packs each channel into eight
// bits and a larger value would spill into its neighbour.
ImU32 toImColor(Color c) {
    c = Graphic::clampColor(c);
    return IM_COL32(static_cast<int>(c.r * 255.0f + 0.5f), static_cast<int>(c.g * 255.0f + 0.5f),
                    static_cast<int>(c.b * 255.0f + 0.5f), static_cast<int>(c.a * 255.0f + 0.5f));
}

Color tinted(Color c, Color t) { return {c.r * t.r, c.g * t.g, c.b * t.b, c.a * t.a}; }

ImTextureID texId(unsigned t) { return reinterpret_cast<ImTextureID>(static_cast<intptr_t>(t)); }

// One piece of a laid-out line: text in one face and size.
struct Piece {
    ImFont* font;
    float size;
    ImU32 color;
    std::string text;
    float width;
};

struct Line {
    std::vector<Piece> pieces;
    float width = 0;
    float height = 0;
};

float measure(ImFont* f, float size, std::string_view s) {
    if (s.empty()) return 0;
    return f->CalcTextSizeA(size, FLT_MAX, 0.0f, s.data(), s.data() + s.size()).x;
}

} // namespace

void UiPainter::paintLabels3D(ImDrawList* list, const std::vector<ProjectedLabel>& labels) {
    for (const ProjectedLabel& l : labels) {
        ImFont* f = fonts_.face(l.bold, false);
        float w = measure(f, l.pixelHeight, l.text);
        ImVec2 p{l.position.x - w * 0.5f, l.position.y - l.pixelHeight * 0.5f};
        if (l.outline) {
            ImU32 rim = IM_COL32(0, 0, 0, static_cast<int>(200 * math::clamp01(l.color.a)));
            // The rim is eight dark copies, 45 degrees apart, laid under the text; the offset is
            // 1/18 of the height but at least a pixel, so 36 px text gets 2 px and 12 px text 1
            // px.
            float o = std::max(1.0f, l.pixelHeight / 18.0f);
            for (int k = 0; k < 8; ++k) {
                float a = static_cast<float>(k) * kPi / 4.0f;
                list->AddText(f, l.pixelHeight, {p.x + std::cos(a) * o, p.y + std::sin(a) * o}, rim, l.text.c_str());
            }
        }
        list->AddText(f, l.pixelHeight, p, toImColor(l.color), l.text.c_str());
    }
}

void UiPainter::paintCanvases(World& world, ImDrawList* list, int, int screenHeight) {
    list_ = list;
    height_ = screenHeight;
    UiSystem& ui = world.system<UiSystem>();
    // A NaN would pass through std::clamp unchanged and spoil the sizes computed from it, so a
    // non-finite scale is replaced by 1 first.
    textScale_ = std::clamp(std::isfinite(ui.textScale) ? ui.textScale : 1.0f, UiSystem::kMinTextScale, UiSystem::kMaxTextScale);
    for (const UiDrawItem& item : ui.drawList()) {
        if (!item.graphic || !item.rect) continue;
        if (auto* img = dynamic_cast<const Image*>(item.graphic))
            paintImage(*img, item);
        else if (auto* label = dynamic_cast<const Label*>(item.graphic))
            paintLabel(*label, item);
    }
    // The game controller's focus: a bright ring round the widget, over everything.
    if (const SceneObject* focus = ui.padFocus()) {
        // A rotated widget gets an upright ring: the box round its four transformed corners, 4 px
        // wider on each side. With y growing upwards y1 is the top edge, so after the flip it
        // belongs in the rectangle's first corner.
        const UiFrame f = UiLayout::frameOf(*focus);
        const Rect& r = f.local;
        const Vec2 corners[] = {f.toScreen.apply({r.x, r.y}), f.toScreen.apply({r.x, r.yMax()}),
                                f.toScreen.apply({r.xMax(), r.yMax()}), f.toScreen.apply({r.xMax(), r.y})};
        const float pad = 4.0f;
        float x0 = corners[0].x, x1 = x0, y0 = corners[0].y, y1 = y0;
        for (const Vec2& c : corners) {
            x0 = std::min(x0, c.x);
            x1 = std::max(x1, c.x);
            y0 = std::min(y0, c.y);
            y1 = std::max(y1, c.y);
        }
        list_->AddRect({x0 - pad, flipY(y1 + pad)}, {x1 + pad, flipY(y0 - pad)}, IM_COL32(255, 214, 60, 255), 8.0f, 0,
                       4.0f);
    }
}

// Resolves the image to a tint, a fitted rect and a fill amount, then takes one of three ways: a
// fan for a partial radial fill, a textured quad, or a plain shape when the sprite gives no
// texture. Fully transparent or empty-filled images return before textures_.get(), so they cause
// no upload.
void UiPainter::paintImage(const Image& img, const UiDrawItem& item) {
    const UiRect* rect = item.rect;
    float scale = item.scale;
    Color col = tinted(img.drawColor(), item.tint);
    if (col.a <= 0.0f) return;
    ImU32 tint = toImColor(col);
    Rect local = img.fittedRect(rect->localRect());
    UiTransform t = rect->toScreen();
    float fill = img.drawFillAmount();
    if (img.fillMethod != FillMethod::None && fill <= 0.0f) return;
    unsigned tex = textures_.get(img.sprite);

    auto toIm = [&](Vec2 localPoint) {
        Vec2 s = t.apply(localPoint);
        return ImVec2{s.x, flipY(s.y)};
    };
    // u, v over the picture: 0..1 from the bottom-left; textures have row 0 at the top.
    auto pointAt = [&](float u, float v) { return Vec2{local.x + local.width * u, local.y + local.height * v}; };
    auto uvAt = [](float u, float v) { return ImVec2{u, 1.0f - v}; };

    if (img.fillMethod == FillMethod::Radial && fill < 1.0f) {
        // Clockwise from the top (counter-clockwise with fillFromEnd), as a fan from the centre.
        ImTextureID id = tex ? texId(tex) : ImGui::GetIO().Fonts->TexID;
        // Without a texture the fan samples the font atlas's white pixel, so the same vertex
        // format yields the bare tint.
        ImVec2 whiteUv = ImGui::GetIO().Fonts->TexUvWhitePixel;
        // A quarter fill takes 48 * 0.25 = 12 wedges; a sliver still gets two.
        int segs = std::max(2, static_cast<int>(std::ceil(kRadialSegments * fill)));
        list_->PushTextureID(id);
        // The reserved counts must match what the loop writes: three vertices and three indices
        // per wedge, so 36 of each for 12 wedges.
        list_->PrimReserve(segs * 3, segs * 3);
        auto edgePoint = [](float angle) {
            // Point on the unit square's border in the direction `angle` (radians, 0 = up).
            float dx = std::sin(angle), dy = std::cos(angle);
            // Dividing by the larger component stretches the unit circle out to the square: at 45
            // degrees both are 0.707, which gives the corner (1, 1).
            float m = std::max(std::fabs(dx), std::fabs(dy));
            return Vec2{0.5f + 0.5f * dx / m, 0.5f + 0.5f * dy / m};
        };
        float dir = img.fillFromEnd ? -1.0f : 1.0f;
        for (int i = 0; i < segs; ++i) {
            float a0 = dir * 2.0f * kPi * fill * static_cast<float>(i) / static_cast<float>(segs);
            float a1 = dir * 2.0f * kPi * fill * static_cast<float>(i + 1) / static_cast<float>(segs);
            Vec2 e0 = edgePoint(a0), e1 = edgePoint(a1);
            Vec2 pts[3] = {{0.5f, 0.5f}, e0, e1};
            for (Vec2 q : pts) {
                ImVec2 uv = tex ? uvAt(q.x, q.y) : whiteUv;
                list_->PrimWriteVtx(toIm(pointAt(q.x, q.y)), uv, tint);
                list_->PrimWriteIdx(static_cast<ImDrawIdx>(list_->_VtxCurrentIdx - 1));
            }
        }
        list_->PopTextureID();
        return;
    }

    // The same u and v cut both the shape and the texture, so a partial fill uncovers the picture
    // instead of squeezing it: fill 0.3 from the end draws u from 0.7 to 1.
    float u0 = 0, u1 = 1, v0 = 0, v1 = 1;
    if (img.fillMethod == FillMethod::Horizontal) {
        if (img.fillFromEnd) u0 = 1.0f - fill; else u1 = fill;
    } else if (img.fillMethod == FillMethod::Vertical) {
        if (img.fillFromEnd) v0 = 1.0f - fill; else v1 = fill;
    }
    ImVec2 bl = toIm(pointAt(u0, v0)), tl = toIm(pointAt(u0, v1)), tr = toIm(pointAt(u1, v1)), br = toIm(pointAt(u1, v0));
    if (tex) {
        list_->AddImageQuad(texId(tex), tl, tr, br, bl, uvAt(u0, v1), uvAt(u1, v1), uvAt(u1, v0), uvAt(u0, v0), tint);
        return;
    }
    // Rounded corners need an axis-aligned rectangle, so a turned image falls through to the plain
    // quad.
    bool upright = std::fabs(t.xAxis.y) < 1e-4f && std::fabs(t.yAxis.x) < 1e-4f;
    float radius = img.cornerRadius * scale;
    if (upright && radius > 0.5f) {
        // A mirroring transform can swap the corners, so they are sorted; the radius then stops at
        // half the shorter side, 10 for a 40 x 20 box.
        ImVec2 a{std::min(tl.x, br.x), std::min(tl.y, br.y)}, b{std::max(tl.x, br.x), std::max(tl.y, br.y)};
        float r = std::min(radius, std::min(b.x - a.x, b.y - a.y) * 0.5f);
        list_->AddRectFilled(a, b, tint, r);
    } else {
        list_->AddQuadFilled(tl, tr, br, bl, tint);
    }
}

// Lays the runs out at the designed scale, refits them for the player's text size, then places the
// block and draws it line by line. A label with no runs still goes on when it holds a focused
// field's caret, so an empty field shows where typing starts.
void UiPainter::paintLabel(const Label& label, const UiDrawItem& item) {
    const auto& runs = label.runs();
    Rect box = item.bounds;
    const InputField* field = caretOwner(label);
    const bool fieldText = ownedByField(label);
    if (runs.empty() && !field) return;
    float maxWidth = label.wrap ? std::max(1.0f, box.width) : FLT_MAX;

    // The text broken into lines at `scale` pixels per unit; `total` its height, `widest` its widest line.
    auto layout = [&](float scale, float& total, float& widest) {
        std::vector<Line> lines(1);
        auto newLine = [&] { lines.emplace_back(); };
        for (const TextRun& run : runs) {
            Color c = tinted(run.drawColor(), item.tint);
            if (c.a <= 0.0f) c.a = 0.0f;
            ImFont* font = fonts_.face(run.bold, run.italic);
            float size = std::max(1.0f, run.size * scale);
            ImU32 col = toImColor(c);
            std::string_view s = run.text;
            size_t i = 0;
            while (i <= s.size()) {
                if (i < s.size() && s[i] == '\n') {
                    // The break itself gives its line a height, so a blank line takes up room.
                    lines.back().height = std::max(lines.back().height, size * kLineSpacing);
                    newLine();
                    ++i;
                    continue;
                }
                if (i == s.size()) break;
                // A word with the spaces after it.
                size_t j = i;
                while (j < s.size() && s[j] != ' ' && s[j] != '\n') ++j;
                while (j < s.size() && s[j] == ' ') ++j;
                std::string_view word = s.substr(i, j - i);
                float w = measure(font, size, word);
                Line* line = &lines.back();
                // Only a line that already holds something can wrap, so a word wider than the box
                // overflows on its own line instead of leaving a blank one above it. With maxWidth
                // 100, a 30 px word after 80 px moves down, since 110 > 100.5.
                if (line->width > 0 && line->width + w > maxWidth + 0.5f) {
                    newLine();
                    line = &lines.back();
                }
                line->pieces.push_back({font, size, col, std::string(word), w});
                line->width += w;
                line->height = std::max(line->height, size * kLineSpacing);
                i = j;
            }
        }
        total = 0;
        widest = 0;
        for (Line& l : lines) {
            if (l.height <= 0) l.height = label.fontSize * scale * kLineSpacing;
            total += l.height;
            widest = std::max(widest, l.width);
        }
        return lines;
    };
    float scale = item.scale;
    float total = 0, widest = 0;
    std::vector<Line> lines = layout(scale, total, widest);
    // The player's text size: larger text as far as the label's rect (or the room the text took
    // at its designed size) holds it, so a larger size never runs text into its neighbours.
    if (textScale_ > 1.0f) {
        const float roomW = std::max(box.width, widest) + 0.5f, roomH = std::max(box.height, total) + 0.5f;
        // Largest first: for a text size of 1.4 the factors tried are 1.4, 1.3, 1.2 and 1.1. When
        // none fits, the designed layout made above stays in use.
        for (float part : {1.0f, 0.75f, 0.5f, 0.25f}) {
            const float s = scale * (1.0f + (textScale_ - 1.0f) * part);
            float t = 0, w = 0;
            std::vector<Line> grown = layout(s, t, w);
            if (t <= roomH && w <= roomW) {
                lines = std::move(grown);
                total = t;
                scale = s;
                break;
            }
        }
    } else if (textScale_ < 1.0f) {
        // Wrapping depends on the scale, so smaller text is broken into lines afresh; it gets no
        // fit test.
        scale *= textScale_;
        lines = layout(scale, total, widest);
    }
    // Screen y of the top of the text block (origin bottom-left).
    float top = box.yMax();
    if (label.vAlign == VAlign::Middle) top = box.y + box.height * 0.5f + total * 0.5f;
    if (label.vAlign == VAlign::Bottom) top = box.y + total;
    // A field's one line of text longer than the field scrolls: its end and the caret stay in view.
    float scroll = 0;
    if (fieldText && !label.wrap && lines.size() == 1)
        scroll = InputField::scrollFor(lines.back().width, box.width, std::max(2.0f, scale * 4.0f));
    const bool clip = label.clipToRect || scroll > 0;
    if (clip) list_->PushClipRect({box.x, flipY(box.yMax())}, {box.xMax(), flipY(box.y)}, true);
    float y = flipY(top);
    for (const Line& l : lines) {
        // Trailing spaces do not count for alignment.
        float visible = l.width;
        if (!l.pieces.empty()) {
            const Piece& last = l.pieces.back();
            size_t end = last.text.find_last_not_of(' ');
            std::string_view trimmed = std::string_view(last.text).substr(0, end == std::string::npos ? 0 : end + 1);
            visible -= last.width - measure(last.font, last.size, trimmed);
        }
        float x = box.x;
        if (label.hAlign == HAlign::Center) x = box.x + (box.width - visible) * 0.5f;
        if (label.hAlign == HAlign::Right) x = box.xMax() - visible;
        // Scrolled text is placed from the left edge whatever the alignment, which keeps it in
        // step with the caret's own scrolled position below.
        if (scroll > 0) x = box.x - scroll;
        for (const Piece& p : l.pieces) {
            // Baselines line up: smaller pieces sit lower in the line.
            float dy = l.height - p.size * kLineSpacing;
            list_->AddText(p.font, p.size, {x, y + dy}, p.color, p.text.c_str(), p.text.c_str() + p.text.size());
            x += p.width;
        }
        y += l.height;
    }
    if (field) {
        // The caret sits after the last character of the last line.
        const Line& l = lines.back();
        float x = box.x + l.width;
        if (label.hAlign == HAlign::Center) x = box.x + (box.width + l.width) * 0.5f;
        if (label.hAlign == HAlign::Right) x = box.xMax();
        if (scroll > 0) x = box.x + l.width - scroll;
        float lineH = l.height > 0 ? l.height : label.fontSize * scale * kLineSpacing;
        // The loop has left y at the foot of the last line, so its top is one line height back.
        float bottom = y, topY = y - lineH;
        list_->AddLine({x + 1, topY + lineH * 0.15f}, {x + 1, bottom - lineH * 0.1f},
                       toImColor(tinted(label.drawColor(), item.tint)), std::max(1.0f, scale * 2.0f));
    }
    if (clip) list_->PopClipRect();
}

// The nearest InputField above the label decides, and the search ends there; another label under
// the same field gets false.
bool UiPainter::ownedByField(const Label& label) const {
    for (const SceneObject* o = &label.object(); o; o = o->parent())
        if (auto* f = o->get<InputField>()) return f->textLabel.get() == &label;
    return false;
}

// Same walk as ownedByField(), but the field must also report isFocused() and caretVisible(); null
// means no caret is drawn for this label.
const InputField* UiPainter::caretOwner(const Label& label) const {
    for (const SceneObject* o = &label.object(); o; o = o->parent()) {
        if (auto* f = o->get<InputField>()) {
            bool mine = f->textLabel.get() == &label;
            return mine && f->isFocused() && f->caretVisible() ? f : nullptr;
        }
    }
    return nullptr;
}

} // namespace vel
