/*
 * Serves the panel over non-blocking sockets from a single poll loop. A connection moves from
 * reading through writing and draining to done, and each of the first three stages has its own
 * deadline. Run hands ready sockets to the handler for their stage; a complete request goes
 * through Serve, whose response Queue stores and starts to send. Handlers only mark a connection
 * done, and Run closes and erases it at the end of the pass. Listen must succeed before Run, and
 * ReleaseHeld belongs after Run has returned.
 */
#include "server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "page.h"

namespace {
constexpr size_t kMaxConns = 32;
constexpr auto kRequestTime = std::chrono::seconds(5);
constexpr auto kWriteTime = std::chrono::seconds(5);
constexpr auto kDrainTime = std::chrono::seconds(1);
// Also bounds how long a stop can go unnoticed when the signal lands between the test of *stop and
// the poll.
constexpr int kIdlePollMs = 1000;

// One line of the panel's log on standard error.
__attribute__((format(printf, 1, 2))) void Log(const char* fmt, ...) {
    va_list args;
    va_start(args, fmt);
    std::vfprintf(stderr, fmt, args);
    va_end(args);
}
}  // namespace

PanelServer::~PanelServer() {
    for (auto& c : conns_) close(c.fd);
    if (listener_ >= 0) close(listener_);
}

