/*
 * Turns a frame's pointer, typing and controller input into calls on widget components, and lists
 * the graphics to draw. Hit testing, drawing and controller reach share one walk, `collect`, so
 * what is drawn last is hit first. beginFrame handles pointers, then leftover typing, then the
 * controller, and the later steps see what earlier listeners changed. Presses, the controller
 * focus and the focused field persist between frames as Refs, read again and checked for null
 * because listeners can remove objects.
 */
#include "platform/ui/ui_system.h"

#include <algorithm>
#include <cmath>

#include "platform/ui/canvas.h"
#include "platform/ui/graphic.h"
#include "platform/ui/input_field.h"
#include "platform/ui/selectable.h"
#include "platform/ui/slider.h"
#include "platform/ui/ui_layout.h"
#include "platform/ui/ui_rect.h"

namespace vel {

namespace {

// Passed to `raise` as a plain int; kClick has no case there and is handled by the default branch,
// so a new kind needs its own case.
enum EventKind { kDown, kDrag, kUp, kClick };

// One entry of the walk, holding a raw pointer: use the list before any listener runs, since a
// listener may change the tree.
struct Placed {
    SceneObject* object;
    UiFrame frame;
};

// Looks at the object's own flag only; inactive ancestors are covered because `collect` never
// descends below a hidden object.
bool visible(const SceneObject& o) { return o.activeSelf() && !o.pendingDestroy(); }

// Every visible object of a canvas tree with its frame, in hierarchy (draw) order.
void collect(SceneObject& o, const UiFrame& parentFrame, std::vector<Placed>& out) {
    // Returning here drops the whole subtree, not just this object.
    if (!visible(o)) return;
    UiFrame frame = parentFrame;
    // A canvas sets its own frame and ignores the parent's, even when nested or when it also has a
    // rect. An object with neither hands its parent's frame down unchanged, so plain grouping
    // objects don't shift their children.
    if (auto* c = o.get<Canvas>())
        frame = UiLayout::canvasFrame(*c);
    else if (auto* r = o.get<UiRect>())
        frame = UiLayout::childFrame(parentFrame, *r);
    out.push_back({&o, frame});
    for (SceneObject* ch : o.children()) collect(*ch, frame, out);
}

// Whether an object stops a pointer. The rect's own flag is enough; otherwise an enabled graphic
// marked as target or an enabled widget is needed. A widget that is enabled but not interactable
// still counts, so it blocks what lies under it.
bool takesPointer(const SceneObject& o) {
    auto* rect = o.get<UiRect>();
    if (rect && rect->pointerTarget && rect->enabled()) return true;
    // With neither a rect nor a canvas the object has only its parent's frame, and would otherwise
    // be hit over the parent's whole area.
    if (!rect && !o.get<Canvas>()) return false;
    for (auto* g : o.getAll<Graphic>())
        if (g->enabled() && g->pointerTarget) return true;
    for (auto* s : o.getAll<Selectable>())
        if (s->enabled()) return true;
    return false;
}

// Counts the object itself as within, and gives false for a null `o`, so a missed hit test can be
// passed straight in.
bool isWithin(const SceneObject* o, const SceneObject* ancestor) {
    for (; o; o = o->parent())
        if (o == ancestor) return true;
    return false;
}

} // namespace

UiSystem::UiSystem(World& world) : world_(world) {}

std::vector<Canvas*> UiSystem::canvases() const {
    std::vector<Canvas*> out;
    for (Canvas* c : world_.findAll<Canvas>()) {
        if (!c->isActiveAndEnabled() || c->object().pendingDestroy()) continue;
        // A canvas inside another is laid out as part of the outer tree.
        SceneObject* p = c->object().parent();
        if (p && p->getInParent<Canvas>()) continue;
        out.push_back(c);
    }
    // Stable, so canvases with equal sortOrder keep the order findAll gave them and don't swap
    // between frames.
    std::stable_sort(out.begin(), out.end(), [](Canvas* a, Canvas* b) { return a->sortOrder < b->sortOrder; });
    return out;
}

// Walks canvases and their objects backwards, from the last drawn to the first, so the first match
// is the topmost one.
SceneObject* UiSystem::hitTest(Vec2 screenPixels) const {
    auto all = canvases();
    for (auto it = all.rbegin(); it != all.rend(); ++it) {
        std::vector<Placed> placed;
        collect((*it)->object(), UiLayout::canvasFrame(**it), placed);
        for (auto p = placed.rbegin(); p != placed.rend(); ++p) {
            if (!takesPointer(*p->object)) continue;
            // The point is taken back into the object's own units instead of testing screen
            // bounds, so a turned or scaled rect is hit by its true shape.
            if (p->frame.local.contains(p->frame.toScreen.inverseApply(screenPixels))) return p->object;
        }
    }
    return nullptr;
}

std::vector<UiDrawItem> UiSystem::drawList() const {
    std::vector<UiDrawItem> items;
    for (Canvas* c : canvases()) {
        std::vector<Placed> placed;
        collect(c->object(), UiLayout::canvasFrame(*c), placed);
        for (const Placed& p : placed) {
            auto graphics = p.object->getAll<Graphic>();
            if (graphics.empty()) continue;
            Color tint = Color::white();
            // Tints of several enabled widgets on one object multiply: two of 0.78 give about
            // 0.61. Child objects don't inherit the result.
            for (auto* s : p.object->getAll<Selectable>()) {
                if (!s->enabled()) continue;
                Color t = s->tint();
                tint = {tint.r * t.r, tint.g * t.g, tint.b * t.b, tint.a * t.a};
            }
            const UiTransform& m = p.frame.toScreen;
            const Rect& r = p.frame.local;
            UiDrawItem item;
            item.rect = p.object->get<UiRect>();
            item.corners = {m.apply({r.x, r.y}), m.apply({r.x, r.yMax()}), m.apply({r.xMax(), r.yMax()}),
                            m.apply({r.xMax(), r.y})};
            // Starts from the first corner and widens over all four, because after a turn any
            // corner may be the outermost.
            float x0 = item.corners[0].x, x1 = x0, y0 = item.corners[0].y, y1 = y0;
            for (const Vec2& v : item.corners) {
                x0 = std::min(x0, v.x);
                x1 = std::max(x1, v.x);
                y0 = std::min(y0, v.y);
                y1 = std::max(y1, v.y);
            }
            item.bounds = {x0, y0, x1 - x0, y1 - y0};
            // The angle of the frame's x axis on screen: an axis pointing straight up, (0, 1),
            // gives 90 degrees.
            item.rotation = std::atan2(m.xAxis.y, m.xAxis.x) * kRad2Deg;
            item.scale = m.yAxis.length();
            item.tint = tint;
            // Graphics of one object share geometry and tint, so a single item is filled once and
            // copied with a different `graphic` each time.
            for (Graphic* g : graphics) {
                if (!g->enabled()) continue;
                item.graphic = g;
                items.push_back(item);
            }
        }
    }
    return items;
}

// Keys and taps in the order they came: a letter typed just before a tap on Confirm is in the
// field when Confirm's listeners read it, and text typed after a tap on a field goes into it.
void UiSystem::beginFrame() {
    // Shared by both steps below, so a byte handed over before a tap isn't delivered again by the
    // final call.
    size_t fed = 0;
    handlePointer(fed);
    feedTyping(fed, world_.input().typedText().size());
    handlePad();
}

namespace {

// The first interactable widget on the object, or null; a disabled one doesn't hide another beside
// it.
Selectable* widgetOf(const SceneObject& o) {
    for (Selectable* s : o.getAll<Selectable>())
        if (s->isInteractable()) return s;
    return nullptr;
}

Vec2 centreOf(const SceneObject& o) {
    const UiFrame f = UiLayout::frameOf(o);
    return f.toScreen.apply(f.local.center());
}

} // namespace

// Runs a full hit test per candidate, which collects the canvases again, so the cost grows much
// faster than the widget count. A widget whose middle is covered is left out even if its edges
// show.
std::vector<SceneObject*> UiSystem::reachableWidgets() const {
    std::vector<SceneObject*> out;
    for (Canvas* c : canvases()) {
        std::vector<Placed> placed;
        collect(c->object(), UiLayout::canvasFrame(*c), placed);
        for (const Placed& p : placed) {
            if (!widgetOf(*p.object)) continue;
            const Rect& r = p.frame.local;
            // Rects under one reference unit wide or high, such as collapsed ones, can't take the
            // focus.
            if (r.width < 1 || r.height < 1) continue;
            // Reached when a tap at its middle lands on it (a panel over it takes that tap).
            if (isWithin(hitTest(p.frame.toScreen.apply(r.center())), p.object)) out.push_back(p.object);
        }
    }
    return out;
}

SceneObject* UiSystem::padFocus() const { return padFocus_.get(); }

void UiSystem::setPadFocus(SceneObject* o) { padFocus_ = o; }

// Moves the focus along `d`, a unit step on one axis with y up. With nothing reachable the focus
// is cleared; with nothing in that direction it stays where it is.
void UiSystem::movePadFocus(Vec2 d) {
    const std::vector<SceneObject*> all = reachableWidgets();
    if (all.empty()) {
        padFocus_ = nullptr;
        return;
    }
    SceneObject* from = padFocus_.get();
    if (!from || std::find(all.begin(), all.end(), from) == all.end()) {
        // The first move (or the focused widget went away): the top left widget.
        SceneObject* best = nullptr;
        // Centres within one pixel in height count as one row, where the smaller x wins: of (300,
        // 600) and (100, 600.5) the second is taken.
        Vec2 bc{};
        for (SceneObject* o : all) {
            const Vec2 c = centreOf(*o);
            if (!best || c.y > bc.y + 1.0f || (std::fabs(c.y - bc.y) <= 1.0f && c.x < bc.x)) {
                best = o;
                bc = c;
            }
        }
        padFocus_ = best;
        return;
    }
    // The nearest in that direction, straying sideways counting twice.
    const Vec2 c = centreOf(*from);
    // Lowest score wins. From (0, 0) moving right, a widget at (100, 40) scores 100 + 2 * 40 = 180
    // and one at (150, 0) scores 150, so the farther but straight one is taken.
    SceneObject* best = nullptr;
    float bestScore = 0;
    for (SceneObject* o : all) {
        if (o == from) continue;
        const Vec2 v = centreOf(*o) - c;
        const float along = v.x * d.x + v.y * d.y;
        // Skips widgets behind or level with the focus; at least one pixel of progress is needed.
        if (along < 1.0f) continue;
        const float side = std::fabs(v.x * d.y - v.y * d.x);
        const float score = along + 2.0f * side;
        if (!best || score < bestScore) {
            best = o;
            bestScore = score;
        }
    }
    if (best) padFocus_ = best;
}

void UiSystem::handlePad() {
    const Input& in = world_.input();
    // A tap or click takes over from the pad: the focus ring goes.
    if (!in.pointerButtonEvents().empty()) padFocus_ = nullptr;
    // Drops the focus when its object was hidden or lost its last interactable widget, so A can't
    // press it below.
    if (SceneObject* f = padFocus_.get(); f && (!f->activeInHierarchy() || !widgetOf(*f))) padFocus_ = nullptr;
    const Vec2 stick{in.padAxis(PadAxis::LeftX), in.padAxis(PadAxis::LeftY)};
    // Beyond half deflection counts as a direction: 0.6 gives 1, -0.6 gives -1 and 0.5 still gives
    // 0.
    auto dir = [](float v) { return v > 0.5f ? 1.0f : v < -0.5f ? -1.0f : 0.0f; };
    const Vec2 stickNow{dir(stick.x), dir(stick.y)};
    const Vec2 stickWas = stickWas_;
    // Stored before the early return, so a stick held while navigation was off isn't taken for a
    // fresh push when it comes back on.
    stickWas_ = stickNow;
    if (!padNavigation) return;

    Vec2 move{};
    // The stick moves once per push, on the frame its direction changes; holding it doesn't
    // repeat. When several inputs arrive together the last matching line wins, so vertical beats
    // horizontal.
    if (in.padDown(PadButton::DpadLeft) || (stickNow.x < 0 && stickWas.x >= 0)) move = {-1, 0};
    if (in.padDown(PadButton::DpadRight) || (stickNow.x > 0 && stickWas.x <= 0)) move = {1, 0};
    if (in.padDown(PadButton::DpadUp) || (stickNow.y > 0 && stickWas.y <= 0)) move = {0, 1};
    if (in.padDown(PadButton::DpadDown) || (stickNow.y < 0 && stickWas.y >= 0)) move = {0, -1};
    if (move.x != 0 || move.y != 0) {
        Slider* slider = padFocus_ ? padFocus_->get<Slider>() : nullptr;
        if (slider && move.x != 0 && slider->isInteractable()) {
            const float span = slider->maxValue() - slider->minValue();
            // A twentieth of the range, but at least 1 with whole numbers so rounding can't
            // swallow the move. A range of 0..1 steps by 0.05; whole 0..100 steps by 5; whole
            // 0..10 would give 0.5 and steps by 1. setValue clamps at the ends.
            const float step = slider->wholeNumbers() ? std::max(1.0f, std::round(span / 20.0f)) : span / 20.0f;
            slider->setValue(slider->value() + move.x * step);
        } else {
            movePadFocus(move);
        }
    }
    if (in.padDown(PadButton::A)) {
        SceneObject* f = padFocus_.get();
        if (!f)
            movePadFocus({0, -1});  // the first press shows where the focus is
        else if (!f->get<Slider>())
            click(*f);
    }
    if (in.padDown(PadButton::B)) {
        // Later reachable widgets overwrite earlier ones, so with two stacked dialogs B presses
        // the back widget of the upper one.
        SceneObject* back = nullptr;
        for (SceneObject* o : reachableWidgets())
            for (Selectable* s : o->getAll<Selectable>())
                if (s->padBack && s->isInteractable()) back = o;  // the last is drawn on top
        if (back) click(*back);
    }
}

// With "abc" typed, `fed` 1 and `upTo` 3, the field gets "bc" and `fed` becomes 3. `fed` advances
// even with no field focused, so text typed before a field gained focus is dropped rather than
// delivered to it late.
void UiSystem::feedTyping(size_t& fed, size_t upTo) {
    const std::string& typed = world_.input().typedText();
    upTo = std::min(upTo, typed.size());
    const size_t from = std::min(fed, upTo);
    fed = std::max(fed, upTo);
    InputField* f = focused_.get();
    if (!f) return;
    // A field that became disabled or hidden while focused ends its edit, and this stretch of text
    // is discarded.
    if (!f->isInteractable()) {
        f->endEdit();
        return;
    }
    if (upTo > from) f->handleTyping(typed.substr(from, upTo - from));
}

UiSystem::Press* UiSystem::pressOf(int pointer) {
    for (Press& p : presses_)
        if (p.pointer == pointer) return &p;
    return nullptr;
}

SceneObject* UiSystem::pressedObject(int pointer) const {
    for (const Press& p : presses_)
        if (p.pointer == pointer) return p.object.get();
    return nullptr;
}

// Raises nothing when the pointer hasn't moved. `last` is stored before the handlers run, so the
// next delta starts from this position.
void UiSystem::drag(Press& p, Vec2 position) {
    SceneObject* held = p.object.get();
    if (!held || position == p.last) return;
    const Vec2 delta = position - p.last;
    p.last = position;
    raise(*held, kDrag, PointerEvent{position, delta, kPointerButton, p.pointer});
}

// Each pointer presses, drags and releases on its own: a thumb on the steering while another
// holds a pedal, each widget told only of the pointer that pressed it.
void UiSystem::handlePointer(size_t& fed) {
    Input& in = world_.input();
    // Forgets presses whose object is gone or inactive before new events are read; those objects
    // get no pointer up.
    std::erase_if(presses_, [&](const Press& p) {
        const SceneObject* held = p.object.get();
        if (!held || !held->activeInHierarchy()) return true;
        // A finger that left without a lift (the input was reset) holds nothing.
        return p.pointer != kMousePointer && !in.touch(p.pointer);
    });

    // Every press and release in the order it came and where it came: two taps quicker than a
    // frame are two clicks, and a click's listeners may have changed what the next one hits.
    std::vector<int> pressedOrReleased;
    // Hit tests run inside the loop, never ahead of it, because handlers raised for one event can
    // rearrange what the next one meets.
    for (const PointerButtonEvent& b : in.pointerButtonEvents()) {
        if (b.button != kPointerButton) continue;
        pressedOrReleased.push_back(b.pointer);
        // Hands over the text typed before this event while the old focus still holds, since the
        // press may move it.
        feedTyping(fed, b.typedBefore);
        if (b.down) {
            SceneObject* hit = hitTest(b.position);
            // A second press without a release between replaces the first, keeping at most one
            // entry per pointer.
            std::erase_if(presses_, [&](const Press& p) { return p.pointer == b.pointer; });
            if (hit) {
                // Recorded before the handlers run, so pressedObject already names the object
                // during pointer down.
                presses_.push_back({b.pointer, hit, b.position});
                pointerDown(*hit, b.position, b.pointer);
            } else if (InputField* f = focused_.get()) {
                f->endEdit();
            }
        } else {
            Press* p = pressOf(b.pointer);
            if (!p) continue;
            // Copied out because the erase below invalidates `p`. The press is removed before
            // pointer up is raised, so handlers see the pointer as no longer holding anything.
            const Ref<SceneObject> held = p->object;
            std::erase_if(presses_, [&](const Press& q) { return q.pointer == b.pointer; });
            if (held && held->activeInHierarchy()) {
                // Release over the held object or a descendant makes a click; elsewhere, only
                // pointer up is raised.
                SceneObject* over = hitTest(b.position);
                pointerUp(*held.get(), b.position, over && isWithin(over, held.get()), b.pointer);
            }
        }
    }
    // Moves of a held pointer in a frame with no press or release of its own.
    auto quiet = [&](int pointer) {
        return std::find(pressedOrReleased.begin(), pressedOrReleased.end(), pointer) == pressedOrReleased.end();
    };
    if (quiet(kMousePointer) && in.pointerHeld(kPointerButton))
        if (Press* p = pressOf(kMousePointer)) drag(*p, in.pointerPosition());
    for (const Touch& t : in.touches()) {
        if (!quiet(t.pointer)) continue;
        if (Press* p = pressOf(t.pointer)) drag(*p, t.position);
    }
    // Listeners may have pressed more; `drag` may have raised events that changed the list.
    for (Press& p : presses_)
        if (p.pointer == kMousePointer && !quiet(kMousePointer)) p.last = in.pointerPosition();
}

// The nearest ancestor with a widget, for hits on a part such as a button's caption. Null when the
// hit object is a widget itself, so nested widgets don't pass events outward.
SceneObject* UiSystem::receiverFor(SceneObject& hit) const {
    if (hit.get<Selectable>()) return nullptr;
    for (SceneObject* o = hit.parent(); o; o = o->parent())
        if (o->get<Selectable>()) return o;
    return nullptr;
}

// Calls the target's components first, then those of the widget it belongs to.
void UiSystem::raise(SceneObject& target, int kind, const PointerEvent& e) {
    std::vector<Component*> comps;
    for (auto& c : target.components()) comps.push_back(c.get());
    if (SceneObject* owner = receiverFor(target))
        for (auto& c : owner->components()) comps.push_back(c.get());
    // The full list is fixed before the first call: a handler may add, remove or destroy
    // components, which would upset a live loop. Entries that have become null are skipped.
    std::vector<Ref<Component>> refs(comps.begin(), comps.end());
    for (auto& r : refs) {
        Component* c = r.get();
        if (!c) continue;
        switch (kind) {
            case kDown: c->raisePointerDown(e); break;
            case kDrag: c->raisePointerDrag(e); break;
            case kUp: c->raisePointerUp(e); break;
            default: c->raisePointerClick(e); break;
        }
    }
}

// Pressing elsewhere ends the current edit first, so its effects come before the new target's
// handlers. Pressing the field or a part of it keeps the edit open.
void UiSystem::pointerDown(SceneObject& target, Vec2 screenPixels, int pointer) {
    if (InputField* f = focused_.get()) {
        SceneObject* owner = receiverFor(target);
        if (&f->object() != &target && &f->object() != owner) f->endEdit();
    }
    raise(target, kDown, PointerEvent{screenPixels, {}, kPointerButton, pointer});
}

void UiSystem::pointerDrag(SceneObject& target, Vec2 screenPixels, int pointer) {
    // The delta counts from the recorded press, or is zero without one. The record isn't moved
    // here, so repeated direct calls measure from the same point.
    const Press* p = pressOf(pointer);
    const Vec2 from = p ? p->last : screenPixels;
    raise(target, kDrag, PointerEvent{screenPixels, screenPixels - from, kPointerButton, pointer});
}

void UiSystem::pointerUp(SceneObject& target, Vec2 screenPixels, bool click, int pointer) {
    PointerEvent e{screenPixels, {}, kPointerButton, pointer};
    raise(target, kUp, e);
    if (click) raise(target, kClick, e);
}

// Goes straight to the target without a hit test or a recorded press, so it works on covered
// widgets and pressedObject doesn't report it.
void UiSystem::click(SceneObject& target) {
    Vec2 centre = UiLayout::frameOf(target).toScreen.apply(UiLayout::frameOf(target).local.center());
    pointerDown(target, centre);
    pointerUp(target, centre, true);
}

InputField* UiSystem::focusedField() const { return focused_.get(); }

// The new field is stored before the old one ends its edit, so code run by endEdit already sees
// the new focus. Setting the same field again ends nothing; null just clears the focus.
void UiSystem::setFocus(InputField* field) {
    InputField* old = focused_.get();
    focused_ = field;
    if (old && old != field) old->endEdit();
}

Vec2 UiSystem::toLocal(const UiRect& rect, Vec2 screenPixels) { return rect.screenToLocal(screenPixels); }

} // namespace vel
