// UTF-8 helpers for text entry: typed or pasted text is checked here before it reaches a field.
#pragma once

#include <string>
#include <string_view>

namespace vel {

class Utf8 {
public:
    // Valid, printable text: invalid byte sequences, overlong forms, control characters (below
    // U+0020, U+007F..U+009F) and the direction overrides and isolates (U+202A..U+202E,
    // U+2066..U+2069, which would turn the text after them around) are dropped.
    static std::string sanitize(std::string_view text);
    // Code points of valid UTF-8 text.
    static int length(std::string_view text);
    // The first `count` code points.
    static std::string truncate(std::string_view text, int count);
    // Removes the last code point (nothing for empty text).
    static void popBack(std::string& text);
};

} // namespace vel