bool PanelServer::Listen(int port, std::string* error) {
    listener_ = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (listener_ < 0) {
        *error = std::string("socket: ") + std::strerror(errno);
        return false;
    }
    const int on = 1;
    // The server ends its sending side first, so finished connections can linger in TIME_WAIT
    // here; without this option they could make bind fail after a restart.
    setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(uint16_t(port));
    socklen_t len = sizeof addr;
    if (bind(listener_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || listen(listener_, 16) != 0 ||
        getsockname(listener_, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
        *error = "127.0.0.1:" + std::to_string(port) + ": " + std::strerror(errno);
        return false;
    }
    // Read back from the socket, because port 0 lets the kernel choose; routing and the printed
    // address need the real number.
    port_ = ntohs(addr.sin_port);
    return true;
}

void PanelServer::Run(const volatile sig_atomic_t* stop) {
    std::vector<pollfd> fds;
    while (!*stop) {
        fds.clear();
        // With all 32 places taken the listener asks for no events; otherwise a waiting client
        // would wake poll at once, again and again.
        fds.push_back({listener_, short(conns_.size() < kMaxConns ? POLLIN : 0), 0});
        for (const auto& c : conns_) fds.push_back({c.fd, short(c.stage == Stage::kWriting ? POLLOUT : POLLIN), 0});
        if (poll(fds.data(), fds.size(), PollTimeout(Clock::now())) < 0 && errno != EINTR) {
            Log("vpanel: poll: %s\n", std::strerror(errno));
            return;
        }
        // Connections accepted below are polled from the next pass on.
        const size_t polled = conns_.size();
        if (fds[0].revents & POLLIN) Accept();
        // Taken before the handlers run, so a deadline they set lies after it and Expire cannot
        // end a stage that has just begun.
        const auto now = Clock::now();
        for (size_t i = 0; i < polled; ++i) {
            Conn& c = conns_[i];
            if (fds[i + 1].revents) {
                if (c.stage == Stage::kReading)
                    Read(c);
                else if (c.stage == Stage::kWriting)
                    Write(c);
                else if (c.stage == Stage::kDraining)
                    Drain(c);
            }
            Expire(c, now);
        }
        std::erase_if(conns_, [](const Conn& c) {
            if (c.stage == Stage::kDone) close(c.fd);
            return c.stage == Stage::kDone;
        });
        // Runs on every pass, after the requests, so a change pushed in this pass need not wait
        // for another wake-up.
        buttonWait_ = buttons_.Apply(Clock::now());
    }
}

// The shortest of the idle limit, the button wait and the connection deadlines. Rounding up
// matters: 0.4 ms left becomes 1 ms, where rounding down to 0 would spin until the time came. A
// deadline already past gives 0, since a negative timeout would make poll wait forever. A negative
// buttonWait_ sets no limit.
int PanelServer::PollTimeout(Clock::time_point now) const {
    auto wait = std::chrono::milliseconds(kIdlePollMs);
    if (buttonWait_ >= Clock::duration::zero())
        wait = std::min(wait, std::chrono::ceil<std::chrono::milliseconds>(buttonWait_));
    for (const auto& c : conns_) wait = std::min(wait, std::chrono::ceil<std::chrono::milliseconds>(c.deadline - now));
    return int(std::max<long long>(0, wait.count()));
}

void PanelServer::Accept() {
    while (conns_.size() < kMaxConns) {
        const int fd = accept4(listener_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0) return;
        Conn c;
        c.fd = fd;
        c.deadline = Clock::now() + kRequestTime;
        conns_.push_back(std::move(c));
    }
}

// Takes one chunk per pass and parses everything gathered so far from the start again. A peer that
// closes before its request is complete gets no response.
void PanelServer::Read(Conn& c) {
    char buf[4096];
    const size_t room = kMaxRequestHead + kMaxRequestBody - c.in.size();
    const ssize_t n = recv(c.fd, buf, std::min(room, sizeof buf), 0);
    if (n < 0 && (errno == EAGAIN || errno == EINTR)) return;
    if (n <= 0) {
        c.stage = Stage::kDone;
        return;
    }
    c.in.append(buf, size_t(n));
    HttpRequest req;
    size_t used = 0;
    int status = 0;
    switch (ParseRequest(c.in, &req, &used, &status)) {
    case Parse::kNeedMore:
        return;
    case Parse::kDone:
        Queue(c, Serve(req));
        return;
    case Parse::kBad:
        Log("vpanel: refused a malformed request: %d\n", status);
        Queue(c, TextResponse(status, "malformed request"));
        return;
    }
}

void PanelServer::Queue(Conn& c, std::string response) {
    c.out = std::move(response);
    c.sent = 0;
    c.stage = Stage::kWriting;
    c.deadline = Clock::now() + kWriteTime;
    // Tries at once without waiting for POLLOUT; what the socket does not take is sent on later
    // passes, from c.sent on.
    Write(c);
}

void PanelServer::Write(Conn& c) {
    while (c.sent < c.out.size()) {
        const ssize_t n = send(c.fd, c.out.data() + c.sent, c.out.size() - c.sent, MSG_NOSIGNAL);
        if (n < 0 && (errno == EAGAIN || errno == EINTR)) return;
        if (n <= 0) {
            c.stage = Stage::kDone;
            return;
        }
        c.sent += size_t(n);
    }
    // Closing with unread input would reset the connection and could lose
    // the response: end the sending side and let the peer close first.
    shutdown(c.fd, SHUT_WR);
    c.stage = Stage::kDraining;
    c.deadline = Clock::now() + kDrainTime;
}

// Throws away what still arrives. The deadline is not extended, so a peer that keeps sending is
// cut off about a second after the response went out.
void PanelServer::Drain(Conn& c) {
    char buf[4096];
    const ssize_t n = recv(c.fd, buf, sizeof buf, 0);
    if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) c.stage = Stage::kDone;
}

void PanelServer::Expire(Conn& c, Clock::time_point now) {
    if (c.stage == Stage::kDone || now < c.deadline) return;
    // Only a slow request earns an answer, and Queue gives that answer a fresh write deadline.
    if (c.stage == Stage::kReading)
        Queue(c, TextResponse(408, "request not complete in time"));
    else
        c.stage = Stage::kDone;
}

std::string PanelServer::Serve(const HttpRequest& req) {
    const Route route = RouteRequest(req, port_);
    switch (route.action) {
    case Action::kPage: {
        const std::string_view page = PanelPage();
        return ResponseHead(200, "text/html; charset=utf-8", page.size()) + std::string(page);
    }
    case Action::kScreen: {
        std::string error;
        const std::vector<uint8_t>* png = screen_->Get(&error);
        if (!png) return TextResponse(503, "no screen: " + error);
        std::string out = ResponseHead(200, "image/png", png->size());
        // Copied because the PNG belongs to screen_ and may be replaced by the next request while
        // this response is still being sent.
        out.append(png->begin(), png->end());
        return out;
    }
    case Action::kPress:
    case Action::kRelease:
        return PressOrRelease(route);
    case Action::kRefuse:
        break;
    }
    Log("vpanel: refused %s %s: %d %s\n", req.method.c_str(), req.path.c_str(), route.status, route.why.c_str());
    const std::string allow = route.allow.empty() ? std::string() : "Allow: " + route.allow + "\r\n";
    return TextResponse(route.status, route.why, allow);
}

// Taken in turn: the response says the change is queued, not yet made.
std::string PanelServer::PressOrRelease(const Route& route) {
    if (!buttons_.Push(route.button, route.action == Action::kPress, Clock::now()))
        return TextResponse(500, "button not changed");
    return ResponseHead(204, "", 0);
}

void PanelServer::ReleaseHeld() {
    const unsigned released = buttons_.ReleaseAll();
    // Bit n-1 stands for button n: a mask of 5 logs buttons 1 and 3.
    for (int n = 1; n <= kGpioButtons; ++n)
        if (released & (1u << (n - 1))) Log("vpanel: release %d (panel stopping)\n", n);
}
