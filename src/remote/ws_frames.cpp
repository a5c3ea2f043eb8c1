#include "remote/ws_frames.h"

#include <cstring>
#include <vector>

#include "core/log.h"
#include "core/works.h"
#include "remote/ws_write.h"

namespace {
// The longest data a short frame carries (a CAT message of the transceiver).
constexpr int kShortDataMax = 200;
constexpr int kSpectrumChunk = 512;
constexpr int kSpectrumFrame = 14 + kSpectrumChunk;

void Put32(uint8_t* p, uint32_t v) {
    p[0] = uint8_t(v >> 24);
    p[1] = uint8_t(v >> 16);
    p[2] = uint8_t(v >> 8);
    p[3] = uint8_t(v);
}

// A short frame: the length byte holds tag plus data up to 125, longer
// payloads take the 16-bit length form.
std::vector<uint8_t> BuildShort(const char tag[2], const char* data, int n) {
    const int payload = n + 2;
    std::vector<uint8_t> f;
    f.reserve(size_t(payload) + 4);
    f.push_back(0x82);
    if (payload <= 125) {
        f.push_back(uint8_t(payload));
    } else {
        f.push_back(126);
        f.push_back(uint8_t(payload >> 8));
        f.push_back(uint8_t(payload));
    }
    f.push_back(uint8_t(tag[0]));
    f.push_back(uint8_t(tag[1]));
    f.insert(f.end(), data, data + n);
    return f;
}

void SendShort(works* w, OutKind kind, const char tag[2], const char* data, int n) {
    if (!ClientConnected(w)) return;
    if (n < 0 || n > kShortDataMax || (n > 0 && !data)) {
        LogError("%c%c frame of %d bytes not sent", tag[0], tag[1], n);
        return;
    }
    QueueClientFrame(w, kind, BuildShort(tag, data, n));
}
}  // namespace

void sendWebSockStatusFrame(works* w, const char* data, int n) { SendShort(w, OutKind::Status, "ST", data, n); }

void sendWebSockCatFrame(works* w, const char* data, int n) { SendShort(w, OutKind::Cat, "CA", data, n); }

void sendWebSockSerParFrame(works* w, const char* data, int n) { SendShort(w, OutKind::ExtIo, "PA", data, n); }

void sendWebSockSerSpectrFrame(works* w, const uint8_t* data, int T) {
    if (!ClientConnected(w) || T <= 0 || !data) return;
    // The chunks of one spectrum are queued (and dropped) together.
    const size_t chunks = (size_t(T) + kSpectrumChunk - 1) / kSpectrumChunk;
    std::vector<uint8_t> frames(chunks * kSpectrumFrame, 0);
    for (size_t i = 0; i < chunks; ++i) {
        uint8_t* frame = frames.data() + i * kSpectrumFrame;
        const int off = int(i) * kSpectrumChunk;
        const uint8_t head[6] = {0x82, 0x7E, 0x02, 0x0A, 'S', 'P'};
        memcpy(frame, head, sizeof head);
        Put32(frame + 6, uint32_t(T));
        Put32(frame + 10, uint32_t(off));
        // The tail of the last chunk past T means nothing; it is sent as zeros.
        const int take = T - off < kSpectrumChunk ? T - off : kSpectrumChunk;
        memcpy(frame + 14, data + off, size_t(take));
    }
    QueueClientFrame(w, OutKind::Spectrum, std::move(frames));
}
