/*
 * Keeps the chosen index in step with the options by sending changes through apply, which clamps,
 * updates the caption and then notifies. Opening builds temporary objects under the canvas: a
 * full-size blocker holding a panel with one button per option. list_ refers to the blocker and
 * doubles as the open state, so hide both destroys the list and marks it closed.
 */
#include "platform/ui/dropdown.h"

#include <algorithm>

#include "platform/core/world.h"
#include "platform/ui/button.h"
#include "platform/ui/canvas.h"
#include "platform/ui/image.h"
#include "platform/ui/label.h"
#include "platform/ui/pointer_handlers.h"
#include "platform/ui/ui_factory.h"
#include "platform/ui/ui_rect.h"

namespace vel {

namespace {
const std::string kNoOption;
constexpr Color kListColor{0.12f, 0.13f, 0.16f, 0.97f};
constexpr Color kRowColor{0.20f, 0.22f, 0.27f, 1.0f};
constexpr Color kChosenRowColor{0.26f, 0.45f, 0.80f, 1.0f};
constexpr float kRowGap = 2;
} // namespace

void Dropdown::setOptions(std::vector<std::string> options) {
    options_ = std::move(options);
    // An index that no longer fits falls back to 0, where apply alone would clamp it to the last
    // option. Listeners run only if the index changes, so new texts under the same index are not
    // announced.
    int keep = value_ >= 0 && value_ < static_cast<int>(options_.size()) ? value_ : 0;
    apply(options_.empty() ? -1 : keep, true);
}

void Dropdown::addOption(std::string option) {
    options_.push_back(std::move(option));
    // The first option added to an empty list becomes the chosen one, and listeners hear of it.
    if (value_ < 0) apply(0, true);
    refreshCaption();
}

void Dropdown::clearOptions() {
    options_.clear();
    apply(-1, true);
}

void Dropdown::apply(int index, bool notify) {
    int next = options_.empty() ? -1 : std::clamp(index, 0, static_cast<int>(options_.size()) - 1);
    bool changed = next != value_;
    value_ = next;
    // Value and caption are updated before the listeners run, so a listener that reads them sees
    // the new choice.
    refreshCaption();
    if (changed && notify) onValueChanged.invoke(value_);
}

void Dropdown::setValue(int index) { apply(index, true); }
void Dropdown::setValueWithoutNotify(int index) { apply(index, false); }

const std::string& Dropdown::selectedText() const {
    return value_ >= 0 && value_ < static_cast<int>(options_.size()) ? options_[static_cast<size_t>(value_)]
                                                                      : kNoOption;
}

void Dropdown::refreshCaption() {
    if (Label* caption = captionLabel.get()) caption->text = selectedText();
}

bool Dropdown::isOpen() const { return static_cast<bool>(list_); }

void Dropdown::show() {
    if (isOpen() || !isInteractable()) return;
    auto* rect = object().get<UiRect>();
    Canvas* canvas = rect ? rect->canvas() : nullptr;
    if (!canvas) return;
    // The list goes last under the canvas so that it draws on top of every other widget; a
    // full-screen clear blocker behind it closes it on a click elsewhere.
    SceneObject& blocker = canvas->object().world().create("Dropdown List", &canvas->object());
    blocker.add<UiRect>().stretch();
    // The image is invisible but still a pointer target by default, which is what lets the blocker
    // receive clicks.
    blocker.add<Image>().color = Color::clear();
    // The callbacks capture a Ref and test it before use, as they belong to objects outside the
    // dropdown.
    Ref<Dropdown> self(this);
    blocker.add<PointerHandlers>().onClick.add([self](const PointerEvent&) {
        if (self) self->hide();
    });
    list_ = &blocker;

    float scale = canvas->scaleFactor();
    // The screen rectangle is in pixels while the layout uses reference units, hence the divisions
    // by scale below.
    Rect own = rect->screenRect();
    int count = static_cast<int>(options_.size());
    // Each row brings one gap and one more closes the list: three options need 3 * 38 + 2 = 116
    // units. If that much room is free under the dropdown the list hangs from its lower edge,
    // otherwise it rises from its upper edge.
    float listHeight = count * (kOptionHeight + kRowGap) + kRowGap;
    bool below = own.y / scale >= listHeight;
    Image& panel = UiFactory::panel(blocker, "List", kListColor, {own.width / scale, listHeight}, 6);
    UiRect& panelRect = *panel.object().get<UiRect>();
    panelRect.anchorMin = panelRect.anchorMax = {0, 0};
    panelRect.pivot = below ? Vec2{0, 1} : Vec2{0, 0};
    panelRect.position = {own.x / scale, (below ? own.y : own.yMax()) / scale};

    for (int i = 0; i < count; ++i) {
        Button& row = UiFactory::button(panel.object(), "Option " + std::to_string(i), options_[static_cast<size_t>(i)],
                                        {-2 * kRowGap, kOptionHeight});
        UiRect& r = *row.object().get<UiRect>();
        r.anchorMin = {0, 1};
        r.anchorMax = {1, 1};
        r.pivot = {0.5f, 1};
        // Offsets run down from the panel's top edge: row 0 sits at -2 and row 1 at -40.
        r.position = {0, -kRowGap - i * (kOptionHeight + kRowGap)};
        if (auto* img = row.object().get<Image>()) img->color = i == value_ ? kChosenRowColor : kRowColor;
        row.onClick.add([self, i] {
            if (!self) return;
            // Picking the option already chosen closes the list without notifying, since apply
            // sees no change.
            self->setValue(i);
            self->hide();
        });
    }
}

void Dropdown::hide() {
    // Draw and hit tests skip objects pending destruction, so it is gone from this frame on.
    if (SceneObject* list = list_.get()) list->world().destroy(*list);
    // Cleared at once so that isOpen is false right away and show can build a new list.
    list_ = nullptr;
}

void Dropdown::onStart() { refreshCaption(); }

void Dropdown::onPointerClick(const PointerEvent&) {
    if (!isInteractable()) return;
    if (isOpen())
        hide();
    else
        show();
}

void Dropdown::onDisable() {
    Selectable::onDisable();
    // The list hangs under the canvas, not under this object, so it has to be closed explicitly
    // when the dropdown is disabled.
    hide();
}

void Dropdown::onDestroy() { hide(); }

} // namespace vel
