// velmora-server --web-root: the page's files over HTTP on the WebSocket door's port, nothing
// outside the folder, a plain 404 for whatever is not a file of it, and the door still upgrades.
#include <sys/socket.h>

#include <fstream>

#include "net_harness.h"
#include "raw_websocket.h"
#include "server/web_root.h"
#include "support/temp_dir.h"

using namespace nettest;

namespace {

// GTEST_SKIP returns from the function it stands in, so this has to be used directly in a test
// body, and first, before a folder or server is set up for a pass that will be skipped.
#define ONCE_PER_AREA()                                                                           \
    do {                                                                                          \
        if (testTransport() != vel::NetTransport::Enet) GTEST_SKIP() << "one pass is enough"; \
    } while (0)

// An ofstream does not create missing folders, so the parent is made first; that is also how
// "dist" and "dist/sub" come to exist.
void write(const std::filesystem::path& p, const std::string& text) {
    std::filesystem::create_directories(p.parent_path());
    // The stream is a temporary, so the file is flushed and closed by the end of this statement
    // and can be read at once. Binary mode keeps the bytes exactly as given.
    std::ofstream(p, std::ios::binary) << text;
}

// A page folder with a secret beside it (and a link to it inside), a hidden file and a folder.
struct PageFolder {
    veltest::TempDir tmp;
    // Built from tmp, so it must stay declared after it: members are initialised in order of
    // declaration.
    std::filesystem::path root = tmp.path() / "dist";
    PageFolder() {
        write(root / "index.html", "<!doctype html>page");
        // The length is spelt out because the text starts with a zero byte: without the 4, the
        // string would end there and the file would be empty.
        write(root / "velmora.wasm", std::string("\0asm", 4));
        write(root / "sub" / "a.js", "let a;");
        write(root / ".hidden", "hidden");
        write(tmp.path() / "secret.txt", "secret");
        std::filesystem::create_symlink(tmp.path() / "secret.txt", root / "link");
    }
};

// One request over a plain TCP connection; the whole answer (the server closes after it).
std::string httpRequest(uint16_t port, const std::string& request) {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    std::string out;
    // MSG_NOSIGNAL makes a connection closed by the server an error here instead of a SIGPIPE that
    // ends the test process. A failed connect or a short send leaves the answer empty, which then
    // fails the caller's check of the status line.
    if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
        ::send(fd, request.data(), request.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(request.size())) {
        char buf[4096];
        // Only polls that bring nothing are counted, and the count is not reset by data: 200 waits
        // of 50 ms give a server that never closes about 10 s in all, after which whatever has
        // arrived is returned.
        for (int waits = 0; waits < 200;) {
            pollfd p{fd, POLLIN, 0};
            if (::poll(&p, 1, 50) <= 0) {
                ++waits;
                continue;
            }
            ssize_t n = ::recv(fd, buf, sizeof buf, 0);
            // Zero is the server closing, the normal end of an answer; a negative result is an
            // error. Both keep what was read so far.
            if (n <= 0) break;
            out.append(buf, static_cast<size_t>(n));
        }
    }
    ::close(fd);
    return out;
}

} // namespace

