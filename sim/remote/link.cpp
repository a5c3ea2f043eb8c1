/*
 * Opens a TCP connection, upgrades it to a WebSocket and moves frames over it. Connect comes
 * first, then Upgrade, then Send and Receive in any order. The frame builders only return bytes
 * for Send to write. Receive appends raw bytes to the caller's buffer and TakeFrame cuts whole
 * frames off its front, so a partial frame simply waits there for the next read.
 */
#include "link.h"

#include <arpa/inet.h>
#include <glib.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/sha.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <random>

std::string AcceptFor(const std::string& key) {
    // The appended text is the fixed GUID of RFC 6455. The raw 20-byte digest is encoded, not its
    // hex form, which gives 28 characters.
    const std::string text = key + "258EAFA5-E914-47DA-95CA-C5AB0DC85B11";
    unsigned char digest[SHA_DIGEST_LENGTH];
    SHA1(reinterpret_cast<const unsigned char*>(text.data()), text.size(), digest);
    gchar* b64 = g_base64_encode(digest, sizeof digest);
    std::string out(b64);
    g_free(b64);
    return out;
}

// Layout: type, length, four key bytes, then the text XORed with the key repeated, so text byte 5
// uses key byte 1. The length has a single byte, so the text must stay within 125 bytes.
std::vector<uint8_t> TextFrame(const std::string& text, const uint8_t key[4]) {
    std::vector<uint8_t> f(6 + text.size());
    f[0] = 0x81;
    f[1] = uint8_t(text.size());
    memcpy(f.data() + 2, key, 4);
    for (size_t i = 0; i < text.size(); ++i) f[6 + i] = uint8_t(text[i]) ^ key[i % 4];
    return f;
}

std::vector<uint8_t> ShortCommand(const char tag[2], const std::string& data) {
    std::vector<uint8_t> f(4 + data.size());
    f[0] = 0x82;
    // The length counts the two tag letters: 3 bytes of data give length 5 and a frame of 7 bytes.
    f[1] = uint8_t(data.size() + 2);
    f[2] = uint8_t(tag[0]);
    f[3] = uint8_t(tag[1]);
    memcpy(f.data() + 4, data.data(), data.size());
    return f;
}

std::vector<uint8_t> AudioFrame(const uint8_t* audio, uint32_t n) {
    // Six bytes precede the audio inside the payload: the tag and the audio length. For n = 1000
    // the frame length is 1006 (03 EE) and the audio length 00 00 03 E8, both high byte first.
    // Above n = 65529 the 16-bit length would overflow.
    const uint32_t len = n + 6;
    std::vector<uint8_t> f(10 + size_t(n));
    const uint8_t head[10] = {
        0x82,      126, uint8_t(len >> 8), uint8_t(len), 'S', 'O', uint8_t(n >> 24), uint8_t(n >> 16), uint8_t(n >> 8),
        uint8_t(n)};
    memcpy(f.data(), head, sizeof head);
    memcpy(f.data() + 10, audio, n);
    return f;
}

int TakeFrame(std::vector<uint8_t>& buf, Frame& f) {
    if (buf.size() < 2) return 0;
    // Only whole binary frames with a 7-bit or 16-bit length pass. A set mask bit or the 64-bit
    // form (127) makes the second byte exceed 126.
    if (buf[0] != 0x82 || buf[1] > 126) return -1;
    size_t head = 2, len = buf[1];
    if (buf[1] == 126) {
        if (buf.size() < 4) return 0;
        head = 4;
        len = size_t(buf[2] << 8 | buf[3]);
    }
    // A payload under two bytes cannot hold the tag that is copied below.
    if (len < 2) return -1;
    // Nothing has been consumed yet, so the caller can append more bytes and call again.
    if (buf.size() < head + len) return 0;
    f.tag.assign(buf.begin() + long(head), buf.begin() + long(head) + 2);
    f.data.assign(buf.begin() + long(head) + 2, buf.begin() + long(head + len));
    // One read may bring several frames; the rest moves to the front for the next call.
    buf.erase(buf.begin(), buf.begin() + long(head + len));
    return 1;
}

Link::~Link() {
    if (fd_ >= 0) close(fd_);
}

