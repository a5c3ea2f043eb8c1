/*
 * Socket work for one client connection, done without waiting so that one slow peer does not hold
 * up the thread serving the others. Received bytes collect at the front of Conn::buf, with `have`
 * as their count; the caller parses them there and gives them back through Consume. Answers are
 * small and must go out in a single send, so a partial write counts as a failure. CloseConn ends
 * the connection and marks it with fd -1.
 */
#include "remote/ws_conn.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "core/log.h"

// A silent peer that has vanished is given up after about 5 + 3 * 2 = 11 s. TCP_USER_TIMEOUT
// covers the other case, data sent but never acknowledged.
void SetClientSocketOptions(int fd) {
    const int on = 1, idle = kKeepIdleS, interval = kKeepIntervalS, probes = kKeepProbes;
    const unsigned unacked = kUnackedTimeoutMs;
    setsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, &on, sizeof on);
    setsockopt(fd, IPPROTO_TCP, TCP_KEEPIDLE, &idle, sizeof idle);
    setsockopt(fd, IPPROTO_TCP, TCP_KEEPINTVL, &interval, sizeof interval);
    setsockopt(fd, IPPROTO_TCP, TCP_KEEPCNT, &probes, sizeof probes);
    setsockopt(fd, IPPROTO_TCP, TCP_USER_TIMEOUT, &unacked, sizeof unacked);
}

bool SendNow(int fd, const void* data, size_t n) {
    ssize_t k;
    // MSG_NOSIGNAL turns a write to a closed peer into an error; otherwise SIGPIPE would by
    // default end the process.
    while ((k = send(fd, data, n, MSG_DONTWAIT | MSG_NOSIGNAL)) < 0 && errno == EINTR) {
    }
    return k == ssize_t(n);
}

int ReceiveNow(Conn& c, const char* where) {
    // A recv for zero bytes returns 0, which would look like the peer closing.
    if (c.have == c.buf.size()) return 0;
    ssize_t k;
    while ((k = recv(c.fd, c.buf.data() + c.have, c.buf.size() - c.have, MSG_DONTWAIT)) < 0 && errno == EINTR) {
    }
    if (k > 0) {
        c.have += size_t(k);
        return int(k);
    }
    if (k < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return 0;
    LogInfo("TCP read Error %s %d", where, k < 0 ? errno : 0);
    return -1;
}

void Consume(Conn& c, size_t n) {
    // The ranges may overlap, hence memmove. n must not exceed have, or the subtraction wraps
    // around. With have 10 and n 4, the last 6 bytes move to the front.
    std::memmove(c.buf.data(), c.buf.data() + n, c.have - n);
    c.have -= n;
}

std::vector<uint8_t> ControlFrame(uint8_t opcode, const uint8_t* payload, size_t n) {
    if (n > 125) n = 125;
    std::vector<uint8_t> f(2 + n);
    f[0] = uint8_t(0x80 | opcode);
    f[1] = uint8_t(n);
    if (n > 0) std::memcpy(f.data() + 2, payload, n);
    return f;
}

bool SendBadRequest(int fd) {
    static const char kAnswer[] = "HTTP/1.1 400 Bad Request\r\nConnection: close\r\nContent-Length: 0\r\n\r\n";
    Trace("request refused: HTTP/1.1 400 Bad Request\n");
    return SendNow(fd, kAnswer, sizeof kAnswer - 1);
}

bool SendForbidden(int fd) {
    static const char kAnswer[] = "HTTP/1.1 403 Forbidden\r\nConnection: close\r\nContent-Length: 0\r\n\r\n";
    Trace("request refused: HTTP/1.1 403 Forbidden\n");
    return SendNow(fd, kAnswer, sizeof kAnswer - 1);
}

namespace {
bool SendLine(int fd, const std::string& line) {
    ssize_t k;
    while ((k = send(fd, line.data(), line.size(), MSG_DONTWAIT | MSG_NOSIGNAL)) < 0 && errno == EINTR) {
    }
    Trace("sent %zd bytes error %d\n%s", k, k < 0 ? errno : 0, line.c_str());
    return k == ssize_t(line.size());
}
}  // namespace

bool SendUpgradeResponse(int fd, const char* key) {
    char accept[kWsAcceptLen];
    WsAcceptKey(key, accept);
    // The first line that fails stops the rest. The empty line that ends the header comes with the
    // last one, so that one must stay last.
    return SendLine(fd, "HTTP/1.1 101 Switching Protocols\r\n") && SendLine(fd, "Upgrade: websocket\r\n") &&
           SendLine(fd, "Connection: Upgrade\r\n") &&
           SendLine(fd, std::string("Sec-WebSocket-Accept: ") + accept + "\r\n") &&
           SendLine(fd, "Sec-WebSocket-Protocol: chat\r\n\r\n");
}

void CloseConn(Conn& c, const char* why) {
    if (c.fd < 0) return;
    if (why) LogInfo("remote connection closed: %s", why);
    // What the client still sends is not read: say so at once rather than
    // leave it to a reset that could overtake an answer already written.
    shutdown(c.fd, SHUT_WR);
    // At most 64 * 512 = 32768 bytes are drained, so a peer that keeps sending cannot hold the
    // thread here.
    char sink[512];
    for (int i = 0; i < 64 && recv(c.fd, sink, sizeof sink, MSG_DONTWAIT) > 0; ++i) {
    }
    if (close(c.fd) != 0) LogError("TCP close Error");
    LogInfo("TCP closed");
    c.fd = -1;
}
