/*
 * Reads an HTTP request byte by byte into fixed-size fields and then answers questions about it.
 * UpgradeFeed gathers a line in UpgradeState and passes it to TakeLine, which reads the first
 * non-empty line as the request line, later ones as headers, and an empty one as the end. The
 * status leaves NeedMore once, for Complete or Bad, and nothing more is taken after that. The
 * lookups and IsUpgradeRequest are meant for a complete request; the pointers they return lead
 * into the record.
 */
#include "remote/ws_upgrade.h"

#include <glib.h>
#include <openssl/sha.h>
#include <strings.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "core/log.h"

namespace {
// The lines the upgrade needs: the request line, then the headers by name.
constexpr const char* kUpgradeLine[] = {
    "GET ", "Host", "Sec-WebSocket-Version", "Sec-WebSocket-Protocol", "Sec-WebSocket-Key", "Connection", "Upgrade",
};
// The index in this table is also the bit number in UpgradeState::logged, so the order of the
// names and the bits belong together.
constexpr int kUpgradeLines = int(sizeof kUpgradeLine / sizeof kUpgradeLine[0]);
static_assert(kUpgradeLines == 7);
constexpr size_t kLoggedTextMax = 120;

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// The line as it goes into the trace: cut, and bytes that are not printable
// shown as '?', so that a client cannot write control codes into the log.
void TraceLine(const UpgradeState& s) {
    char text[kLoggedTextMax + 1];
    const size_t n = s.len < kLoggedTextMax ? s.len : kLoggedTextMax;
    for (size_t i = 0; i < n; ++i) {
        const unsigned char c = static_cast<unsigned char>(s.line[i]);
        text[i] = c >= 0x20 && c < 0x7F ? char(c) : '?';
    }
    text[n] = '\0';
    Trace("Received %zu bytes %s%s\n", s.len, text, s.len > n ? " ..." : "");
}

// Logs a line of the request: each line the upgrade needs once, a few others.
void LogLine(UpgradeState& s, int named) {
    if (named >= 0) {
        if (s.logged & (1u << named)) return;
        s.logged |= 1u << named;
        TraceLine(s);
        Trace("Caught %s go to status %d/%d\n", kUpgradeLine[named], __builtin_popcount(s.logged), kUpgradeLines);
        return;
    }
    // Two other lines are traced, the third brings the closing notice and raises the counter to 3,
    // and from then on this test keeps the log quiet.
    if (s.otherLogged > kRequestOtherLinesLogged) return;
    if (s.otherLogged++ < kRequestOtherLinesLogged)
        TraceLine(s);
    else
        Trace("further lines of the request are not logged\n");
}

// Copies [from, from + n) into a field of `size` bytes; false when it does not fit.
bool Take(char* field, size_t size, const char* from, size_t n) {
    // One byte is kept for the NUL, so a field of 16 takes at most 15 characters.
    if (n >= size) return false;
    std::memcpy(field, from, n);
    field[n] = '\0';
    return true;
}

// "METHOD SP TARGET SP HTTP/x.y"; only GET can ever be an upgrade.
bool TakeRequestLine(UpgradeState& s) {
    const char* line = s.line;
    const char* sp1 = static_cast<const char*>(std::memchr(line, ' ', s.len));
    if (!sp1) return false;
    const char* rest = sp1 + 1;
    const char* sp2 = static_cast<const char*>(std::memchr(rest, ' ', size_t(line + s.len - rest)));
    if (!sp2) return false;
    HttpRequest& r = s.req;
    // "GET /app.js HTTP/1.1" gives a method of 3 characters, a target of 7 and a version of 8. A
    // part that does not fit makes the request bad instead of being cut.
    if (!Take(r.method, sizeof r.method, line, size_t(sp1 - line)) ||
        !Take(r.target, sizeof r.target, rest, size_t(sp2 - rest)) ||
        !Take(r.version, sizeof r.version, sp2 + 1, size_t(line + s.len - sp2 - 1)))
        return false;
    if (std::strncmp(r.version, "HTTP/", 5) != 0 || r.target[0] == '\0') return false;
    LogLine(s, 0);
    return std::strcmp(r.method, "GET") == 0;
}

int NamedHeader(const char* name) {
    for (int i = 1; i < kUpgradeLines; ++i)
        if (strcasecmp(name, kUpgradeLine[i]) == 0) return i;
    return -1;
}

// "Name: value", blanks around the value dropped.
bool TakeHeader(UpgradeState& s) {
    HttpRequest& r = s.req;
    const char* colon = static_cast<const char*>(std::memchr(s.line, ':', s.len));
    if (!colon || colon == s.line || r.count == kHttpHeadersMax) return false;
    // A blank before the colon, as in "Host : x", or at the start of a line makes the request bad.
    for (const char* p = s.line; p < colon; ++p)
        if (IsBlank(*p)) return false;
    HttpHeader& h = r.headers[r.count];
    if (!Take(h.name, sizeof h.name, s.line, size_t(colon - s.line))) return false;
    const char* v = colon + 1;
    const char* end = s.line + s.len;
    while (v < end && IsBlank(*v)) ++v;
    while (end > v && IsBlank(end[-1])) --end;
    // The length is capped at what the field holds, so this Take cannot fail and its result is not
    // needed.
    Take(h.value, sizeof h.value, v, std::min(size_t(end - v), kHttpValueMax));
    ++r.count;
    LogLine(s, NamedHeader(h.name));
    return true;
}

void TakeLine(UpgradeState& s) {
    // Lines may end in CR LF or in LF alone.
    if (s.len > 0 && s.line[s.len - 1] == '\r') --s.len;
    s.line[s.len] = '\0';
    if (!s.requestLine) {
        if (s.len == 0) return;  // blank lines before a request are allowed
        s.requestLine = true;
        s.status = TakeRequestLine(s) ? RequestStatus::NeedMore : RequestStatus::Bad;
        return;
    }
    if (s.len == 0) {
        Trace("status advanced %d\n", __builtin_popcount(s.logged));
        s.status = RequestStatus::Complete;
        return;
    }
    if (!TakeHeader(s)) s.status = RequestStatus::Bad;
}

// Compares whole tokens: in "keep-alive, Upgrade" the first has 10 characters and is passed over,
// the second matches. The length test is needed because strncasecmp alone would accept "Upgraded"
// for "Upgrade".
bool TokenIn(const char* list, const char* token) {
    const size_t n = std::strlen(token);
    for (const char* p = list;;) {
        while (*p == ',' || IsBlank(*p)) ++p;
        if (*p == '\0') return false;
        const char* end = p;
        while (*end && *end != ',') ++end;
        const char* last = end;
        while (last > p && IsBlank(last[-1])) --last;
        if (size_t(last - p) == n && strncasecmp(p, token, n) == 0) return true;
        p = end;
    }
}
}  // namespace

