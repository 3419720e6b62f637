// The page's files over plain HTTP on the WebSocket door's port (velmora-server --web-root
// DIR): one process is all a LAN party needs. Only regular files under DIR are served, named by
// the request's path; anything else, a way out of DIR included (.., a link pointing outside,
// an encoded NUL or slash trick), is a 404 with nothing of the file system in it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace vel {

struct WebFile {
    int status = 404;          // 200, 400, 404, 405 or 413
    std::string contentType;   // of the body
    std::string body;          // the file (empty for HEAD), or a one-line reason
    uintmax_t size = 0;        // of the file, for HEAD's Content-Length
};

// Largest file served, bytes: a page's data is a few megabytes.
inline constexpr uintmax_t kMaxWebFileBytes = 256u << 20;

// The file under `root` that `target` (a request target: path, maybe a query) names, or nullopt
// when it names none (outside `root`, not a regular file, a malformed path). "/" names index.html.
std::optional<std::filesystem::path> resolveWebPath(const std::filesystem::path& root, std::string_view target);

// What the server answers to `method target`.
WebFile serveWebFile(const std::filesystem::path& root, std::string_view method, std::string_view target);

} // namespace vel
