// A text label: draws its text (rich text by default) in the object's rect, aligned and
// wrapped. The game sets text, colour and alpha at any time; the renderer draws runs() each
// frame. An alpha above 1 keeps the text fully visible while it falls (fading messages).
#pragma once

#include <string>
#include <vector>

#include "platform/ui/graphic.h"
#include "platform/ui/rich_text.h"

namespace vel {

enum class FontStyle { Normal, Bold, Italic, BoldItalic };
enum class HAlign { Left, Center, Right };
enum class VAlign { Top, Middle, Bottom };

class Label : public Graphic {
public:
    Label();

    std::string text;                    // UTF-8; may hold rich-text tags and "\n"; default empty
    float fontSize = 24;                 // reference units; default 24
    FontStyle fontStyle = FontStyle::Normal;
    HAlign hAlign = HAlign::Left;
    VAlign vAlign = VAlign::Top;
    bool wrap = true;                    // break lines at the rect's width; default true
    bool richText = true;                // parse tags; false shows them as text; default true
    bool clipToRect = false;             // cut off what leaves the rect; default false

    // The text as styled runs (parsed again only when text or style changed).
    const std::vector<TextRun>& runs() const;
    // The text without tags.
    std::string plainText() const;
    TextStyle baseStyle() const;

private:
    mutable std::vector<TextRun> runs_;
    mutable std::string parsedText_;
    mutable TextStyle parsedStyle_;
    mutable bool parsedRich_ = true;
    mutable bool parsed_ = false;
};

} // namespace vel
