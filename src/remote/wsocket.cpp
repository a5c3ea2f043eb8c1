#include "remote/wsocket.h"

#include <netinet/in.h>
#include <openssl/crypto.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "core/log.h"
#include "core/wake.h"
#include "core/works.h"
#include "remote/audio_rx.h"
#include "remote/browser_port.h"
#include "remote/ws_commands.h"
#include "remote/ws_conn.h"
#include "remote/ws_login.h"
#include "remote/ws_reader.h"
#include "remote/ws_write.h"

namespace {
// How often a quiet connection looks at Run.
constexpr int kPollMs = 200;
// "wrong message type" lines per connection; further ones are only counted.
constexpr int kWrongLogged = 5;

// The setting is a signed 16-bit word: ports above 32767 are stored negative.
int Port(works* w) { return static_cast<uint16_t>(w->TcpPort.load()); }

int OpenListener(int port) {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        LogError("Socket open error %d", errno);
        return -1;
    }
    const int on = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_ANY);
    addr.sin_port = htons(static_cast<uint16_t>(port));
    if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        LogError("Binding error %d", errno);
    } else if (listen(fd, 1) != 0) {
        LogError("Listening error %d", errno);
    } else {
        LogInfo("Listening on port %d", port);
        return fd;
    }
    close(fd);
    return -1;
}

enum class End { Keep, Close, Graceful };

void WrongMessage(Conn& c, uint8_t h0) {
    if (c.wrongLogged < kWrongLogged)
        LogError("wrong message type: %x", h0);
    else if (c.wrongLogged == kWrongLogged)
        LogError("further wrong messages of this client are not logged");
    ++c.wrongLogged;
}

// One whole frame of the authenticated client.
End TakeFrame(works* w, Conn& c, const WsFrame& f) {
    UnmaskFrame(c.buf.data(), f);
    switch (ControlOf(c.buf.data(), f)) {
    case WsControl::Ping:
        QueueControlFrame(w, ControlFrame(kOpPong, c.buf.data() + f.payload, f.len));
        return End::Keep;
    case WsControl::Pong:
        return End::Keep;
    case WsControl::Close:
        QueueCloseFrame(w, ControlFrame(kOpClose, c.buf.data() + f.payload, f.len < 2 ? f.len : 2));
        LogInfo("remote client closed the connection");
        return End::Graceful;
    case WsControl::Bad:
        LogInfo("bad control frame");
        return End::Close;
    case WsControl::None:
        break;
    }
    const WsCommand cmd = DecodeCommand(c.buf.data(), f);
    if (cmd.kind == WsCmd::Text) return End::Keep;  // pointer positions and the like
    if (cmd.kind == WsCmd::Wrong) {
        WrongMessage(c, f.h0);
        return End::Keep;
    }
    return RunClientCommand(w, cmd, f.h0) ? End::Keep : End::Close;
}

// The frames the buffer holds.
End TakeFrames(works* w, Conn& c) {
    for (;;) {
        WsFrame f;
        switch (ParseFrame(c.buf.data(), c.have, c.buf.size(), &f)) {
        case FrameStatus::NeedMore:
            return End::Keep;
        case FrameStatus::TooLong:
            LogInfo("frame of %zu bytes refused: the receive buffer holds %zu", f.total, c.buf.size());
            return End::Close;
        case FrameStatus::Refused:
            LogInfo("frame with a 64-bit length refused");
            return End::Close;
        case FrameStatus::Frame:
            break;
        }
        const End end = TakeFrame(w, c, f);
        Consume(c, f.total);
        if (end != End::Keep) return end;
    }
}

// The authenticated client until its connection ends; whether it ended
// with a close frame.
bool ServeClient(works* w, Conn& c) {
    for (;;) {
        const End end = TakeFrames(w, c);
        if (end != End::Keep) return end == End::Graceful;
        pollfd p{c.fd, POLLIN, 0};
        while (w->Run && poll(&p, 1, kPollMs) == 0) {
        }
        if (!w->Run || ReceiveNow(c, "1a") < 0) return false;
    }
}

void Serve(works* w, Conn& c) {
    if (!OpenClientLink(w, c.fd, c.shortestLengths)) {
        CloseConn(c, "no writer for the client");
        return;
    }
    w->wsConnected = 1;
    Pause(w, 1);
    ResetPlaybackQueue(w);
    LogInfo("Receiving data");
    const bool graceful = ServeClient(w, c);
    LogInfo("TCP exiting");
    w->wsConnected = 0;
    CloseClientLink(w, graceful);
    // Wipe what the client sent, the password among it.
    OPENSSL_cleanse(c.buf.data(), c.buf.size());
    CloseConn(c, nullptr);
}
}  // namespace

void Wsocket(works* w) {
    LogInfo("Wsocket on port %d mode %c", Port(w), w->setup->WebSocket.load());
    std::printf("wsocket\n");
    std::fflush(stdout);
    Pause(w, 2000);
    LoginServer s;
    s.w = w;
    s.listener = OpenListener(Port(w));
    if (s.listener < 0) return;
    if (BrowsersRefusePort(Port(w))) {
        const int browser = BrowserPortFor(Port(w));
        LogInfo("browsers refuse port %d: the remote page is also served on port %d", Port(w), browser);
        if (browser > 0) s.browserListener = OpenListener(browser);
    }
    while (w->Run) {
        w->wsConnected = 0;
        w->PlayRunning = 0;
        std::unique_ptr<Conn> client;
        if (WaitForLogin(s, &client) != LoginResult::Client) break;
        Serve(w, *client);
    }
    for (auto& c : s.pending) CloseConn(*c, nullptr);
    w->PlayRunning = 0;
    close(s.listener);
    if (s.browserListener >= 0) close(s.browserListener);
}
