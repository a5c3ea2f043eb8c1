/*
 * Checks how plain HTTP requests are told apart from WebSocket upgrades and answered with the
 * built-in page. Request text goes through UpgradeFeed into an HttpRequest, MakePageAnswer turns
 * that into a head and a body, and SendPageAnswer writes both to a socket over as many calls as it
 * takes. The expected bodies are read from web/remote in the source tree, so that tree must be
 * there when the tests run.
 */
#include "remote/ws_page.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>

#include "remote/ws_page_files.h"
#include "remote/ws_upgrade.h"
#include "support/process.h"
#include "support/sim_root.h"

namespace {
// The text goes in with a single feed, so it must hold its closing empty line. A request that does
// not parse fails the calling test but does not stop it, since EXPECT_EQ is not fatal.
HttpRequest Parse(const std::string& text) {
    UpgradeState s;
    UpgradeFeed(s, reinterpret_cast<const uint8_t*>(text.data()), text.size());
    EXPECT_EQ(s.status, RequestStatus::Complete) << text;
    return s.req;
}

std::string Body(const PageAnswer& a) { return std::string(reinterpret_cast<const char*>(a.body), a.bodySize); }
}  // namespace

// Only a query is cut off before the match: "/app.js?v=2" finds /app.js. Percent escapes, "..",
// doubled slashes and other letter case are not normalised, so such targets find nothing.
TEST(WsPage, OnlyThePagesOwnFilesAreFound) {
    const struct {
        const char* target;
        const char* file;  // nullptr: not found
    } cases[] = {
        {"/", "/index.html"},
        {"/index.html", "/index.html"},
        {"/app.js", "/app.js"},
        {"/app.css", "/app.css"},
        {"/app.js?v=2", "/app.js"},
        {"/?x", "/index.html"},
        {"", nullptr},
        {"*", nullptr},
        {"//", nullptr},
        {"//index.html", nullptr},
        {"/index.html/", nullptr},
        {"/INDEX.HTML", nullptr},
        {"/app.js%00", nullptr},
        {"/app.js/../app.css", nullptr},
        {"/../app.js", nullptr},
        {"/%2e%2e/%2e%2e/etc/passwd", nullptr},
        {"/web/remote/app.js", nullptr},
        {"/opt/set/setup.txt", nullptr},
        {"index.html", nullptr},
        {"http://127.0.0.1/index.html", nullptr},
        {"/favicon.ico", nullptr},
    };
    for (const auto& c : cases) {
        const PageFile* f = FindPageFile(c.target);
        if (!c.file) {
            EXPECT_EQ(f, nullptr) << c.target;
            continue;
        }
        // Fatal, because the next line dereferences f.
        ASSERT_NE(f, nullptr) << c.target;
        EXPECT_STREQ(f->path, c.file) << c.target;
    }
}

// What the program carries is the page in the source tree, byte for byte.
TEST(WsPage, TheBuiltInFilesAreThePagesFiles) {
    // The loop compares only what is in the list, so a file missing from the program would go
    // unseen without this count.
    ASSERT_EQ(PageFiles().size(), 3u);
    for (const PageFile& f : PageFiles()) {
        const std::string source = ReadFile(SourceDir() + "/web/remote" + f.path);
        // An empty source would equal an empty built-in file, so that is ruled out before the
        // comparison.
        ASSERT_FALSE(source.empty()) << f.path;
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(f.data), f.size), source) << f.path;
    }
    EXPECT_STREQ(FindPageFile("/index.html")->type, "text/html; charset=utf-8");
    EXPECT_STREQ(FindPageFile("/app.js")->type, "text/javascript; charset=utf-8");
    EXPECT_STREQ(FindPageFile("/app.css")->type, "text/css; charset=utf-8");
}

// Either half of an upgrade is enough to make a GET no page request: the Upgrade header without a
// key, or a key without the header.
TEST(WsPage, APageRequestAsksForNoUpgrade) {
    const std::string upgrade =
        "GET / HTTP/1.1\r\nHost: h\r\nUpgrade: websocket\r\nConnection: keep-alive, Upgrade\r\n"
        "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Protocol: chat\r\nSec-WebSocket-Version: 13\r\n\r\n";
    const struct {
        const char* name;
        std::string request;
        bool page;
    } cases[] = {
        {"a browser's GET", "GET /app.js HTTP/1.1\r\nHost: h\r\nAccept: */*\r\nConnection: keep-alive\r\n\r\n", true},
        {"HTTP/1.0 without a host", "GET / HTTP/1.0\r\n\r\n", true},
        {"the maker's client", upgrade, false},
        {"an upgrade without a key", "GET / HTTP/1.1\r\nHost: h\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n\r\n",
         false},
        {"a key without an upgrade", "GET / HTTP/1.1\r\nHost: h\r\nSec-WebSocket-Key: abc\r\n\r\n", false},
        {"HEAD", "HEAD / HTTP/1.1\r\nHost: h\r\n\r\n", false},
        {"POST", "POST / HTTP/1.1\r\nHost: h\r\nContent-Length: 0\r\n\r\n", false},
    };
    for (const auto& c : cases) {
        // Any method but GET is refused while the request line is read.
        UpgradeState s;
        UpgradeFeed(s, reinterpret_cast<const uint8_t*>(c.request.data()), c.request.size());
        EXPECT_EQ(s.status == RequestStatus::Complete && IsPageRequest(s.req), c.page) << c.name;
    }
}

