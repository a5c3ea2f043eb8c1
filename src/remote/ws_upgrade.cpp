/*
 * Collects request bytes into lines, recognises an upgrade by its header prefixes and computes the
 * accept value for the reply. UpgradeFeed fills the line buffer and hands each finished line to
 * TakeLine, which sets one bit per matched prefix and lets TakeKey copy the key out. All progress
 * lives in UpgradeState, so a request may arrive split at any byte over several calls.
 */
#include "remote/ws_upgrade.h"

#include <glib.h>
#include <openssl/sha.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "core/log.h"

const char* const kUpgradeHeader[kUpgradeHeaders] = {
    "GET ",
    "Host: ",
    "Sec-WebSocket-Version: ",
    "Sec-WebSocket-Protocol: ",
    "Sec-WebSocket-Key: ",
    "Connection: keep-alive, Upgrade",
    "Upgrade: websocket",
};

namespace {
constexpr int kKeyHeader = 4;
constexpr unsigned kAllHeaders = (1u << kUpgradeHeaders) - 1;

bool StartsWith(const char* line, const char* prefix) {
    return std::strncmp(line, prefix, std::strlen(prefix)) == 0;
}

// The key text without trailing CR/LF; false when it is empty or too long to
// be a key (the line then does not count).
bool TakeKey(UpgradeState& s, const char* text) {
    size_t n = std::strlen(text);
    while (n > 0 && (text[n - 1] == '\r' || text[n - 1] == '\n')) --n;
    if (n == 0 || n > kWsKeyMax) return false;
    std::memcpy(s.key, text, n);
    s.key[n] = '\0';
    Trace("Caught key %s\n", s.key);
    return true;
}

void TakeLine(UpgradeState& s) {
    s.line[s.len] = '\0';
    Trace("Received %zu bytes %s", s.len, s.line);
    // The empty line (CR LF) ends the request.
    if (s.len <= 2) {
        Trace("status advanced %d\n", __builtin_popcount(s.seen));
        // With bits still missing the empty line ends nothing: the bits seen so far are kept and
        // reading goes on.
        if (s.seen == kAllHeaders) s.done = true;
        return;
    }
    for (int i = 0; i < kUpgradeHeaders; ++i) {
        if (!StartsWith(s.line, kUpgradeHeader[i])) continue;
        // A rejected key returns before its bit is set, so `done` is never reached with an empty
        // key.
        if (i == kKeyHeader && !TakeKey(s, s.line + std::strlen(kUpgradeHeader[i]))) return;
        s.seen |= 1u << i;
        Trace("Caught %s go to status %d/%d\n", kUpgradeHeader[i], __builtin_popcount(s.seen), kUpgradeHeaders);
        return;
    }
}
}  // namespace

size_t UpgradeFeed(UpgradeState& s, const uint8_t* data, size_t n) {
    size_t used = 0;
    while (used < n && !s.done) {
        const char c = static_cast<char>(data[used++]);
        s.line[s.len++] = c;
        // The buffer has one byte more than this limit, so the NUL that TakeLine writes at s.len
        // still fits.
        if (c == '\n' || s.len == kUpgradeLineMax) {
            TakeLine(s);
            s.len = 0;
        }
    }
    return used;
}

void WsAcceptKey(const char* key, char out[kWsAcceptLen]) {
    const std::string text = std::string(key) + "258EAFA5-E914-47DA-95CA-C5AB0DC85B11";
    unsigned char digest[SHA_DIGEST_LENGTH];
    SHA1(reinterpret_cast<const unsigned char*>(text.data()), text.size(), digest);
    gchar* b64 = g_base64_encode(digest, sizeof digest);
    // 20 digest bytes encode to 28 characters, which with the NUL fill `out` exactly.
    std::snprintf(out, kWsAcceptLen, "%s", b64);
    g_free(b64);
}
