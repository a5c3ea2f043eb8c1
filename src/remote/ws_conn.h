#pragma once
// One client connection of the remote server, from accept to close, and the
// few bytes the server writes itself: the answers to the request and the
// control frames sent before a writer exists (remote/ws_write.h).

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "remote/ws_page.h"
#include "remote/ws_upgrade.h"

struct works;

// The upgrade and the password together must come within this.
constexpr int kLoginDeadlineMs = 10000;
// A peer that vanished without closing: keepalive probes after this much
// silence, and unacknowledged data gives up after kUnackedTimeoutMs.
constexpr int kKeepIdleS = 5, kKeepIntervalS = 2, kKeepProbes = 3;
constexpr int kUnackedTimeoutMs = 10000;

struct Conn {
    using Time = std::chrono::steady_clock::time_point;
    int fd = -1;
    uint32_t addr = 0;         // IPv4, network order
    std::vector<uint8_t> buf;  // holds the largest frame the client may send
    size_t have = 0;
    std::unique_ptr<UpgradeState> request = std::make_unique<UpgradeState>();  // until upgraded
    std::unique_ptr<PageAnswer> page;  // a page request's answer, until it is written
    bool shortestLengths = false;      // upgraded by a browser (remote/ws_standard.h)
    Time deadline{};                   // for the upgrade and the password
    Time notBefore{};                  // not served before (password penalty)
    int wrongLogged = 0;               // "wrong message type" lines of this connection
};

// Keepalive and the time-out for unacknowledged data on a client's socket.
void SetClientSocketOptions(int fd);
// Writes a few bytes without waiting; false unless all of them went.
bool SendNow(int fd, const void* data, size_t n);
// Reads what the socket holds now into the buffer. >0: bytes taken, 0: the
// socket had nothing (or the buffer is full), -1: the connection ended
// (`where` names the place in the log).
int ReceiveNow(Conn& c, const char* where);
// Forgets the first `n` bytes of the buffer.
void Consume(Conn& c, size_t n);

// Server frames of RFC 6455: unmasked, with `n` payload bytes (at most 125).
std::vector<uint8_t> ControlFrame(uint8_t opcode, const uint8_t* payload, size_t n);
constexpr uint8_t kOpClose = 0x8, kOpPong = 0xA;

// The answer to a request that can never be upgraded.
bool SendBadRequest(int fd);
// The answer to an upgrade from another site's page.
bool SendForbidden(int fd);
// The upgrade's answer, line by line as the client expects it.
bool SendUpgradeResponse(int fd, const char* key);

// Closes the connection and logs it (every connection ends with that line).
void CloseConn(Conn& c, const char* why);
