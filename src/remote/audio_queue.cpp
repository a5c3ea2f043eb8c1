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
constexpr int kPeriodBytes = kPeriodSize * kFrameBytes;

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

// Chunks the pre-buffer collects: at most what the ring holds with room to spare.
int PrebufferChunks(const works* w) { return std::clamp(w->BufferingChunks.load(), 0, kRingSlots - 2); }

// The reader moves one period on (audioMut held). The frames of a ring whose
// length is no whole number of periods are skipped at the wrap.
void AdvanceRead(works* w) {
    const int periods = QueuePeriods(w);
    int pos = w->PlayReadPos + 1;
    int queued = w->PlayQueued - kPeriodSize;
    if (pos >= periods) {
        pos = 0;
        queued -= kRingSlots * w->ChunkSamples - periods * kPeriodSize;
    }
    w->PlayReadPos = pos;
    w->PlayQueued = std::max(queued, 0);
}

// Leaves out the oldest queued frames (audioMut held).
void DropOldest(works* w, int frames) {
    for (; frames > 0 && w->PlayQueued >= kPeriodSize; frames -= kPeriodSize) AdvanceRead(w);
}

// After a burst (a stalled network delivering at once) the queue would keep
// the delay for the rest of the connection: past three pre-buffers' worth it
// is cut back to the depth playback starts with. A full ring gives way to
// the newest chunk the same way.
void BoundDepth(works* w, int chunk) {
    const int capacity = QueuePeriods(w) * kPeriodSize;
    if (w->PlayQueued > capacity) DropOldest(w, w->PlayQueued - capacity);
    if (w->PlayRunning == 0) return;
    const int high = std::clamp(3 * PrebufferChunks(w) + 1, 2, kRingSlots - 1);
    const int target = std::min(PrebufferChunks(w) + 1, high - 1);
    if (w->PlayQueued > high * chunk) DropOldest(w, w->PlayQueued - target * chunk);
}

void ResetLocked(works* w) {
    w->PlayPrebuffer = -PrebufferChunks(w);
    w->PlayWriteIdx = 0;
    w->PlayReadPos = 0;
    w->PlayQueued = 0;
    w->PlayRunning = 0;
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
    w->PlayQueued = w->PlayQueued + chunk;
    if (w->PlayPrebuffer < 0) {
        w->PlayReadPos = 0;
        w->PlayPrebuffer++;
    } else {
        w->PlayRunning = 1;
    }
    w->PlayWriteIdx = (idx + 1) % kRingSlots;
    BoundDepth(w, chunk);
}

// Playback also stops (silence) until the queue has filled again.
void ResetPlaybackQueue(works* w) {
    std::lock_guard<std::mutex> lock(w->audioMut);
    ResetLocked(w);
}

int NextPlaybackPeriod(works* w, uint8_t* period) {
    std::lock_guard<std::mutex> lock(w->audioMut);
    const int pos = w->PlayReadPos;
    const size_t at = size_t(pos) * kPeriodBytes;
    const bool ringOk = at + kPeriodBytes <= w->AudioRing.size();
    if (w->PlayRunning != 0 && ringOk && w->PlayQueued >= kPeriodSize) {
        std::memcpy(period, w->AudioRing.data() + at, kPeriodBytes);
        return pos;
    }
    // Dry: silence, never the slots already played, and a fresh pre-buffer
    // for the chunks that come next.
    if (w->PlayRunning != 0) ResetLocked(w);
    std::memset(period, 0, kPeriodBytes);
    return -1;
}

void PlaybackPeriodDone(works* w, int pos) {
    if (pos < 0) return;
    std::lock_guard<std::mutex> lock(w->audioMut);
    // A reset or a cut since the period was taken has moved the reader already.
    if (w->PlayRunning == 0 || w->PlayReadPos != pos || w->PlayQueued < kPeriodSize) return;
    AdvanceRead(w);
}
