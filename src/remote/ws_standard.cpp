/*
 * Decides by the Origin header whether a client needs the shortest length form, and rewrites
 * finished frames to it. The rewriting works in place with a read position and a write position;
 * the output never grows, so writing cannot overtake reading.
 */
#include "remote/ws_standard.h"

#include <cstddef>
#include <cstring>

namespace {
constexpr uint8_t kLen16 = 126, kLen64 = 127, kMaskBit = 0x80;
}

bool WantsShortestLengths(const HttpRequest& r) { return HttpHeaderValue(r, "Origin") != nullptr; }

void ShortenLengths(std::vector<uint8_t>& frames) {
    if (frames.empty()) return;
    uint8_t* b = frames.data();
    const size_t n = frames.size();
    size_t at = 0, to = 0;
    while (at + 2 <= n) {
        const uint8_t code = b[at + 1];
        if ((code & kMaskBit) || code == kLen64) break;  // never written by the server
        size_t head = 2, len = code;
        if (code == kLen16) {
            if (at + 4 > n) break;
            head = 4;
            len = size_t(b[at + 2]) << 8 | b[at + 3];
        }
        if (at + head + len > n) break;
        // The frame 0x82 126 0 5 with 5 payload bytes shrinks from 9 bytes to 7. A length of 126
        // or more keeps the 16-bit form.
        const bool shorten = code == kLen16 && len < kLen16;
        const size_t outHead = shorten ? 2 : head;
        b[to] = b[at];
        if (shorten)
            b[to + 1] = uint8_t(len);
        else
            std::memmove(b + to + 1, b + at + 1, head - 1);
        // Source and target may overlap once an earlier frame has shrunk, hence memmove.
        std::memmove(b + to + outHead, b + at + head, len);
        at += head + len;
        to += outHead + len;
    }
    // What cannot be read as frames goes on as it was.
    std::memmove(b + to, b + at, n - at);
    frames.resize(to + n - at);
}
