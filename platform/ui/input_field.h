// A one-line text entry: a click focuses it; while focused the UI system feeds it the frame's
// typed text (Input::typedText) in order: each Backspace deletes the last character and Return
// ends the edit. Its text label shows the text (or the placeholder label when it is empty).
#pragma once

#include <string>

#include "platform/core/ref.h"
#include "platform/ui/listeners.h"
#include "platform/ui/selectable.h"

namespace vel {

class Label;

class InputField : public Selectable {
public:
    // Hard cap whatever the limit: a pasted or hostile text cannot grow without end.
    static constexpr int kMaxCharacters = 4096;

    int characterLimit = 0;                 // characters (code points); 0 = up to kMaxCharacters
    Ref<Label> textLabel;                   // shows the text (tags shown as typed); optional
    Ref<Label> placeholder;                 // shown while the text is empty; optional
    Listeners<const std::string&> onValueChanged;  // after each change of the text
    Listeners<const std::string&> onEndEdit;       // when editing ends (Return, click elsewhere)
    Listeners<const std::string&> onSubmit;        // when Return ends the edit, after onEndEdit

    const std::string& text() const { return text_; }
    // Cut to the limit; invalid UTF-8 bytes and control characters are dropped.
    void setText(std::string_view text);
    void setTextWithoutNotify(std::string_view text);

    bool isFocused() const { return focused_; }
    void focus();
    // Ends editing (onEndEdit runs when it was focused).
    void endEdit();

    // Called by the UI system for the focused field, once per frame, with the frame's typed
    // text: '\b' deletes a character, '\r' or '\n' ends the edit (what follows is dropped).
    void handleTyping(const std::string& typed);
    // Whether the caret shows now (blinks while focused), for drawing.
    bool caretVisible() const;
    // Characters (code points) in the text.
    int length() const;
    // How far a one-line text `textWidth` wide moves left in a field `boxWidth` wide (same units)
    // so that its end and the caret after it (`caretRoom`) stay inside: 0 while it fits. The
    // field shows what was typed last, as a text box scrolls.
    static float scrollFor(float textWidth, float boxWidth, float caretRoom);

protected:
    void onStart() override;
    void onPointerClick(const PointerEvent&) override;
    void onDisable() override;
    void onLateFrame() override;

private:
    void apply(std::string text, bool notify);
    void refreshLabels();

    std::string text_;
    bool focused_ = false;
    double focusTime_ = 0;
};

} // namespace vel
