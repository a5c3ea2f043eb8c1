#pragma once
// The controller with its remote server listening on a free loopback port.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "scenario_fixture.h"
#include "support/free_port.h"

using Bytes = std::vector<uint8_t>;

// The upgrade request of the maker's client.
inline const char* const kRequest =
    "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\nConnection: keep-alive, Upgrade\r\n"
    "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Protocol: chat\r\n"
    "Sec-WebSocket-Version: 13\r\n\r\n";

// A client socket on the loopback port; `rcvbuf` > 0 sets its receive buffer first.
inline int Connect(int port, int rcvbuf = 0) {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    if (rcvbuf > 0) setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &rcvbuf, sizeof rcvbuf);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(uint16_t(port));
    if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

inline void Send(int fd, const Bytes& b) { (void)!send(fd, b.data(), b.size(), MSG_NOSIGNAL); }
inline void Send(int fd, const std::string& s) { Send(fd, Bytes(s.begin(), s.end())); }

// Reads (status frames may keep coming) until the server closes (true) or
// `ms` pass with the connection open.
inline bool ClosedWithin(int fd, int ms) {
    char buf[4096];
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < end) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, 20) <= 0) continue;
        if (recv(fd, buf, sizeof buf, 0) <= 0) return true;
    }
    return false;
}

// The server's answer to a request, read up to its empty line; what came
// when it closes or `ms` pass first.
inline std::string Answer(int fd, int ms = kWaitMs) {
    std::string got;
    char c;
    while (got.find("\r\n\r\n") == std::string::npos) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, ms) <= 0 || recv(fd, &c, 1, 0) != 1) break;
        got += c;
    }
    return got;
}

// Sends the upgrade request and reads the whole response.
inline bool Upgrade(int fd) {
    Send(fd, kRequest);
    return Answer(fd).find("s3pPLMBiTxaQ9kYGzzhZRbK+xOo=") != std::string::npos;
}

// A text frame of the dialect: length, key, masked payload.
inline Bytes TextFrame(const std::string& text) {
    Bytes f = {0x81, uint8_t(text.size()), 0x5A, 0xA5, 0x0F, 0xF0};
    for (size_t i = 0; i < text.size(); ++i) f.push_back(uint8_t(text[i]) ^ f[2 + i % 4]);
    return f;
}

// How often `what` stands in `text`.
inline size_t CountOf(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

class RemoteServerScenario : public PanelScenario {
protected:
    // Starts the controller on a free port and waits until it listens there.
    void StartServer() {
        port_ = FreeLoopbackPort();
        Start({{"TcpPort", std::to_string(port_)}});
        ASSERT_NE(WaitForText(Err(), "Listening on port " + std::to_string(port_), kWaitMs), std::string::npos)
            << Report();
    }

    // How often `text` stands in the controller's trace.
    size_t Count(const std::string& text) const { return CountOf(ReadFile(Err()), text); }

    // A raw client that upgraded and gave the password; -1 when that failed.
    int LoggedIn(const std::string& pass) {
        const size_t accepted = Count("remote password accepted");
        const int fd = Connect(port_);
        if (fd < 0) return -1;
        if (!Upgrade(fd)) {
            close(fd);
            return -1;
        }
        Send(fd, TextFrame(pass));
        if (!WaitUntil([&] { return Count("remote password accepted") > accepted; }, kWaitMs)) {
            close(fd);
            return -1;
        }
        return fd;
    }

    int port_ = 0;
};
