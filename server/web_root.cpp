/*
 * Maps an HTTP request target to a regular file under the web root and loads it as a reply. The
 * target is cut at its query, decoded once and checked segment by segment; then links are resolved
 * and the result compared with the root. Every failure to resolve gives the same 404, so the reply
 * does not tell a forbidden name from an absent one.
 */
#include "server/web_root.h"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <system_error>

namespace vel {
namespace {

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// %XX decoded; nullopt for a broken escape or a decoded NUL.
std::optional<std::string> percentDecoded(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] != '%') {
            out.push_back(s[i]);
            continue;
        }
        // Both digits must be present: "%4" has size 2 and is refused, "%41" has size 3 and
        // passes.
        if (i + 2 >= s.size()) return std::nullopt;
        const int hi = hexValue(s[i + 1]), lo = hexValue(s[i + 2]);
        if (hi < 0 || lo < 0) return std::nullopt;
        out.push_back(static_cast<char>(hi * 16 + lo));
        i += 2;
    }
    // System calls end a path at a NUL, so the name opened could differ from the name checked.
    if (out.find('\0') != std::string::npos) return std::nullopt;
    return out;
}

// The match is exact, so ".HTML" falls through to the generic type, as does "app.js.map", whose
// extension is ".map".
std::string contentTypeOf(const std::filesystem::path& p) {
    const std::string ext = p.extension().string();
    if (ext == ".html") return "text/html; charset=utf-8";
    if (ext == ".js") return "text/javascript";
    if (ext == ".wasm") return "application/wasm";  // the browser compiles it while it streams in
    if (ext == ".css") return "text/css";
    if (ext == ".png") return "image/png";
    if (ext == ".json") return "application/json";
    return "application/octet-stream";
}

WebFile reply(int status, std::string reason) {
    WebFile f;
    f.status = status;
    f.contentType = "text/plain; charset=utf-8";
    f.body = std::move(reason) + "\n";
    return f;
}

} // namespace

std::optional<std::filesystem::path> resolveWebPath(const std::filesystem::path& root, std::string_view target) {
    // Cut before decoding, so that an escaped "%3F" stays part of the file name.
    std::string_view path = target.substr(0, target.find_first_of("?#"));
    if (path.empty() || path.front() != '/') return std::nullopt;
    std::optional<std::string> decoded = percentDecoded(path);
    if (!decoded) return std::nullopt;
    // Segment by segment: no "..", no hidden names, no backslashes (another system's separator).
    std::filesystem::path rel;
    // Starts past the leading slash. "/js//app.js" yields "js", an empty segment that is skipped,
    // and "app.js". As the text is already decoded, "%2e%2e" is met here as ".." and "%2F" as a
    // separator.
    size_t at = 1;
    while (at <= decoded->size()) {
        size_t end = decoded->find('/', at);
        if (end == std::string::npos) end = decoded->size();
        const std::string seg = decoded->substr(at, end - at);
        at = end + 1;
        if (seg.empty()) continue;
        if (seg.front() == '.' || seg.find('\\') != std::string::npos) return std::nullopt;
        rel /= seg;
    }
    // Only a path without segments gets the index page; "/js/" names a folder and fails the
    // regular file test below.
    if (rel.empty()) rel = "index.html";
    std::error_code ec;
    const std::filesystem::path base = std::filesystem::canonical(root, ec);
    if (ec) return std::nullopt;
    // Links resolved: a link inside the root that points out of it names nothing.
    const std::filesystem::path file = std::filesystem::canonical(base / rel, ec);
    if (ec) return std::nullopt;
    // Compared by path component, not by character: with root /srv/web, the file /srv/web-old/x
    // differs at the last root component, though the text begins alike.
    auto [rootEnd, fileAt] = std::mismatch(base.begin(), base.end(), file.begin(), file.end());
    if (rootEnd != base.end() || fileAt == file.end()) return std::nullopt;
    if (!std::filesystem::is_regular_file(file, ec)) return std::nullopt;
    return file;
}

WebFile serveWebFile(const std::filesystem::path& root, std::string_view method, std::string_view target) {
    const bool head = method == "HEAD";
    if (method != "GET" && !head) return reply(405, "only GET and HEAD are served here");
    std::optional<std::filesystem::path> file = resolveWebPath(root, target);
    if (!file) return reply(404, "not found");
    std::error_code ec;
    const uintmax_t size = std::filesystem::file_size(*file, ec);
    if (ec) return reply(404, "not found");
    // Tested before reading, so an oversized file is not loaded into memory.
    if (size > kMaxWebFileBytes) return reply(413, "too large to serve");
    WebFile f;
    f.status = 200;
    f.contentType = contentTypeOf(*file);
    f.size = size;
    // HEAD reports the size found on disk and leaves the body empty.
    if (head) return f;
    std::ifstream in(*file, std::ios::binary);
    f.body.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    if (!in && !in.eof()) return reply(404, "not found");
    // Taken again from the bytes read, since the file may have changed since it was measured.
    f.size = f.body.size();
    return f;
}

} // namespace vel
