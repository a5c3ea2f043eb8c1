#include "remote/wsocket.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/crypto.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/log.h"
#include "core/works.h"
#include "remote/audio_rx.h"
#include "remote/remote_pass.h"
#include "remote/ws_commands.h"
#include "remote/ws_reader.h"
#include "remote/ws_upgrade.h"

namespace {
// How often a blocked accept or read looks at Run.
constexpr int kPollMs = 200;

// The setting is a signed 16-bit word: ports above 32767 are stored negative.
int Port(works* w) { return static_cast<uint16_t>(w->TcpPort.load()); }

void Pause(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

int OpenListener(works* w) {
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
    addr.sin_port = htons(static_cast<uint16_t>(Port(w)));
    if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        LogError("Binding error %d", errno);
    } else if (listen(fd, 1) != 0) {
        LogError("Listening error %d", errno);
    } else {
        LogInfo("Listening on port %d", Port(w));
        return fd;
    }
    close(fd);
    return -1;
}

// Errors of one failed connection attempt or of a passing shortage: the
// server goes on accepting.
bool AcceptCanRetry(int err) {
    return err == EINTR || err == EAGAIN || err == ECONNABORTED || err == EPROTO || err == EMFILE ||
           err == ENFILE || err == ENOBUFS || err == ENOMEM || err == EPERM || err == ENETDOWN ||
           err == EHOSTUNREACH || err == ENETUNREACH || err == ENOPROTOOPT || err == EHOSTDOWN;
}

// The next client; -1 when Run dropped, -2 on an error that ends the server.
int AcceptClient(works* w, int ls) {
    while (w->Run) {
        pollfd p{ls, POLLIN, 0};
        if (poll(&p, 1, kPollMs) <= 0) continue;
        sockaddr_in peer{};
        socklen_t len = sizeof peer;
        const int fd = accept4(ls, reinterpret_cast<sockaddr*>(&peer), &len, SOCK_CLOEXEC);
        if (fd < 0) {
            if (!AcceptCanRetry(errno)) {
                LogError("Accept-ing error %d", errno);
                return -2;
            }
            Pause(10);
            continue;
        }
        char ip[INET_ADDRSTRLEN] = "?";
        inet_ntop(AF_INET, &peer.sin_addr, ip, sizeof ip);
        LogInfo("Connected by %s", ip);
        return fd;
    }
    return -1;
}

// One client connection: its receive buffer holds the largest frame the
// client may send.
struct Conn {
    int fd;
    std::vector<uint8_t> buf;
    size_t have = 0;
};

// Reads more bytes into the buffer; false when the connection ended, failed
// or Run dropped (`where` names the place in the log).
bool Receive(works* w, Conn& c, const char* where) {
    while (w->Run) {
        pollfd p{c.fd, POLLIN, 0};
        const int r = poll(&p, 1, kPollMs);
        if (r == 0 || (r < 0 && errno == EINTR)) continue;
        const ssize_t k = r < 0 ? -1 : recv(c.fd, c.buf.data() + c.have, c.buf.size() - c.have, 0);
        if (k < 0 && errno == EINTR) continue;
        if (k > 0) {
            c.have += size_t(k);
            return true;
        }
        LogInfo("TCP read Error %s %d", where, k < 0 ? errno : 0);
        return false;
    }
    return false;
}

bool SendLine(int fd, const std::string& line) {
    const ssize_t k = send(fd, line.data(), line.size(), MSG_NOSIGNAL);
    Trace("sent %zd bytes error %d\n%s", k, k < 0 ? errno : 0, line.c_str());
    return k == ssize_t(line.size());
}

bool SendUpgradeResponse(int fd, const char* key) {
    char accept[kWsAcceptLen];
    WsAcceptKey(key, accept);
    return SendLine(fd, "HTTP/1.1 101 Switching Protocols\r\n") && SendLine(fd, "Upgrade: websocket\r\n") &&
           SendLine(fd, "Connection: Upgrade\r\n") &&
           SendLine(fd, std::string("Sec-WebSocket-Accept: ") + accept + "\r\n") &&
           SendLine(fd, "Sec-WebSocket-Protocol: chat\r\n\r\n");
}

// Reads the request until it is a complete upgrade; bytes after it stay in
// the buffer for the frame reader.
bool Upgrade(works* w, Conn& c) {
    auto st = std::make_unique<UpgradeState>();
    while (!st->done) {
        c.have = 0;
        if (!Receive(w, c, "0a")) return false;
        const size_t used = UpgradeFeed(*st, c.buf.data(), c.have);
        std::memmove(c.buf.data(), c.buf.data() + used, c.have - used);
        c.have -= used;
    }
    return SendUpgradeResponse(c.fd, st->key);
}

// The first text message: the password. Its bytes are wiped once compared.
bool Authenticate(works* w, uint8_t* text, size_t n) {
    const bool ok = RemotePassMatches(reinterpret_cast<const char*>(text), n);
    OPENSSL_cleanse(text, n);
    if (!ok) {
        LogError("remote password refused");
        return false;
    }
    LogInfo("remote password accepted");
    w->wsConnected = 1;
    Pause(1);
    ResetPlaybackQueue(w);
    LogInfo("Receiving data");
    return true;
}

// Handles one whole frame; false when the connection must end.
bool TakeFrame(works* w, Conn& c, const WsFrame& f, bool& authenticated) {
    UnmaskFrame(c.buf.data(), f);
    const WsCommand cmd = DecodeCommand(c.buf.data(), f);
    if (!authenticated) {
        // Until the password was accepted nothing but a text message counts.
        if (cmd.kind != WsCmd::Text) return true;
        authenticated = Authenticate(w, c.buf.data() + f.payload, f.len);
        return authenticated;
    }
    if (cmd.kind == WsCmd::Text) return true;  // pointer positions and the like
    return RunClientCommand(w, cmd, f.h0);
}

void Frames(works* w, Conn& c) {
    bool authenticated = false;
    for (;;) {
        WsFrame f;
        switch (ParseFrame(c.buf.data(), c.have, c.buf.size(), &f)) {
            case FrameStatus::NeedMore:
                if (!Receive(w, c, "1a")) return;
                continue;
            case FrameStatus::TooLong:
                LogInfo("frame of %zu bytes refused: the receive buffer holds %zu", f.total, c.buf.size());
                return;
            case FrameStatus::Refused:
                LogInfo("frame with a 64-bit length refused");
                return;
            case FrameStatus::Frame:
                break;
        }
        if (!TakeFrame(w, c, f, authenticated)) return;
        std::memmove(c.buf.data(), c.buf.data() + f.total, c.have - f.total);
        c.have -= f.total;
    }
}

void Serve(works* w, int fd) {
    Conn c{fd, std::vector<uint8_t>(WsRxLimit(w->ChunkSamples))};
    if (!Upgrade(w, c)) return;
    {
        std::lock_guard<std::mutex> lock(w->wsMut);
        w->wsFD = fd;
    }
    Frames(w, c);
    // Wipe what the client sent, the password among it.
    OPENSSL_cleanse(c.buf.data(), c.buf.size());
}

// Senders write only while wsConnected is set and under wsMut: once wsFD is
// withdrawn under the lock no frame can reach a reused descriptor number.
void CloseClient(works* w, int fd) {
    LogInfo("TCP exiting");
    w->wsConnected = 0;
    {
        std::lock_guard<std::mutex> lock(w->wsMut);
        w->wsFD = -1;
    }
    if (close(fd) != 0) LogError("TCP close Error");
    LogInfo("TCP closed");
}
}  // namespace

void Wsocket(works* w) {
    LogInfo("Wsocket on port %d mode %c", Port(w), w->setup->WebSocket.load());
    std::printf("wsocket\n");
    std::fflush(stdout);
    for (int i = 0; i < 20 && w->Run; ++i) Pause(100);
    const int ls = OpenListener(w);
    if (ls < 0) return;
    while (w->Run) {
        w->wsConnected = 0;
        w->PlayRunning = 0;
        const int fd = AcceptClient(w, ls);
        if (fd < 0) break;
        Serve(w, fd);
        CloseClient(w, fd);
    }
    w->PlayRunning = 0;
    close(ls);
}