TEST(WsPage, AnswersCarryTypeLengthAndNoCaching) {
    const PageAnswer ok = MakePageAnswer(Parse("GET /app.css HTTP/1.1\r\nHost: h\r\n\r\n"));
    EXPECT_EQ(ok.status, 200);
    // rfind from position 0 can match only at the start, so this is a starts-with test.
    EXPECT_EQ(ok.head.rfind("HTTP/1.1 200 OK\r\n", 0), 0u) << ok.head;
    EXPECT_EQ(Body(ok), ReadFile(SourceDir() + "/web/remote/app.css"));
    const PageAnswer missing = MakePageAnswer(Parse("GET /../setup.txt HTTP/1.1\r\nHost: h\r\n\r\n"));
    EXPECT_EQ(missing.status, 404);
    EXPECT_EQ(missing.head.rfind("HTTP/1.1 404 Not Found\r\n", 0), 0u) << missing.head;
    for (const PageAnswer* a : {&ok, &missing}) {
        const std::string& h = a->head;
        // The line break in front ties the match to the start of a header line; the one behind
        // stops a length of 12 from matching 123.
        EXPECT_NE(h.find("\r\nContent-Length: " + std::to_string(a->bodySize) + "\r\n"), std::string::npos) << h;
        EXPECT_NE(h.find("\r\nContent-Type: text/"), std::string::npos) << h;
        EXPECT_NE(h.find("\r\nCache-Control: no-cache\r\n"), std::string::npos) << h;
        EXPECT_NE(h.find("\r\nConnection: close\r\n"), std::string::npos) << h;
        // The first empty line must also be the last four bytes, so the head ends there and holds
        // nothing of the body.
        EXPECT_EQ(h.find("\r\n\r\n"), h.size() - 4) << h;
    }
}

// A peer that reads slowly gets the answer in pieces, whole and in order;
// one that has gone makes the answer fail instead of waiting.
TEST(WsPage, TheAnswerGoesOutAsTheSocketTakesIt) {
    int sv[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
    const int small = 4096;
    setsockopt(sv[0], SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
    setsockopt(sv[1], SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    PageAnswer a = MakePageAnswer(Parse("GET /app.js HTTP/1.1\r\nHost: h\r\n\r\n"));
    // The kernel may grant larger buffers than asked for; a body over 4 * 4096 = 16384 bytes is
    // meant to outgrow them still.
    ASSERT_GT(a.bodySize, size_t(4 * small));
    std::string got;
    int rounds = 0;
    // Each round sends what the socket takes but reads at most 1000 bytes, so the buffers fill up
    // and the sender has to resume. The same answer is passed each time, and MSG_DONTWAIT keeps a
    // round that finds nothing from blocking.
    for (PageSend st = PageSend::More; st == PageSend::More; ++rounds) {
        st = SendPageAnswer(sv[0], a);
        ASSERT_NE(st, PageSend::Failed);
        char buf[1000];
        const ssize_t k = recv(sv[1], buf, sizeof buf, MSG_DONTWAIT);
        if (k > 0) got.append(buf, size_t(k));
    }
    EXPECT_GT(rounds, 2);
    char buf[65536];
    // What was sent last is still in the socket. Since sv[0] is open, an empty socket gives -1
    // instead of blocking, which ends the loop.
    for (ssize_t k; (k = recv(sv[1], buf, sizeof buf, MSG_DONTWAIT)) > 0;) got.append(buf, size_t(k));
    EXPECT_EQ(got, a.head + Body(a));

    PageAnswer b = MakePageAnswer(Parse("GET /app.js HTTP/1.1\r\nHost: h\r\n\r\n"));
    close(sv[1]);
    // Writing to a closed peer can raise SIGPIPE, which by default would end the test program; the
    // call has to return Failed instead.
    EXPECT_EQ(SendPageAnswer(sv[0], b), PageSend::Failed);
    close(sv[0]);
}
