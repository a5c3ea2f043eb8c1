// The remote panel page as the real controller serves it on its remote port:
// only the page's own files, from the program itself; every other request
// answered and closed; a page request waits while a client is served and
// holds the login slot no longer than the login deadline.

#include <poll.h>
#include <sys/inotify.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "remote/browser_port.h"
#include "remote/ws_conn.h"
#include "remote_fixture.h"

namespace {

// Everything the server sends until it closes, or what came within `ms`.
std::string Everything(int fd, int ms = kWaitMs) {
    std::string got;
    char buf[4096];
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < end) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, 50) <= 0) continue;
        const ssize_t k = recv(fd, buf, sizeof buf, 0);
        if (k <= 0) break;
        got.append(buf, size_t(k));
    }
    return got;
}

struct Response {
    std::string head, body;
};

Response Split(const std::string& all) {
    const size_t at = all.find("\r\n\r\n");
    if (at == std::string::npos) return {all, ""};
    return {all.substr(0, at + 4), all.substr(at + 4)};
}

class RemotePage : public RemoteServerScenario {
protected:
    Response Get(const std::string& target) {
        const int fd = Connect(port_);
        EXPECT_GE(fd, 0);
        Send(fd, "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\nAccept: */*\r\n\r\n");
        const Response r = Split(Everything(fd));
        close(fd);
        return r;
    }
};

// Opens of files whose names the watch on `dir` reports.
class OpenWatch {
public:
    explicit OpenWatch(const std::vector<std::string>& dirs) : fd_(inotify_init1(IN_NONBLOCK)) {
        for (const std::string& d : dirs) inotify_add_watch(fd_, d.c_str(), IN_OPEN | IN_ACCESS);
    }
    ~OpenWatch() { close(fd_); }
    std::vector<std::string> Opened() {
        std::vector<std::string> names;
        alignas(inotify_event) char buf[4096];
        for (ssize_t k; (k = read(fd_, buf, sizeof buf)) > 0;)
            for (char* p = buf; p < buf + k;) {
                const auto* e = reinterpret_cast<const inotify_event*>(p);
                if (e->len > 0) names.push_back(e->name);
                p += sizeof(inotify_event) + e->len;
            }
        return names;
    }

private:
    int fd_;
};

}  // namespace

TEST_F(RemotePage, OnlyThePagesFilesAreServedFromTheProgram) {
    StartServer();
    // Files of the page's names where a server that reads from disk would
    // look: the root, and the page's folder under it.
    for (const char* f : {"/index.html", "/app.js", "/app.css", "/web/remote/app.js", "/secret.txt"})
        root.Write(f, "decoy\n");
    OpenWatch watch({root.path(), root.At("/web/remote"), root.At("/opt/set")});

    const struct {
        const char* target;
        const char* file;
        const char* type;
    } pages[] = {
        {"/", "index.html", "text/html"},
        {"/index.html", "index.html", "text/html"},
        {"/app.js", "app.js", "text/javascript"},
        {"/app.css", "app.css", "text/css"},
        {"/app.js?v=7", "app.js", "text/javascript"},
    };
    for (const auto& p : pages) {
        const Response r = Get(p.target);
        const std::string source = ReadFile(SourceDir() + "/web/remote/" + p.file);
        EXPECT_EQ(r.head.rfind("HTTP/1.1 200 OK\r\n", 0), 0u) << p.target << "\n" << r.head;
        EXPECT_NE(r.head.find("Content-Type: " + std::string(p.type) + "; charset=utf-8\r\n"), std::string::npos)
            << r.head;
        EXPECT_NE(r.head.find("Content-Length: " + std::to_string(source.size()) + "\r\n"), std::string::npos)
            << r.head;
        EXPECT_NE(r.head.find("Cache-Control: no-cache\r\n"), std::string::npos) << r.head;
        EXPECT_EQ(r.body, source) << p.target;
    }

    const std::string rootPath = root.path();
    const std::vector<std::string> missing = {
        "/favicon.ico",
        "/../secret.txt",
        "/../../../../../.." + rootPath + "/secret.txt",
        rootPath + "/secret.txt",
        "/%2e%2e/%2e%2e/etc/passwd",
        "/..%2fsecret.txt",
        "/web/remote/app.js",
        "/opt/set/setup.txt",
        "//app.js",
        "/app.js/",
        "/APP.JS",
        "/app.js%00.txt",
        "/app.js/../app.css",
        "/karvel",
        "*",
    };
    for (const std::string& target : missing) {
        const Response r = Get(target);
        EXPECT_EQ(r.head.rfind("HTTP/1.1 404 Not Found\r\n", 0), 0u) << target << "\n" << r.head;
        EXPECT_EQ(r.body, "Not found\n") << target;
    }

    // Requests that are no page request at all are refused and closed.
    const std::vector<std::string> refused = {
        "GET /" + std::string(2000, 'a') + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n",
        "GET /" + std::string(400, 'a') + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n",
        "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Long: " + std::string(1100, 'b') + "\r\n\r\n",
        "HEAD / HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n",
        "GET / HTTP/1.1\r\nUpgrade: websocket\r\n\r\n",
    };
    for (const std::string& request : refused) {
        const int fd = Connect(port_);
        Send(fd, request);
        const std::string all = Everything(fd);
        EXPECT_EQ(all.rfind("HTTP/1.1 400 Bad Request\r\n", 0), 0u) << request.substr(0, 60) << "\n" << all;
        close(fd);
    }
    EXPECT_EQ(watch.Opened(), std::vector<std::string>{}) << "the server opened files of the root";
    EXPECT_EQ(Count("decoy"), 0u);
}

