/*
 * Converts numbers to and from text, and trims, lower-cases and escapes strings. Both directions
 * of float conversion go through one low-level step, chosen at build time: the C library helpers
 * under Emscripten, std::to_chars and std::from_chars elsewhere. parseFloat and parseInt work on a
 * trimmed copy and give nullopt unless the number uses all of it, while fromChars hands back the
 * raw result, so its caller must check where reading stopped.
 */
#include "platform/core/text.h"

#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#ifdef __EMSCRIPTEN__
#include <cerrno>
#include <cstring>
#endif

namespace vel {

#ifdef __EMSCRIPTEN__
// The browser toolchain's C++ library has no floating-point to_chars/from_chars. Its C library
// knows only the "C" locale, so the printf/strtof forms are the same text; what strtof takes
// beyond from_chars (hexadecimal, leading white space) is refused here as there.
namespace {
// snprintf returns the length without the terminator, so n equal to the buffer size already means
// that the last character was cut off.
std::to_chars_result scientificChars(char* first, char* last, double v, int precision) {
    int n = std::snprintf(first, static_cast<size_t>(last - first), "%.*e", precision, v);
    if (n < 0 || n >= last - first) return {last, std::errc::value_too_large};
    return {first + n, std::errc{}};
}
template <class T>
std::from_chars_result floatChars(const char* first, const char* last, T& out) {
    // The copy supplies the terminating zero that strtof needs; the end offset found in it is
    // mapped back onto `first`.
    std::string s(first, last);
    if (s.empty() || std::isspace(static_cast<unsigned char>(s[0])) || s.find_first_of("xX") != std::string::npos)
        return {first, std::errc::invalid_argument};
    // strtof and strtod leave errno alone on success, so an old ERANGE would otherwise look like a
    // new one.
    errno = 0;
    char* end = nullptr;
    T v = sizeof(T) == sizeof(float) ? std::strtof(s.c_str(), &end) : std::strtod(s.c_str(), &end);
    if (end == s.c_str()) return {first, std::errc::invalid_argument};
    // ERANGE is also set on underflow; only an infinite result is refused, and `out` then stays
    // unchanged.
    if (errno == ERANGE && std::isinf(v)) return {first + (end - s.c_str()), std::errc::result_out_of_range};
    out = v;
    return {first + (end - s.c_str()), std::errc{}};
}
} // namespace
#endif

// Seven digits do not always bring back the same float: 16777216 becomes "1.677722E+07", which
// parses as 16777220.
std::string formatFloat(float v) {
    if (std::isnan(v)) return "NaN";
    if (std::isinf(v)) return v > 0 ? "Infinity" : "-Infinity";
    if (v == 0.0f) return std::signbit(v) ? "-0" : "0";

    // Round to 7 significant digits in scientific form, then lay the digits out.
    char buf[32];
#ifdef __EMSCRIPTEN__
    auto res = scientificChars(buf, buf + sizeof buf, static_cast<double>(v), 6);
#else
    auto res = std::to_chars(buf, buf + sizeof buf, static_cast<double>(v), std::chars_format::scientific, 6);
#endif
    std::string sci(buf, res.ptr);  // e.g. "-2.367391e-01"
    bool neg = sci[0] == '-';
    size_t start = neg ? 1 : 0;
    size_t ePos = sci.find('e');
    int exp = std::atoi(sci.c_str() + ePos + 1);
    std::string digits;
    for (size_t i = start; i < ePos; ++i)
        if (sci[i] != '.') digits.push_back(sci[i]);
    while (digits.size() > 1 && digits.back() == '0') digits.pop_back();

    std::string out = neg ? "-" : "";
    // Plain notation covers exponents -4 to 6: 0.00012 has digits "12" and exponent -4, so three
    // zeros follow "0.". With exponent 3, 1500 has digits "15" and gets two zeros appended.
    if (exp < -4 || exp >= 7) {
        out += digits[0];
        if (digits.size() > 1) {
            out += '.';
            out.append(digits, 1, std::string::npos);
        }
        char e[16];
        std::snprintf(e, sizeof e, "E%c%02d", exp < 0 ? '-' : '+', std::abs(exp));
        out += e;
    } else if (exp < 0) {
        out += "0.";
        out.append(static_cast<size_t>(-exp - 1), '0');
        out += digits;
    } else {
        size_t intDigits = static_cast<size_t>(exp) + 1;
        if (digits.size() <= intDigits) {
            out += digits;
            out.append(intDigits - digits.size(), '0');
        } else {
            out.append(digits, 0, intDigits);
            out += '.';
            out.append(digits, intDigits, std::string::npos);
        }
    }
    return out;
}

std::from_chars_result fromChars(const char* first, const char* last, double& out) {
#ifdef __EMSCRIPTEN__
    return floatChars(first, last, out);
#else
    return std::from_chars(first, last, out, std::chars_format::general);
#endif
}

std::optional<float> parseFloat(std::string_view text) {
    std::string t = trim(text);
    if (t.empty()) return std::nullopt;
    if (t == "NaN") return NAN;
    if (t == "Infinity") return INFINITY;
    if (t == "-Infinity") return -INFINITY;
    const char* b = t.data();
    const char* e = b + t.size();
    // from_chars accepts a minus sign but no plus, so the plus is skipped here.
    if (*b == '+') ++b;
    float v = 0;
#ifdef __EMSCRIPTEN__
    auto res = floatChars(b, e, v);
#else
    auto res = std::from_chars(b, e, v, std::chars_format::general);
#endif
    if (res.ec != std::errc{} || res.ptr != e) return std::nullopt;
    return v;
}

// Text such as "12.0" or a value outside int gives nullopt.
std::optional<int> parseInt(std::string_view text) {
    std::string t = trim(text);
    const char* b = t.data();
    const char* e = b + t.size();
    if (b != e && *b == '+') ++b;
    int v = 0;
    auto res = std::from_chars(b, e, v);
    if (t.empty() || res.ec != std::errc{} || res.ptr != e) return std::nullopt;
    return v;
}

std::string toLower(std::string_view s) {
    std::string out(s);
    // The cast matters because tolower is undefined for negative char values other than EOF.
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

std::string trim(std::string_view s) {
    size_t b = 0, e = s.size();
    while (b < e && std::isspace(static_cast<unsigned char>(s[b]))) ++b;
    while (e > b && std::isspace(static_cast<unsigned char>(s[e - 1]))) --e;
    return std::string(s.substr(b, e - b));
}

// `maxBytes` counts input bytes, and each may grow to four characters: a newline becomes "\x0a".
// The backslash is escaped too, so a literal "\x0a" in the input stays distinguishable.
std::string printableExcerpt(std::string_view s, size_t maxBytes) {
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out;
    for (size_t i = 0; i < s.size() && i < maxBytes; ++i) {
        auto c = static_cast<unsigned char>(s[i]);
        if (c >= 0x20 && c < 0x7f && c != '\\') {
            out += static_cast<char>(c);
        } else {
            out += "\\x";
            out += kHex[c >> 4];
            out += kHex[c & 15];
        }
    }
    if (s.size() > maxBytes) out += "...";
    return out;
}

} // namespace vel
