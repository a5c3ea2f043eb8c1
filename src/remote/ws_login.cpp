/*
 * Runs the server's phase without a client: one thread polls the listeners and the pending
 * connections until a password is accepted. Each connection moves through Serve, first with its
 * HTTP request, which ends in a page, a refusal or an upgrade, then with WebSocket frames until
 * the password comes. The state is in Conn: `request` is set until the request has been dealt
 * with, and `page` while an answer is being written. Helpers close a connection but leave it in
 * the pending list, and WaitForLogin removes it once no pointer to it is in use.
 */
#include "remote/ws_login.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/crypto.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <string>
#include <thread>

#include "core/log.h"
#include "core/works.h"
#include "remote/remote_pass.h"
#include "remote/ws_reader.h"
#include "remote/ws_standard.h"

namespace {
using Clock = std::chrono::steady_clock;
using Ms = std::chrono::milliseconds;

// How often a quiet server looks at Run.
constexpr int kPollMs = 200;

// Errors of one failed connection attempt or of a passing shortage: the
// server goes on accepting.
bool AcceptCanRetry(int err) {
    // Linux also reports network errors already pending on the new connection through accept, so
    // these say nothing about the listener.
    return err == EINTR || err == EAGAIN || err == ECONNABORTED || err == EPROTO || err == EMFILE || err == ENFILE ||
           err == ENOBUFS || err == ENOMEM || err == EPERM || err == ENETDOWN || err == EHOSTUNREACH ||
           err == ENETUNREACH || err == ENOPROTOOPT || err == EHOSTDOWN;
}

// Takes one waiting connection; false on an error that ends the server.
bool AcceptOne(LoginServer& s, int listener) {
    sockaddr_in peer{};
    socklen_t len = sizeof peer;
    // The socket itself stays blocking; the reads and writes in remote/ws_conn.cpp ask for no
    // waiting call by call.
    const int fd = accept4(listener, reinterpret_cast<sockaddr*>(&peer), &len, SOCK_CLOEXEC);
    if (fd < 0) {
        if (AcceptCanRetry(errno)) {
            // A shortage may last: the listener would be ready again at once.
            std::this_thread::sleep_for(Ms(10));
            return true;
        }
        LogError("Accept-ing error %d", errno);
        return false;
    }
    SetClientSocketOptions(fd);
    auto c = std::make_unique<Conn>();
    c->fd = fd;
    c->addr = peer.sin_addr.s_addr;
    // The buffer gets its full size once. Its size is also the limit ParseFrame is given, so a
    // frame that could never fit is refused instead of awaited for ever.
    c->buf.resize(WsRxLimit(s.w->ChunkSamples));
    const auto now = Clock::now();
    c->deadline = now + Ms(kLoginDeadlineMs);
    c->notBefore = s.penalty.NotBefore(c->addr, now);
    LogInfo("Connected by %s", AddressText(c->addr).c_str());
    // New connections are appended, so the front is the oldest. Conn does not close its socket
    // when destroyed, so CloseConn has to come before the erase.
    if (s.pending.size() >= size_t(kMaxLogins)) {
        CloseConn(*s.pending.front(), "a newer connection takes its place before it logged in");
        s.pending.erase(s.pending.begin());
    }
    s.pending.push_back(std::move(c));
    return true;
}

// The first text message: the password. Its bytes are wiped once compared.
bool PasswordRight(LoginServer& s, Conn& c, uint8_t* text, size_t n) {
    const bool ok = RemotePassMatches(reinterpret_cast<const char*>(text), n);
    // A plain memset could be optimised away; OPENSSL_cleanse is not.
    OPENSSL_cleanse(text, n);
    const std::string from = AddressText(c.addr);
    if (!ok) {
        if (s.penalty.Refused(c.addr, Clock::now())) LogError("remote password refused from %s", from.c_str());
        return false;
    }
    if (const int wrong = s.penalty.Accepted(c.addr))
        LogInfo("remote login from %s: %d wrong passwords before this one", from.c_str(), wrong);
    LogInfo("remote password accepted");
    return true;
}

// What became of a connection after one turn. Close means that CloseConn has already run and fd is
// -1; Wait keeps it for the next poll.
enum class Step { Wait, Close, LoggedIn };

// A page's answer, as far as the socket takes it; closed once it is out.
Step SendPage(Conn& c) {
    switch (SendPageAnswer(c.fd, *c.page)) {
    case PageSend::More:
        return Step::Wait;
    case PageSend::Done:
        CloseConn(c, c.page->status == 200 ? "page answered" : "page not found");
        break;
    case PageSend::Failed:
        CloseConn(c, "page answer not taken");
        break;
    }
    return Step::Close;
}

// The request, until it is complete.
Step TakeRequest(Conn& c) {
    const size_t used = UpgradeFeed(*c.request, c.buf.data(), c.have);
    // Bytes behind the request stay in the buffer: they may be the client's first frames.
    Consume(c, used);
    const RequestStatus st = c.request->status;
    if (st == RequestStatus::NeedMore) return Step::Wait;
    if (st == RequestStatus::Complete && IsPageRequest(c.request->req)) {
        c.page = std::make_unique<PageAnswer>(MakePageAnswer(c.request->req));
        c.request.reset();
        return SendPage(c);
    }
    char key[kWsKeyMax + 1];
    if (st == RequestStatus::Bad || !IsUpgradeRequest(c.request->req, key)) {
        SendBadRequest(c.fd);
        CloseConn(c, "not an upgrade request");
        return Step::Close;
    }
    if (!IsSameOrigin(c.request->req)) {
        SendForbidden(c.fd);
        CloseConn(c, "upgrade from another site's page");
        return Step::Close;
    }
    if (!SendUpgradeResponse(c.fd, key)) {
        CloseConn(c, "the upgrade answer was not taken");
        return Step::Close;
    }
    // Has to be read before the request is released. The empty `request` then tells Serve that
    // frames follow.
    c.shortestLengths = WantsShortestLengths(c.request->req);
    c.request.reset();
    return Step::Wait;
}

// One whole frame before the password was accepted: the password, control
// frames answered at once; anything else is ignored.
Step TakeLoginFrame(LoginServer& s, Conn& c, const WsFrame& f) {
    // Unmasking works in place and must happen exactly once per frame, before the payload is
    // looked at; TakeFrames hands over a frame only when it is whole.
    UnmaskFrame(c.buf.data(), f);
    switch (ControlOf(c.buf.data(), f)) {
    case WsControl::Ping: {
        const std::vector<uint8_t> pong = ControlFrame(kOpPong, c.buf.data() + f.payload, f.len);
        SendNow(c.fd, pong.data(), pong.size());
        return Step::Wait;
    }
    case WsControl::Pong:
        return Step::Wait;
    case WsControl::Close: {
        // Only the status code is echoed, not the reason text: a close with code 1000 is answered
        // by 88 02 03 E8.
        const std::vector<uint8_t> reply = ControlFrame(kOpClose, c.buf.data() + f.payload, std::min<size_t>(f.len, 2));
        SendNow(c.fd, reply.data(), reply.size());
        CloseConn(c, "closed by the client");
        return Step::Close;
    }
    case WsControl::Bad:
        CloseConn(c, "bad control frame");
        return Step::Close;
    case WsControl::None:
        break;
    }
    const WsCommand cmd = DecodeCommand(c.buf.data(), f);
    // Commands sent before the password are dropped here, and the connection stays open.
    if (cmd.kind != WsCmd::Text) return Step::Wait;
    if (PasswordRight(s, c, c.buf.data() + f.payload, f.len)) return Step::LoggedIn;
    CloseConn(c, nullptr);
    return Step::Close;
}

// One read can bring several frames, so the loop goes on until the buffer holds no whole one.
Step TakeFrames(LoginServer& s, Conn& c) {
    for (;;) {
        WsFrame f;
        switch (ParseFrame(c.buf.data(), c.have, c.buf.size(), &f)) {
        case FrameStatus::NeedMore:
            return Step::Wait;
        case FrameStatus::TooLong:
            CloseConn(c, "frame longer than the receive buffer");
            return Step::Close;
        case FrameStatus::Refused:
            CloseConn(c, "frame with a 64-bit length");
            return Step::Close;
        case FrameStatus::Frame:
            break;
        }
        const Step step = TakeLoginFrame(s, c, f);
        if (step == Step::Close) return step;
        // The password frame is removed too before LoggedIn is returned, so the buffer handed on
        // with the client starts at its next frame.
        Consume(c, f.total);
        if (step == Step::LoggedIn) return step;
    }
}

Step Serve(LoginServer& s, Conn& c) {
    if (c.page) return SendPage(c);
    if (ReceiveNow(c, c.request ? "0a" : "1a") < 0) {
        CloseConn(c, nullptr);
        return Step::Close;
    }
    if (c.request) {
        const Step step = TakeRequest(c);
        // After an upgrade the code goes on to the frames in the same turn. The password may have
        // arrived together with the request, and poll does not report bytes that are already in
        // the buffer.
        if (step == Step::Close || c.request || c.page) return step;
    }
    return TakeFrames(s, c);
}

void LogEndedBursts(LoginServer& s, Clock::time_point now) {
    for (const auto& [addr, n] : s.penalty.Expire(now))
        LogInfo("remote login from %s: %d wrong passwords in a row", AddressText(addr).c_str(), n);
}

// Runs before the poll list is built, so no pointer to an erased connection is left in it.
void CloseLate(LoginServer& s, Clock::time_point now) {
    for (auto& c : s.pending)
        if (now >= c->deadline) CloseConn(*c, "no login within the deadline");
    std::erase_if(s.pending, [](const std::unique_ptr<Conn>& c) { return c->fd < 0; });
}

// The remote port and the browsers' port; poll skips a listener of -1.
constexpr int kListeners = 2;

// The cast cuts off fractions, so 1 ms is added: with 0.4 ms left the result is 1 and poll waits,
// where 0 would make the loop spin. A time already past gives 0, and 3000 ms are cut to kPollMs.
int MsUntil(Clock::time_point t, Clock::time_point now) {
    return int(std::clamp<long long>(std::chrono::duration_cast<Ms>(t - now).count() + 1, 0, kPollMs));
}
}  // namespace

