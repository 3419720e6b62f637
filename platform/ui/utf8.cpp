/*
 * Validates, filters and cuts UTF-8 text. One decoder checks each sequence, and sanitize copies
 * through only what it accepts. The other functions just tell lead bytes from continuation bytes
 * (10xxxxxx), so their results are right only for valid text.
 */
#include "platform/ui/utf8.h"

#include <cstdint>

namespace vel {

namespace {

// Length of the valid sequence at text[i], or 0.
size_t sequenceAt(std::string_view text, size_t i, uint32_t& codePoint) {
    auto byte = [&](size_t k) { return static_cast<uint8_t>(text[k]); };
    uint8_t b0 = byte(i);
    size_t n;
    uint32_t cp;
    if (b0 < 0x80) {
        codePoint = b0;
        return 1;
    } else if ((b0 & 0xE0) == 0xC0) {
        n = 2;
        cp = b0 & 0x1F;
    } else if ((b0 & 0xF0) == 0xE0) {
        n = 3;
        cp = b0 & 0x0F;
    } else if ((b0 & 0xF8) == 0xF0) {
        n = 4;
        cp = b0 & 0x07;
    } else {
        return 0;
    }
    // A sequence cut off by the end of the text is invalid; checking here keeps the loop's reads
    // in bounds.
    if (i + n > text.size()) return 0;
    for (size_t k = 1; k < n; ++k) {
        if ((byte(i + k) & 0xC0) != 0x80) return 0;
        cp = (cp << 6) | (byte(i + k) & 0x3F);
    }
    static constexpr uint32_t kMinForLength[5] = {0, 0, 0x80, 0x800, 0x10000};
    // The minimum per length catches overlong forms: C0 AF decodes to 0x2F, below the 0x80 that
    // two bytes must reach.
    if (cp < kMinForLength[n] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
    codePoint = cp;
    return n;
}

} // namespace

std::string Utf8::sanitize(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    size_t i = 0;
    while (i < text.size()) {
        uint32_t cp = 0;
        size_t n = sequenceAt(text, i, cp);
        if (n == 0) {
            // Skips one byte, not the claimed length, so a valid character right after a broken
            // lead byte survives.
            ++i;
            continue;
        }
        bool control = cp < 0x20 || (cp >= 0x7F && cp <= 0x9F);
        bool direction = (cp >= 0x202A && cp <= 0x202E) || (cp >= 0x2066 && cp <= 0x2069);
        if (!control && !direction) out.append(text.substr(i, n));
        i += n;
    }
    return out;
}

int Utf8::length(std::string_view text) {
    int count = 0;
    for (char c : text)
        if ((static_cast<uint8_t>(c) & 0xC0) != 0x80) ++count;
    return count;
}

std::string Utf8::truncate(std::string_view text, int count) {
    if (count <= 0) return {};
    int seen = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        if ((static_cast<uint8_t>(text[i]) & 0xC0) != 0x80) {
            // Cuts at the next lead byte, so the last kept character stays whole: "éa" with count
            // 1 is cut at i = 2.
            if (seen == count) return std::string(text.substr(0, i));
            ++seen;
        }
    }
    return std::string(text);
}

void Utf8::popBack(std::string& text) {
    while (!text.empty()) {
        bool lead = (static_cast<uint8_t>(text.back()) & 0xC0) != 0x80;
        text.pop_back();
        if (lead) break;
    }
}

} // namespace vel