bool Link::Connect(const std::string& host, int port, std::string& err, int rcvbuf, int mss) {
    addrinfo hints{};
    // IPv4 only, and just the first address found is tried.
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* res = nullptr;
    const int rc = getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &res);
    if (rc != 0) {
        err = gai_strerror(rc);
        return false;
    }
    fd_ = socket(res->ai_family, res->ai_socktype | SOCK_CLOEXEC, 0);
    // Both options are set before connect because the handshake already announces the segment size
    // and the window scaling.
    if (fd_ >= 0 && rcvbuf > 0) setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &rcvbuf, sizeof rcvbuf);
    if (fd_ >= 0 && mss > 0) setsockopt(fd_, IPPROTO_TCP, TCP_MAXSEG, &mss, sizeof mss);
    const bool ok = fd_ >= 0 && connect(fd_, res->ai_addr, res->ai_addrlen) == 0;
    // Taken before freeaddrinfo, which may change errno. A socket that failed to connect stays in
    // fd_ until the destructor closes it.
    if (!ok) err = strerror(errno);
    freeaddrinfo(res);
    return ok;
}

namespace {
std::string RandomKey() {
    std::random_device rd;
    guchar raw[16];
    for (guchar& b : raw) b = guchar(rd());
    gchar* b64 = g_base64_encode(raw, sizeof raw);
    std::string key(b64);
    g_free(b64);
    return key;
}

// The value of header `name` in a response, empty when absent.
std::string Header(const std::string& resp, const std::string& name) {
    // The leading line break ties the match to the start of a line. The name must match in case
    // and be followed by a colon and one blank; with the line break these are the 4 characters
    // skipped below.
    const size_t at = resp.find("\r\n" + name + ": ");
    if (at == std::string::npos) return "";
    const size_t from = at + 4 + name.size();
    return resp.substr(from, resp.find("\r\n", from) - from);
}
}  // namespace

bool Link::Upgrade(const std::string& hostHeader, std::string& err) {
    const std::string key = RandomKey();
    const std::string req = "GET / HTTP/1.1\r\nHost: " + hostHeader +
                            "\r\nUpgrade: websocket\r\nConnection: keep-alive, Upgrade\r\n"
                            "Sec-WebSocket-Key: " +
                            key + "\r\nSec-WebSocket-Version: 13\r\nSec-WebSocket-Protocol: chat\r\n\r\n";
    if (!Send(std::vector<uint8_t>(req.begin(), req.end()))) {
        err = "request not sent";
        return false;
    }
    // Byte by byte, so that no frame after the answer is taken with it.
    std::string resp;
    // Stops at the blank line that ends the headers, or at 4096 bytes. The 5-second limit below
    // applies to each byte, not to the whole answer.
    while (resp.size() < 4096 && (resp.size() < 4 || resp.compare(resp.size() - 4, 4, "\r\n\r\n") != 0)) {
        pollfd p{fd_, POLLIN, 0};
        char c;
        if (poll(&p, 1, 5000) != 1 || read(fd_, &c, 1) != 1) {
            err = "no complete answer to the upgrade";
            return false;
        }
        resp += c;
    }
    // Searching backwards from position 0 can match only there, which makes this a test of the
    // beginning.
    if (resp.rfind("HTTP/1.1 101", 0) != 0) {
        err = "upgrade refused: " + resp.substr(0, resp.find("\r\n"));
        return false;
    }
    if (Header(resp, "Sec-WebSocket-Accept") != AcceptFor(key)) {
        err = "wrong accept value \"" + Header(resp, "Sec-WebSocket-Accept") + "\"";
        return false;
    }
    if (Header(resp, "Sec-WebSocket-Protocol") != "chat") {
        err = "protocol \"chat\" not confirmed";
        return false;
    }
    return true;
}

bool Link::Send(const std::vector<uint8_t>& frame) {
    // Held until the frame is written whole: send may take only part of it, and another thread's
    // frame must not land in between.
    std::lock_guard<std::mutex> lock(sendMut_);
    size_t done = 0;
    while (done < frame.size()) {
        // With MSG_NOSIGNAL a closed peer gives an error return instead of a SIGPIPE that would
        // end the process.
        const ssize_t n = send(fd_, frame.data() + done, frame.size() - done, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += size_t(n);
    }
    return true;
}

int Link::Receive(std::vector<uint8_t>& buf, int ms, size_t most) {
    pollfd p{fd_, POLLIN, 0};
    const int r = poll(&p, 1, ms);
    if (r == 0) return 0;
    // An interrupted wait counts as nothing yet, so the caller just calls again.
    if (r < 0) return errno == EINTR ? 0 : -1;
    uint8_t tmp[8192];
    const ssize_t n = read(fd_, tmp, most < sizeof tmp ? most : sizeof tmp);
    // A read of 0 means the peer has closed. For that reason most must be at least 1: asking for
    // no bytes would also return 0 and look like a close.
    if (n <= 0) return -1;
    buf.insert(buf.end(), tmp, tmp + n);
    return 1;
}