TEST_F(RemotePage, APageWaitsWhileAClientIsServedAndHoldsNoSlotPastTheDeadline) {
    StartServer();
    const std::string pass = "zibaldunetta";
    const int client = LoggedIn(pass);
    ASSERT_GE(client, 0) << Report();
    const int page = Connect(port_);
    Send(page, "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
    EXPECT_EQ(Answer(page, 500), "") << "no page while a client is served";
    close(client);
    EXPECT_EQ(Answer(page).rfind("HTTP/1.1 200 OK\r\n", 0), 0u) << Report();
    close(page);

    // A browser that asks for the script and reads nothing of it: the
    // server goes on serving others beside it, and is done with it (the
    // kernel took the answer, or the deadline came) within the deadline.
    const auto done = [&] {
        return Count("remote connection closed: page answered") + Count("no login within the deadline");
    };
    const size_t before = done();
    const int stuck = Connect(port_, 2048);
    Send(stuck, "GET /app.js HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
    const int next = LoggedIn(pass);
    EXPECT_GE(next, 0) << "a login beside the unread page" << Report();
    close(next);
    EXPECT_TRUE(WaitUntil([&] { return done() > before; }, kLoginDeadlineMs + kWaitMs)) << Report();
    close(stuck);
}

namespace {
// Whether nobody listens on `port` of the loopback address right now.
bool PortFree(int port) {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(uint16_t(port));
    const bool ok = bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    close(fd);
    return ok;
}
}  // namespace

// A remote port that browsers refuse (the default 6666 is one): the page and
// the logins are served on the first port above it that they allow too.
TEST_F(RemotePage, ARemotePortThatBrowsersRefuseIsJoinedByOneTheyAllow) {
    int refused = 0;
    for (int p : {6666, 6665, 6667, 6668, 6669, 6679, 6697, 10080})
        if (PortFree(p) && PortFree(BrowserPortFor(p))) {
            refused = p;
            break;
        }
    if (refused == 0) GTEST_SKIP() << "every refused port of the list is taken on this machine";
    const int browser = BrowserPortFor(refused);
    port_ = refused;
    Start({{"TcpPort", std::to_string(refused)}});
    ASSERT_NE(WaitForText(Err(), "Listening on port " + std::to_string(browser), kWaitMs), std::string::npos)
        << Report();
    EXPECT_NE(ReadFile(Err()).find("Listening on port " + std::to_string(refused)), std::string::npos);

    port_ = browser;
    const Response page = Get("/");
    EXPECT_EQ(page.head.rfind("HTTP/1.1 200 ", 0), 0u) << page.head;
    EXPECT_EQ(page.body, ReadFile(SourceDir() + "/web/remote/index.html"));
    for (int port : {browser, refused}) {
        SCOPED_TRACE(port);
        port_ = port;
        const int fd = LoggedIn("zibaldunetta");
        EXPECT_GE(fd, 0) << "the maker's client and the page log in on either port";
        if (fd >= 0) close(fd);
        WaitUntil([&] { return Count("TCP exiting") >= size_t(port == browser ? 1 : 2); }, kWaitMs);
    }
}