LoginResult WaitForLogin(LoginServer& s, std::unique_ptr<Conn>* client) {
    std::vector<pollfd> fds;
    std::vector<Conn*> polled;
    while (s.w->Run) {
        const auto now = Clock::now();
        LogEndedBursts(s, now);
        CloseLate(s, now);
        // The listeners take the first kListeners places, so polled[i] belongs to fds[i +
        // kListeners].
        fds.assign({pollfd{s.listener, POLLIN, 0}, pollfd{s.browserListener, POLLIN, 0}});
        polled.clear();
        int timeout = kPollMs;
        for (auto& c : s.pending) {
            timeout = std::min(timeout, MsUntil(c->deadline, now));
            // A connection under the password penalty is not read yet.
            if (c->notBefore > now) {
                // Left out of the poll list, because its unread bytes would wake poll again and
                // again. The shortened timeout brings the loop back when the penalty ends.
                timeout = std::min(timeout, MsUntil(c->notBefore, now));
                continue;
            }
            fds.push_back(pollfd{c->fd, short(c->page ? POLLOUT : POLLIN), 0});
            polled.push_back(c.get());
        }
        // A timeout or an interrupted poll starts a new round, which looks at Run and the
        // deadlines again.
        if (poll(fds.data(), fds.size(), timeout) <= 0) continue;
        for (size_t i = 0; i < polled.size(); ++i) {
            // Errors and hang-ups count as well as data; the read or write in Serve then finds out
            // and closes the connection.
            if (fds[i + kListeners].revents == 0) continue;
            Conn& c = *polled[i];
            if (Serve(s, c) != Step::LoggedIn) continue;
            // The winner leaves the list before the others are closed, so its socket stays open
            // and the caller owns it.
            auto it = std::find_if(s.pending.begin(), s.pending.end(), [&](auto& p) { return p.get() == &c; });
            *client = std::move(*it);
            s.pending.erase(it);
            for (auto& other : s.pending) CloseConn(*other, "another client logged in first");
            s.pending.clear();
            return LoginResult::Client;
        }
        // Erased only after the loop, since `polled` holds plain pointers into these objects.
        // Accepting comes later still, because AcceptOne may also remove a connection.
        std::erase_if(s.pending, [](const std::unique_ptr<Conn>& c) { return c->fd < 0; });
        for (int i = 0; i < kListeners; ++i)
            if ((fds[size_t(i)].revents & POLLIN) && !AcceptOne(s, fds[size_t(i)].fd)) return LoginResult::Failed;
    }
    return LoginResult::Stopped;
}