const char* HttpHeaderValue(const HttpRequest& r, const char* name) {
    for (int i = 0; i < r.count; ++i)
        if (strcasecmp(r.headers[i].name, name) == 0) return r.headers[i].value;
    return nullptr;
}

bool IsSameOrigin(const HttpRequest& r) {
    const char* origin = HttpHeaderValue(r, "Origin");
    if (!origin) return true;
    const char* host = HttpHeaderValue(r, "Host");
    // Without this test an empty Host would equal an Origin that is nothing but a scheme.
    if (!host || !*host) return false;
    for (const char* scheme : {"http://", "https://"}) {
        const size_t n = std::strlen(scheme);
        if (strncasecmp(origin, scheme, n) == 0) return strcasecmp(origin + n, host) == 0;
    }
    return false;
}

// Looks through every header of that name, while HttpHeaderValue stops at the first.
bool HttpHeaderHasToken(const HttpRequest& r, const char* name, const char* token) {
    for (int i = 0; i < r.count; ++i)
        if (strcasecmp(r.headers[i].name, name) == 0 && TokenIn(r.headers[i].value, token)) return true;
    return false;
}

size_t UpgradeFeed(UpgradeState& s, const uint8_t* data, size_t n) {
    size_t used = 0;
    while (used < n && s.status == RequestStatus::NeedMore) {
        const char c = static_cast<char>(data[used++]);
        if (c == '\n') {
            TakeLine(s);
            // The line starts over only after TakeLine has copied what it needs out of the buffer.
            s.len = 0;
        } else if (s.len == kUpgradeLineMax) {
            // A CR counts as well, so a line ending in CR LF can hold 1022 characters of its own.
            // The byte that does not fit is still counted as taken.
            s.status = RequestStatus::Bad;
        } else {
            s.line[s.len++] = c;
        }
    }
    return used;
}

bool IsUpgradeRequest(const HttpRequest& r, char key[kWsKeyMax + 1]) {
    const char* k = HttpHeaderValue(r, "Sec-WebSocket-Key");
    if (std::strcmp(r.method, "GET") != 0 || !k || !HttpHeaderValue(r, "Host") ||
        !HttpHeaderValue(r, "Sec-WebSocket-Version") || !HttpHeaderValue(r, "Sec-WebSocket-Protocol") ||
        !HttpHeaderHasToken(r, "Connection", "Upgrade") || !HttpHeaderHasToken(r, "Upgrade", "websocket"))
        return false;
    const size_t n = std::strlen(k);
    // The length is checked before the copy, which needs n + 1 bytes; `key` is written only when
    // the answer is true.
    if (n == 0 || n > kWsKeyMax) return false;
    for (size_t i = 0; i < n; ++i)
        if (k[i] <= 0x20 || k[i] >= 0x7F) return false;  // a key is Base64 text
    std::memcpy(key, k, n + 1);
    Trace("Caught key %s\n", key);
    return true;
}

void WsAcceptKey(const char* key, char out[kWsAcceptLen]) {
    const std::string text = std::string(key) + "258EAFA5-E914-47DA-95CA-C5AB0DC85B11";
    unsigned char digest[SHA_DIGEST_LENGTH];
    SHA1(reinterpret_cast<const unsigned char*>(text.data()), text.size(), digest);
    gchar* b64 = g_base64_encode(digest, sizeof digest);
    // The 20 digest bytes become 28 characters, which with the NUL fill `out` exactly. The GLib
    // string is ours to free.
    std::snprintf(out, kWsAcceptLen, "%s", b64);
    g_free(b64);
}
