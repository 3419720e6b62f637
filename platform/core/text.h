// Locale-independent number text, shared by stored keys and colour strings.
#pragma once

#include <charconv>
#include <optional>
#include <string>
#include <string_view>

namespace vel {

// General decimal form: at most 7 significant digits, no trailing zeros, no point for whole
// numbers, exponent form (1E-05, 1.234568E+07) when the decimal exponent is below -4 or at
// least 7; always a full stop. 2 -> "2", 0.2367391 -> "0.2367391", 0.00001 -> "1E-05".
std::string formatFloat(float v);

// Parses what formatFloat writes (and any plain decimal or exponent form); nullopt on junk.
std::optional<float> parseFloat(std::string_view text);
// std::from_chars of a double in the general format, on every platform (the browser's C++
// library lacks the floating-point forms).
std::from_chars_result fromChars(const char* first, const char* last, double& out);
std::optional<int> parseInt(std::string_view text);

std::string toLower(std::string_view s);
// Outside text made fit for a log line: every byte but printable ASCII written as \xNN (no
// control character, escape sequence or direction override gets through), at most maxBytes of
// the text, "..." when cut.
std::string printableExcerpt(std::string_view s, size_t maxBytes = 80);
std::string trim(std::string_view s);

} // namespace vel
