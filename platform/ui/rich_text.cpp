/*
 * Parses markup in one left-to-right scan, emitting runs as it goes. parse() keeps a stack of open
 * tags and recomputes the current style from the base style after each tag it accepts; a span it
 * refuses falls back to literal text. The helpers above it read colours, sizes and tag names, and
 * report failure by an empty optional or a flag, so a bad value leaves the stack untouched. Tag
 * and colour names are lowercased before they are compared.
 */
#include "platform/ui/rich_text.h"

#include <array>
#include <cmath>

#include "platform/core/text.h"
#include "platform/ui/graphic.h"

namespace vel {

namespace {

// Longer "<...>" spans are text: no tag we know is that long.
constexpr size_t kMaxTagLength = 64;

struct NamedColor {
    std::string_view name;
    uint32_t rgba;
};

constexpr std::array<NamedColor, 23> kNamedColors{{
    {"aqua", 0x00ffffff},      {"black", 0x000000ff},  {"blue", 0x0000ffff},    {"brown", 0xa52a2aff},
    {"cyan", 0x00ffffff},      {"darkblue", 0x0000a0ff}, {"fuchsia", 0xff00ffff}, {"gray", 0x808080ff},
    {"green", 0x008000ff},     {"grey", 0x808080ff},   {"lightblue", 0xadd8e6ff}, {"lime", 0x00ff00ff},
    {"magenta", 0xff00ffff},   {"maroon", 0x800000ff}, {"navy", 0x000080ff},    {"olive", 0x808000ff},
    {"orange", 0xffa500ff},    {"purple", 0x800080ff}, {"red", 0xff0000ff},     {"silver", 0xc0c0c0ff},
    {"teal", 0x008080ff},      {"white", 0xffffffff},  {"yellow", 0xffff00ff},
}};

// Red is in the top byte and alpha in the lowest: 0xffa500ff gives 1, 165/255, 0 and 1.
Color fromRgba(uint32_t v) {
    return {static_cast<float>((v >> 24) & 0xff) / 255.0f, static_cast<float>((v >> 16) & 0xff) / 255.0f,
            static_cast<float>((v >> 8) & 0xff) / 255.0f, static_cast<float>(v & 0xff) / 255.0f};
}

int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Only a matching pair is removed; a lone or mixed quote stays in the value.
std::string_view unquote(std::string_view v) {
    if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front())
        return v.substr(1, v.size() - 2);
    return v;
}

// A percentage is taken of the current size: "150%" inside 24 gives 36. Zero, negative or
// non-finite numbers are refused, while a large one such as 500 is accepted and clamped to 400.
std::optional<float> parseSize(std::string_view v, float current) {
    bool percent = false;
    if (v.ends_with('%')) {
        percent = true;
        v.remove_suffix(1);
    } else if (v.ends_with("px")) {
        v.remove_suffix(2);
    }
    auto n = parseFloat(v);
    if (!n || !std::isfinite(*n) || *n <= 0) return std::nullopt;
    float size = percent ? current * *n / 100.0f : *n;
    return math::clamp(size, RichText::kMinSize, RichText::kMaxSize);
}

// One open tag: the style change it made.
struct OpenTag {
    enum Kind { Bold, Italic, Colour, Size } kind;
    Color color;
    float size = 0;
};

// Replays the open tags from outermost to innermost, so for bold and italic order does not matter
// and for size the innermost wins. Starting from the base each time lets a tag be removed from the
// middle of the stack.
TextStyle styleOf(const TextStyle& base, const std::vector<OpenTag>& open) {
    TextStyle s = base;
    for (const OpenTag& t : open) {
        switch (t.kind) {
            case OpenTag::Bold: s.bold = true; break;
            case OpenTag::Italic: s.italic = true; break;
            case OpenTag::Size: s.size = t.size; break;
            case OpenTag::Colour: {
                // Alphas multiply through nested colours: a base alpha of 0.5 and a tag alpha of
                // 0.5 give 0.25. Clamping first makes a label alpha of 3 count as 1, and NaN
                // counts as 0.
                float enclosing = std::isnan(s.color.a) ? 0.0f : math::clamp01(s.color.a);
                s.color = {t.color.r, t.color.g, t.color.b, math::clamp01(t.color.a) * enclosing};
                break;
            }
        }
    }
    return s;
}

bool sameStyle(const TextRun& r, const TextStyle& s) {
    return r.color == s.color && r.bold == s.bold && r.italic == s.italic && r.size == s.size;
}

// Extends the last run when the style is equal, so text emitted in pieces, such as a literal "<"
// and what follows it, still ends up as one run.
void append(std::vector<TextRun>& runs, const TextStyle& s, std::string_view text) {
    if (text.empty()) return;
    if (!runs.empty() && sameStyle(runs.back(), s)) {
        runs.back().text.append(text);
        return;
    }
    runs.push_back(TextRun{std::string(text), s.color, s.bold, s.italic, s.size});
}

// The returned kind means something only when known is true.
OpenTag::Kind kindOf(std::string_view name, bool& known) {
    known = true;
    if (name == "b") return OpenTag::Bold;
    if (name == "i") return OpenTag::Italic;
    if (name == "color") return OpenTag::Colour;
    if (name == "size") return OpenTag::Size;
    known = false;
    return OpenTag::Bold;
}

} // namespace

Color TextRun::drawColor() const { return Graphic::clampColor(color); }

