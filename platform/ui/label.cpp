/*
 * Turns the label's text and style into styled runs on demand. runs() keeps its last result and
 * rebuilds it only when the text, base style or rich-text flag differs, and plainText() joins
 * those runs.
 */
#include "platform/ui/label.h"

namespace vel {

Label::Label() { pointerTarget = false; }

TextStyle Label::baseStyle() const {
    bool bold = fontStyle == FontStyle::Bold || fontStyle == FontStyle::BoldItalic;
    bool italic = fontStyle == FontStyle::Italic || fontStyle == FontStyle::BoldItalic;
    return TextStyle{color, bold, italic, fontSize};
}

const std::vector<TextRun>& Label::runs() const {
    TextStyle style = baseStyle();
    // The reference returned is to the cache itself, so a rebuild by a later call changes what it
    // shows.
    if (parsed_ && parsedText_ == text && parsedStyle_ == style && parsedRich_ == richText) return runs_;
    if (richText) {
        runs_ = RichText::parse(text, style);
    } else {
        runs_.clear();
        if (!text.empty()) runs_.push_back(TextRun{text, style.color, style.bold, style.italic, style.size});
    }
    parsedText_ = text;
    parsedStyle_ = style;
    parsedRich_ = richText;
    parsed_ = true;
    return runs_;
}

std::string Label::plainText() const {
    std::string out;
    for (const TextRun& r : runs()) out += r.text;
    return out;
}

} // namespace vel
