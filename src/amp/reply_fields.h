#pragma once
// Bounded access to the fields of one amplifier reply: nothing past the
// received length or the closing ';' is ever read.

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "amp/link.h"

struct works;

struct ReplyText {
    const char* p;
    size_t n;  // characters before the closing ';' (or all of them when it is missing)
};

inline ReplyText MakeReplyText(const char* reply, size_t length) {
    if (!reply) return {"", 0};
    const void* semi = memchr(reply, ';', length);
    return {reply, semi ? size_t(static_cast<const char*>(semi) - reply) : length};
}

// The character at `pos`, or 0 past the end of the fields.
inline char ReplyAt(const ReplyText& r, size_t pos) { return pos < r.n ? r.p[pos] : 0; }

// A hexadecimal digit; 255 for a non-digit or a missing one.
inline uint8_t ReplyHex(const ReplyText& r, size_t pos) { return charToInt(ReplyAt(r, pos)); }

// Up to `width` decimal digits from `pos`; a non-digit or the end stops the
// number, so a missing field reads 0.
inline uint64_t ReplyDecimal(const ReplyText& r, size_t pos, size_t width) {
    uint64_t v = 0;
    for (size_t i = 0; i < width; i++) {
        const char c = ReplyAt(r, pos + i);
        if (c < '0' || c > '9') break;
        v = v * 10 + uint64_t(c - '0');
    }
    return v;
}

// A printable copy of the reply for the trace lines (control bytes become '.').
struct PrintableReply {
    char s[256];
};

inline PrintableReply Printable(const char* reply, size_t length) {
    PrintableReply out{};
    size_t k = 0;
    for (size_t i = 0; reply && i < length && k + 1 < sizeof out.s; i++) {
        const unsigned char c = static_cast<unsigned char>(reply[i]);
        out.s[k++] = (c >= 0x20 && c < 0x7F) ? char(c) : '.';
    }
    out.s[k] = 0;
    return out;
}

// The status reply: telemetry, fan and temperature logic, next command.
// `text` is the printable reply for the trace lines.
// Returns the pause in milliseconds the link keeps before its next command.
int DecodeStatusReply(works* w, const ReplyText& r, const char* text);
