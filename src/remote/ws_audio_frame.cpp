#include <opus/opus.h>

#include <cstring>
#include <vector>

#include "core/log.h"
#include "core/works.h"
#include "remote/ws_frames.h"
#include "remote/ws_write.h"

namespace {
constexpr int kAudioHeader = 10;
// The 16-bit length of the frame counts the tag, the 4-byte length and the audio.
constexpr int kAudioMax = 0xFFFF - 6;

void Put32(uint8_t* p, uint32_t v) {
    p[0] = uint8_t(v >> 24);
    p[1] = uint8_t(v >> 16);
    p[2] = uint8_t(v >> 8);
    p[3] = uint8_t(v);
}

// Fills the audio part of `frame` (Opus packet or raw chunk); returns its
// length, or a value below 1 when nothing is to be sent.
int FillAudio(works* w, const int16_t* pcm, int samples, std::vector<uint8_t>& frame) {
    const int raw = samples * 4;
    if (w->AudioCompress == 0) {
        memcpy(frame.data() + kAudioHeader, pcm, size_t(raw));
        return raw;
    }
    // Compression wanted but no encoder: the client expects packets, raw PCM would be noise to it.
    if (!w->encoder) return 0;
    const int n = opus_encode(w->encoder, pcm, samples, frame.data() + kAudioHeader, raw);
    if (n < 0) Trace("encode failed: %s\n", opus_strerror(n));
    return n;
}
}  // namespace

void sendWebSockAudioFrame(works* w, const int16_t* pcm) {
    if (!ClientConnected(w) || !pcm) return;
    const int samples = w->ChunkSamples;
    if (samples <= 0 || samples * 4 > kAudioMax) {
        Trace("audio chunk of %d frames not sent\n", samples);
        return;
    }
    // Encoded on the capture thread, the only user of the encoder.
    std::vector<uint8_t> frame(size_t(kAudioHeader + samples * 4));
    const int n = FillAudio(w, pcm, samples, frame);
    if (n <= 0) return;
    frame.resize(size_t(kAudioHeader + n));
    frame[0] = 0x82;
    frame[1] = 0x7E;
    frame[2] = uint8_t((n + 6) >> 8);
    frame[3] = uint8_t(n + 6);
    frame[4] = 'S';
    frame[5] = 'O';
    Put32(frame.data() + 6, uint32_t(n));
    QueueClientFrame(w, OutKind::Audio, std::move(frame));
}