TEST(WebRoot, OnlyRegularFilesUnderTheFolderAreServed) {
    ONCE_PER_AREA();
    PageFolder page;
    struct Case {
        const char* method;
        const char* target;
        int status;
        const char* type;  // of a 200
        std::string body;
    } cases[] = {
        {"GET", "/", 200, "text/html; charset=utf-8", "<!doctype html>page"},
        {"GET", "/index.html?server=ws://h:1&scene=1", 200, "text/html; charset=utf-8", "<!doctype html>page"},
        {"GET", "/velmora.wasm", 200, "application/wasm", std::string("\0asm", 4)},
        {"GET", "//sub///a.js", 200, "text/javascript", "let a;"},
        {"GET", "/sub/%61.js", 200, "text/javascript", "let a;"},
        {"HEAD", "/sub/a.js", 200, "text/javascript", ""},
        // Ways out of the folder, spelt every way a request can spell them.
        {"GET", "/../secret.txt", 404, "", ""},
        {"GET", "/sub/../../secret.txt", 404, "", ""},
        {"GET", "/%2e%2e/secret.txt", 404, "", ""},
        {"GET", "/sub/..%2f..%2fsecret.txt", 404, "", ""},
        {"GET", "/..\\secret.txt", 404, "", ""},
        {"GET", "/link", 404, "", ""},  // a link inside pointing out
        {"GET", "/index.html%00.png", 404, "", ""},
        {"GET", "/%zz", 404, "", ""},
        {"GET", "secret.txt", 404, "", ""},
        {"GET", "http://host/index.html", 404, "", ""},
        // Not files of the page.
        {"GET", "/.hidden", 404, "", ""},
        {"GET", "/sub", 404, "", ""},
        {"GET", "/nothing.js", 404, "", ""},
        {"POST", "/", 405, "", ""},
    };
    for (const Case& c : cases) {
        // Called directly, without a socket, so each target reaches the function spelt exactly as
        // in the table.
        vel::WebFile f = vel::serveWebFile(page.root, c.method, c.target);
        EXPECT_EQ(f.status, c.status) << c.method << " " << c.target;
        if (c.status == 200) {
            EXPECT_EQ(f.contentType, c.type) << c.target;
            EXPECT_EQ(f.body, c.body) << c.target;
        } else {
            // This matches the file's name as well as its content, so a 404 that echoed the target
            // "/../secret.txt" would fail too.
            EXPECT_EQ(f.body.find("secret"), std::string::npos) << c.target;
            EXPECT_EQ(f.body.find(page.root.string()), std::string::npos) << c.target;
        }
    }
    // A HEAD answer has no body but still reports the file's length: "let a;" is 6 bytes.
    EXPECT_EQ(vel::serveWebFile(page.root, "HEAD", "/sub/a.js").size, 6u);
}

TEST(WebRoot, TheDoorServesThePageAndStillUpgrades) {
    ONCE_PER_AREA();
    PageFolder page;
    vel::ServerConfig cfg = testConfig();
    cfg.webRoot = page.root.string();
    TestServer server(cfg);
    const uint16_t port = server.webSocketPort();
    std::string index = httpRequest(port, "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
    // With a start of 0, rfind can match only at the very beginning, so this is a "starts with"
    // test; any other answer gives npos and prints its first 200 characters.
    EXPECT_EQ(index.rfind("HTTP/1.1 200", 0), 0u) << index.substr(0, 200);
    EXPECT_NE(index.find("Content-Type: text/html"), std::string::npos);
    // The blank line ends the headers, so finding the page right behind it shows that the body
    // starts there.
    EXPECT_NE(index.find("\r\n\r\n<!doctype html>page"), std::string::npos);
    // The request is written by hand because browsers and many HTTP clients resolve ".." before
    // sending, and the server would not see it.
    std::string out = httpRequest(port, "GET /../secret.txt HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
    EXPECT_EQ(out.rfind("HTTP/1.1 404", 0), 0u) << out.substr(0, 200);
    EXPECT_EQ(out.find("secret\n"), std::string::npos);
    RawWebSocket raw(port);
    EXPECT_TRUE(raw.upgraded()) << raw.status;
    // The fetches were goodbyes, not silences.
    EXPECT_EQ(server.server().stats().timedOut.load(), 0u);
}

TEST(WebRoot, WithoutAFolderARequestThatIsNoUpgradeIsRefused) {
    ONCE_PER_AREA();
    TestServer server;
    std::string out = httpRequest(server.webSocketPort(), "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
    // The status is 403, as for a page whose origin is not allowed, and not the 404 a server with
    // a folder gives for a missing file.
    EXPECT_EQ(out.rfind("HTTP/1.1 403", 0), 0u) << out.substr(0, 200);
}