std::optional<Color> RichText::namedColor(std::string_view name) {
    std::string lower = toLower(name);
    for (const NamedColor& n : kNamedColors)
        if (n.name == lower) return fromRgba(n.rgba);
    return std::nullopt;
}

std::optional<Color> RichText::parseColor(std::string_view value) {
    value = unquote(value);
    if (value.empty()) return std::nullopt;
    if (value.front() != '#') return namedColor(value);
    value.remove_prefix(1);
    if (value.size() != 3 && value.size() != 4 && value.size() != 6 && value.size() != 8) return std::nullopt;
    std::array<int, 8> digits{};
    for (size_t i = 0; i < value.size(); ++i) {
        digits[i] = hexDigit(value[i]);
        if (digits[i] < 0) return std::nullopt;
    }
    auto channel = [&](int index) -> float {
        if (value.size() <= 4) {  // short form: one digit per channel, repeated
            // A channel past the end is a missing alpha, read as opaque: "#fff" has no index 3.
            if (static_cast<size_t>(index) >= value.size()) return 1.0f;
            // Multiplying by 17 repeats the digit: a is 10, and 10 * 17 = 170 = 0xaa.
            return static_cast<float>(digits[index] * 17) / 255.0f;
        }
        if (static_cast<size_t>(index * 2) >= value.size()) return 1.0f;
        return static_cast<float>(digits[index * 2] * 16 + digits[index * 2 + 1]) / 255.0f;
    };
    return Color{channel(0), channel(1), channel(2), channel(3)};
}

std::vector<TextRun> RichText::parse(std::string_view text, const TextStyle& base) {
    std::vector<TextRun> runs;
    std::vector<OpenTag> open;
    std::vector<std::string> openNames;
    TextStyle style = base;
    size_t i = 0;
    while (i < text.size()) {
        size_t lt = text.find('<', i);
        if (lt == std::string_view::npos) {
            append(runs, style, text.substr(i));
            break;
        }
        append(runs, style, text.substr(i, lt - i));
        size_t gt = text.find('>', lt + 1);
        // A tag ends at the first '>' and holds no other '<'.
        size_t nextLt = text.find('<', lt + 1);
        // The last test rejects "<>", so body is never empty and body.front() is valid below.
        bool tagShape = gt != std::string_view::npos && (nextLt == std::string_view::npos || nextLt > gt) &&
                        gt - lt - 1 <= kMaxTagLength && gt > lt + 1;
        bool handled = false;
        if (tagShape) {
            std::string_view body = text.substr(lt + 1, gt - lt - 1);
            if (body.front() == '/') {
                std::string name = toLower(trim(body.substr(1)));
                // Searches from the innermost tag and closes the nearest of that name, even when
                // others were opened after it: in "<b><i>x</b>y" the y stays italic. With no match
                // the closing tag is shown as text.
                for (size_t k = openNames.size(); k-- > 0;) {
                    if (openNames[k] == name) {
                        // open and openNames are parallel, so both must lose the same index.
                        openNames.erase(openNames.begin() + static_cast<std::ptrdiff_t>(k));
                        open.erase(open.begin() + static_cast<std::ptrdiff_t>(k));
                        style = styleOf(base, open);
                        handled = true;
                        break;
                    }
                }
            } else if (open.size() < static_cast<size_t>(kMaxDepth)) {
                size_t eq = body.find('=');
                std::string name = toLower(trim(body.substr(0, eq)));
                std::string value = eq == std::string_view::npos ? std::string() : trim(body.substr(eq + 1));
                bool known = false;
                OpenTag::Kind kind = kindOf(name, known);
                bool needsValue = kind == OpenTag::Colour || kind == OpenTag::Size;
                // A value must be present exactly when the kind needs one: "<b=1>" and "<color>"
                // both stay text.
                if (known && needsValue == (eq != std::string_view::npos)) {
                    OpenTag tag{kind, {}, 0};
                    bool ok = true;
                    if (kind == OpenTag::Colour) {
                        auto c = parseColor(value);
                        ok = c.has_value();
                        if (ok) tag.color = *c;
                    } else if (kind == OpenTag::Size) {
                        // style.size already includes the enclosing tags, so two nested 50% sizes
                        // in 24 give 6.
                        auto s = parseSize(unquote(value), style.size);
                        ok = s.has_value();
                        if (ok) tag.size = *s;
                    }
                    if (ok) {
                        open.push_back(tag);
                        openNames.push_back(name);
                        style = styleOf(base, open);
                        handled = true;
                    }
                }
            }
        }
        if (handled) {
            i = gt + 1;
        } else {
            // Emits just the "<" and rescans from the next character, so a real tag further on is
            // still found: in "a < b <i>c" the first "<" is text and "<i>" still opens.
            append(runs, style, "<");
            i = lt + 1;
        }
    }
    return runs;
}

std::string RichText::plainText(std::string_view text) {
    std::string out;
    // The default base style is enough here, since styles decide only where runs split, not which
    // tags are accepted.
    for (const TextRun& r : parse(text)) out += r.text;
    return out;
}

std::string RichText::escape(std::string_view text) {
    // A zero-width space after '<' keeps it from opening a tag and does not show.
    static constexpr std::string_view kZeroWidthSpace = "\xE2\x80\x8B";
    std::string out;
    out.reserve(text.size());
    // With the space inserted, the body of "</b>" no longer starts with "/" and that of "<b>" no
    // longer reads "b", so neither is recognised.
    for (char c : text) {
        out += c;
        if (c == '<') out += kZeroWidthSpace;
    }
    return out;
}

} // namespace vel
