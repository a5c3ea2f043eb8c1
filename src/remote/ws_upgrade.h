#pragma once
// The client's upgrade request, read line by line. Pure over the bytes it is
// given, so that it can be tested and fuzzed without a socket.

#include <cstddef>
#include <cstdint>

constexpr size_t kUpgradeLineMax = 1023;  // longer lines are taken in pieces
constexpr size_t kWsKeyMax = 64;          // a real key is 24 characters
constexpr int kUpgradeHeaders = 7;
// Base64 of a 20-byte digest plus NUL.
constexpr size_t kWsAcceptLen = 29;

// The prefixes every upgrade request must carry, in the order of their bits.
extern const char* const kUpgradeHeader[kUpgradeHeaders];

struct UpgradeState {
    char line[kUpgradeLineMax + 1]{};
    size_t len = 0;
    unsigned seen = 0;  // bit i: a line started with kUpgradeHeader[i]
    char key[kWsKeyMax + 1]{};
    bool done = false;
};

// Feeds request bytes; returns how many were taken. Once every header was
// seen and the empty line ending the request arrives, `done` is set and the
// bytes after that line are left for the frame reader.
size_t UpgradeFeed(UpgradeState& s, const uint8_t* data, size_t n);

// The RFC 6455 accept value of `key`: Base64 of SHA-1(key + fixed GUID).
void WsAcceptKey(const char* key, char out[kWsAcceptLen]);
