// Rich-text markup of labels: <b>, <i>, <color=...>, <size=n> and their closing tags, parsed
// into runs of plainly styled text that the renderer draws one after another. Anything that is
// not a well-formed known tag (unknown names, bad values, stray closing tags) is shown as text.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/math.h"

namespace vel {

struct TextStyle {
    Color color = Color::white();  // channels may leave 0..1; clamped when drawn
    bool bold = false;
    bool italic = false;
    float size = 24;               // reference units
    bool operator==(const TextStyle&) const = default;
};

// Text in one style. Line breaks ("\n") stay inside the text.
struct TextRun {
    std::string text;
    Color color = Color::white();  // the label's colour, or a tag's colour with the label's alpha applied
    bool bold = false;
    bool italic = false;
    float size = 24;               // reference units

    Color drawColor() const;       // channels clamped to 0..1
    bool operator==(const TextRun&) const = default;
};

class RichText {
public:
    // Deeper nesting is shown as text, so hostile input cannot grow the style stack.
    static constexpr int kMaxDepth = 32;
    static constexpr float kMinSize = 1;
    static constexpr float kMaxSize = 400;

    // Runs of `text` starting in `base`. A colour tag sets red, green and blue and multiplies
    // its alpha (clamped to 0..1) by the clamped alpha of the enclosing colour, so a label's
    // fading alpha fades coloured text too. Adjacent runs of the same style are merged.
    static std::vector<TextRun> parse(std::string_view text, const TextStyle& base = {});
    // The text without its tags (what parse shows).
    static std::string plainText(std::string_view text);
    // "#rgb", "#rrggbb", "#rrggbbaa" or a colour name ("yellow", "red", ...), case-insensitive.
    static std::optional<Color> parseColor(std::string_view value);
    // A named colour: aqua, black, blue, brown, cyan, darkblue, fuchsia, gray, green, grey,
    // lightblue, lime, magenta, maroon, navy, olive, orange, purple, red, silver, teal, white, yellow.
    static std::optional<Color> namedColor(std::string_view name);
    // Text that shows `text` literally (tags' "<" broken so that parse keeps them as text).
    static std::string escape(std::string_view text);
};

} // namespace vel
