#include <opus/opus.h>

#include <algorithm>
#include <cstring>
#include <mutex>
#include <vector>

#include "core/works.h"
#include "remote/audio.h"
#include "remote/audio_rx.h"
#include "trx/extio.h"
#include "trx/ser_params.h"

namespace {
constexpr int kSerRemoteAudio = 22;  // > 0 while the transceiver sends remote audio

bool RemoteAudioOn(works* w) {
    SerParams p{};
    getParameters(&p, w);
    return p.P[kSerRemoteAudio] > 0;
}

// One received chunk as 16-bit stereo samples: the decoded Opus packet, or
// the raw PCM cut to one slot. A packet that cannot be decoded is a chunk of
// silence. Returns the frames it holds.
int DecodeChunk(works* w, const uint8_t* data, int n, std::vector<int16_t>& pcm) {
    const int chunk = int(pcm.size() / 2);
    if (w->AudioCompress != 0) {
        int frames = w->decoder ? opus_decode(w->decoder, data, n, pcm.data(), chunk, 0) : -1;
        if (frames < 0) {
            std::fill(pcm.begin(), pcm.end(), int16_t(0));
            frames = chunk;
        }
        return frames;
    }
    const int frames = std::min(std::max(n, 0) / kFrameBytes, chunk);
    for (int i = 0; i < frames * 2; ++i) pcm[i] = int16_t(data[2 * i] | (data[2 * i + 1] << 8));
    return frames;
}

// Stores the frames low byte first; the rest of the slot is silence, so a
// short chunk never plays what an older one left there.
void StoreSlot(uint8_t* slot, const std::vector<int16_t>& pcm, int frames) {
    const size_t samples = size_t(frames) * 2;
    for (size_t i = 0; i < samples; ++i) {
        slot[2 * i] = uint8_t(pcm[i] & 0xFF);
        slot[2 * i + 1] = uint8_t((uint16_t(pcm[i]) >> 8) & 0xFF);
    }
    std::memset(slot + samples * 2, 0, pcm.size() * 2 - samples * 2);
}
}  // namespace

int QueuePeriods(const works* w) { return kRingSlots * w->ChunkSamples / kPeriodSize; }

void ReceiveRemoteAudio(works* w, const uint8_t* data, int n) {
    if (w->setup->EnableWrite != '1' || w->PlayReady != 1 || !RemoteAudioOn(w)) return;
    const int chunk = w->ChunkSamples;
    if (chunk <= 0) return;
    std::vector<int16_t> pcm(size_t(chunk) * 2);
    const int frames = DecodeChunk(w, data, n, pcm);
    std::lock_guard<std::mutex> lock(w->audioMut);
    const size_t slotBytes = size_t(chunk) * kFrameBytes;
    if (w->AudioRing.size() != slotBytes * kRingSlots) return;  // the device is closing
    const int idx = w->PlayWriteIdx;
    StoreSlot(w->AudioRing.data() + size_t(idx) * slotBytes, pcm, frames);
    if (w->PlayPrebuffer < 0) {
        w->PlayReadPos = 0;
        w->PlayPrebuffer++;
    } else {
        w->PlayRunning = 1;
    }
    w->PlayWriteIdx = (idx + 1) % kRingSlots;
}

// Playback also stops (silence) until the queue has filled again: otherwise
// the device would loop the last two seconds while the transceiver keeps
// remote audio off.
void ResetPlaybackQueue(works* w) {
    std::lock_guard<std::mutex> lock(w->audioMut);
    w->PlayPrebuffer = -w->BufferingChunks;
    w->PlayWriteIdx = 0;
    w->PlayReadPos = 0;
    w->PlayRunning = 0;
}
