#pragma once
// The client's upgrade request: the request line and the header lines read
// into a small record, then judged. Pure over the bytes it is given, so that
// it can be tested and fuzzed without a socket.

#include <cstddef>
#include <cstdint>

constexpr size_t kUpgradeLineMax = 1023;  // a longer line makes the request bad
constexpr size_t kHttpNameMax = 63;
constexpr size_t kHttpValueMax = 255;  // longer values are kept cut (no header we use is longer)
constexpr int kHttpHeadersMax = 32;    // more header lines make the request bad
constexpr size_t kWsKeyMax = 64;       // a real key is 24 characters
// Base64 of a 20-byte digest plus NUL.
constexpr size_t kWsAcceptLen = 29;

struct HttpHeader {
    char name[kHttpNameMax + 1]{};
    char value[kHttpValueMax + 1]{};
};

struct HttpRequest {
    char method[16]{};
    char target[kHttpValueMax + 1]{};
    char version[16]{};
    HttpHeader headers[kHttpHeadersMax];
    int count = 0;
};

// The value of the first header called `name` (any case), nullptr if none.
const char* HttpHeaderValue(const HttpRequest& r, const char* name);
// Whether one of the comma-separated tokens of every `name` header is `token` (any case).
bool HttpHeaderHasToken(const HttpRequest& r, const char* name, const char* token);

enum class RequestStatus {
    NeedMore,  // the request has not ended yet
    Complete,  // the empty line after the headers arrived
    Bad,       // no HTTP request (malformed line, not GET, too long or too many lines)
};

// What the request reader keeps between pieces of bytes, and how much of the
// request it has logged: the lines that carry what the upgrade needs, and at
// most kRequestOtherLinesLogged others.
struct UpgradeState {
    char line[kUpgradeLineMax + 1]{};
    size_t len = 0;
    bool requestLine = false;
    HttpRequest req;
    RequestStatus status = RequestStatus::NeedMore;
    unsigned logged = 0;  // bit i: the i-th of the upgrade's headers was logged
    int otherLogged = 0;
};
constexpr int kRequestOtherLinesLogged = 2;

// Feeds request bytes; returns how many were taken. It stops at the end of
// the request (or at the first sign that it is none), leaving the bytes
// after it for the frame reader.
size_t UpgradeFeed(UpgradeState& s, const uint8_t* data, size_t n);

// Whether a complete request asks for the upgrade to the system's dialect:
// GET, Host, Sec-WebSocket-Version, Sec-WebSocket-Protocol, a key, a
// Connection header with the token "Upgrade" and "Upgrade: websocket".
// The key (trailing blanks removed) goes to `key`.
bool IsUpgradeRequest(const HttpRequest& r, char key[kWsKeyMax + 1]);

// Whether the request may come from where it says: a browser names the page
// that opened the socket in Origin, and only the amplifier's own page
// ("http://" or "https://" plus the Host it asked) may log in, so that a
// page of another site cannot try passwords through the operator's browser.
// A request without Origin (the maker's client, tools) is not a browser's.
bool IsSameOrigin(const HttpRequest& r);

// The RFC 6455 accept value of `key`: Base64 of SHA-1(key + fixed GUID).
void WsAcceptKey(const char* key, char out[kWsAcceptLen]);
