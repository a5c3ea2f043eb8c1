#include "remote/ws_frames.h"

#include <chrono>
#include <cstring>
#include <mutex>
#include <thread>

#include "core/log.h"
#include "core/works.h"
#include "remote/ws_write.h"

namespace {
// The longest data a short frame carries (a CAT message of the transceiver).
constexpr int kShortDataMax = 200;
constexpr int kSpectrumChunk = 512;
constexpr int kSpectrumFrame = 14 + kSpectrumChunk;

// Lets the socket reader and the other producers in between frames.
void Yield() { std::this_thread::sleep_for(std::chrono::microseconds(10)); }

void Put32(uint8_t* p, uint32_t v) {
    p[0] = uint8_t(v >> 24);
    p[1] = uint8_t(v >> 16);
    p[2] = uint8_t(v >> 8);
    p[3] = uint8_t(v);
}

// Builds a short frame into `f`; the length byte holds tag plus data up to
// 125, longer payloads take the 16-bit length form. Returns its size.
size_t BuildShort(uint8_t* f, const char tag[2], const char* data, int n) {
    const int payload = n + 2;
    size_t at = 0;
    f[at++] = 0x82;
    if (payload <= 125) {
        f[at++] = uint8_t(payload);
    } else {
        f[at++] = 126;
        f[at++] = uint8_t(payload >> 8);
        f[at++] = uint8_t(payload);
    }
    f[at++] = uint8_t(tag[0]);
    f[at++] = uint8_t(tag[1]);
    memcpy(f + at, data, size_t(n));
    return at + size_t(n);
}

void SendShort(works* w, const char tag[2], const char* data, int n) {
    if (!ClientConnected(w)) return;
    if (n < 0 || n > kShortDataMax || (n > 0 && !data)) {
        LogError("%c%c frame of %d bytes not sent", tag[0], tag[1], n);
        return;
    }
    uint8_t frame[4 + 2 + kShortDataMax];
    const size_t len = BuildShort(frame, tag, data, n);
    Yield();
    std::lock_guard<std::mutex> lock(w->wsMut);
    if (!ClientConnected(w)) return;
    WriteClientFrame(w, frame, len, tag[0] == 'S' ? "status" : tag[0] == 'C' ? "CAT" : "EXT IO");
}
}  // namespace

void sendWebSockStatusFrame(works* w, const char* data, int n) { SendShort(w, "ST", data, n); }

void sendWebSockCatFrame(works* w, const char* data, int n) { SendShort(w, "CA", data, n); }

void sendWebSockSerParFrame(works* w, const char* data, int n) { SendShort(w, "PA", data, n); }

void sendWebSockSerSpectrFrame(works* w, const uint8_t* data, int T) {
    if (!ClientConnected(w) || T <= 0 || !data) return;
    for (int off = 0; off < T; off += kSpectrumChunk) {
        uint8_t frame[kSpectrumFrame] = {0x82, 0x7E, 0x02, 0x0A, 'S', 'P'};
        Put32(frame + 6, uint32_t(T));
        Put32(frame + 10, uint32_t(off));
        // The tail of the last chunk past T means nothing; it is sent as zeros.
        const int take = T - off < kSpectrumChunk ? T - off : kSpectrumChunk;
        memcpy(frame + 14, data + off, size_t(take));
        Yield();
        std::lock_guard<std::mutex> lock(w->wsMut);
        if (!ClientConnected(w)) return;
        if (!WriteClientFrame(w, frame, sizeof frame, "spectrum")) return;
    }
}
