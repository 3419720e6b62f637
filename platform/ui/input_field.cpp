/*
 * Edits one line of UTF-8 text; the setters and typing both go through apply, which cleans and
 * cuts the text, updates the labels and only then notifies. Focus is recorded both here and in
 * UiSystem, so focus, endEdit and onDisable keep the two in step. When Return ends typing,
 * listeners run in the order onValueChanged (if the text changed), onEndEdit, onSubmit.
 */
#include "platform/ui/input_field.h"

#include <cmath>

#include "platform/core/world.h"
#include "platform/ui/label.h"
#include "platform/ui/ui_system.h"
#include "platform/ui/utf8.h"

namespace vel {

namespace {
constexpr double kCaretBlinkPeriod = 1.06;  // seconds: on for half, off for half
} // namespace

int InputField::length() const { return Utf8::length(text_); }

void InputField::apply(std::string text, bool notify) {
    int limit = characterLimit > 0 ? std::min(characterLimit, kMaxCharacters) : kMaxCharacters;
    text = Utf8::truncate(Utf8::sanitize(text), limit);
    bool changed = text != text_;
    text_ = std::move(text);
    refreshLabels();
    if (changed && notify) onValueChanged.invoke(text_);
}

void InputField::setText(std::string_view text) { apply(std::string(text), true); }
void InputField::setTextWithoutNotify(std::string_view text) { apply(std::string(text), false); }

void InputField::focus() {
    if (!isInteractable() || focused_) return;
    world().system<UiSystem>().setFocus(this);
    focused_ = true;
    focusTime_ = world().time().unscaledTime;
    refreshLabels();
}

void InputField::endEdit() {
    if (!focused_) return;
    // Cleared before anything else is called, so a nested endEdit returns at once.
    focused_ = false;
    if (UiSystem* ui = world().findSystem<UiSystem>(); ui && ui->focusedField() == this) ui->setFocus(nullptr);
    refreshLabels();
    onEndEdit.invoke(text_);
}

void InputField::handleTyping(const std::string& typed) {
    if (!focused_) return;
    std::string next = text_;
    bool ended = false;
    std::string printable;
    for (char c : typed) {
        if (c == '\b') {
            // Cleaned before the deletion, so Backspace removes a character that would have been
            // kept: "ab\b" typed after "x" leaves "xa".
            next += Utf8::sanitize(printable);
            printable.clear();
            Utf8::popBack(next);
        } else if (c == '\n' || c == '\r') {
            ended = true;
            break;
        } else {
            printable += c;
        }
    }
    next += printable;
    // One call for the whole batch, so the limit applies to the end result and onValueChanged is
    // invoked at most once here.
    if (next != text_) apply(std::move(next), true);
    if (!ended) return;
    endEdit();
    onSubmit.invoke(text_);
}

float InputField::scrollFor(float textWidth, float boxWidth, float caretRoom) {
    // Text 90 wide with 4 for the caret in a box of 80 moves left by 14.
    const float over = textWidth + caretRoom - boxWidth;
    return over > 0 ? over : 0.0f;
}

bool InputField::caretVisible() const {
    if (!focused_) return false;
    double t = world().time().unscaledTime - focusTime_;
    // The phase counts from the moment of focus, so the caret starts out visible for 0.53 s.
    return std::fmod(t, kCaretBlinkPeriod) < kCaretBlinkPeriod * 0.5;
}

void InputField::onStart() {
    apply(text_, false);
}

void InputField::onPointerClick(const PointerEvent&) { focus(); }

void InputField::onDisable() {
    Selectable::onDisable();
    if (!destroyed()) {
        endEdit();
        return;
    }
    // Going away (scene unload, shutdown): drop the focus without calling game code back.
    focused_ = false;
    if (UiSystem* ui = world().findSystem<UiSystem>(); ui && ui->focusedField() == this) ui->setFocus(nullptr);
}

void InputField::onLateFrame() { refreshLabels(); }

void InputField::refreshLabels() {
    if (Label* label = textLabel.get()) {
        label->richText = false;
        // The caret is the renderer's (after the last character): the label holds the text only.
        label->text = text_;
    }
    if (Label* hint = placeholder.get()) {
        // Focus hides the hint even while the text is still empty.
        bool show = text_.empty() && !focused_;
        if (hint->object().activeSelf() != show) hint->object().setActive(show);
    }
}

} // namespace vel
