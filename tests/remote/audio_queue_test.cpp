#include <gtest/gtest.h>
#include <opus/opus.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "remote/audio.h"
#include "remote/audio_rx.h"
#include "support/temp_root.h"
#include "trx/ser_params.h"

namespace {
constexpr int kChunk = 480;
// Four bytes a frame, two channels of 16 bits, so a slot is 1920 bytes.
constexpr size_t kSlotBytes = kChunk * 4;

// A record whose playback device is configured and whose transceiver reports
// remote audio on; raw PCM unless a test sets up Opus.
struct Queue {
    TestWorks w;
    // Refers into `w`, so `w` has to be declared first.
    SerParams& trx = w->extio.params;  // the block the EXT IO link keeps
    Queue() {
        w->ChunkSamples = kChunk;
        w->BufferingChunks = 3;
        w->AudioCompress = 0;
        w->setup->EnableWrite = '1';
        w->PlayReady = 1;
        trx.P[22] = 1;
        // Zeroed, so a sample that reads 0 in a fresh queue was never written.
        w->AudioRing.assign(kRingSlots * kSlotBytes, 0);
        ResetPlaybackQueue(w.get());
    }
    // A raw chunk whose every sample is `value`.
    void Send(int16_t value, int frames = kChunk) {
        // Samples go in low byte first: -2 becomes FE FF. The same value fills both channels.
        std::vector<uint8_t> raw(size_t(frames) * 4);
        for (size_t i = 0; i < raw.size(); i += 2) {
            raw[i] = uint8_t(value & 0xFF);
            raw[i + 1] = uint8_t(uint16_t(value) >> 8);
        }
        ReceiveRemoteAudio(w.get(), raw.data(), int(raw.size()));
    }
    // `index` counts single samples, not frames: left is even, right is odd, and the last of a
    // slot is 959. The cast brings the sign back, so 0xFFFE reads as -2.
    int16_t Sample(int slot, int index) const {
        const uint8_t* p = w.w->AudioRing.data() + size_t(slot) * kSlotBytes + size_t(index) * 2;
        return int16_t(p[0] | (p[1] << 8));
    }
};

TEST(PlaybackQueue, ChunkIsQueuedOnlyWhenPlaybackIsWantedReadyAndRemoteAudioOn) {
    struct Case {
        char enableWrite;
        int playReady;
        int remoteAudio;  // P[22]
        bool queued;
    };
    const Case cases[] = {
        {'1', 1, 1, true}, {'0', 1, 1, false}, {'1', 0, 1, false}, {'1', 1, -1, false}, {'1', 1, 0, false},
    };
    for (const Case& c : cases) {
        // A new queue for each case, so a refused chunk must leave both the index and slot 0 at
        // zero.
        Queue q;
        q.w->setup->EnableWrite = c.enableWrite;
        q.w->PlayReady = c.playReady;
        q.trx.P[22] = c.remoteAudio;
        q.Send(1234);
        SCOPED_TRACE(testing::Message() << c.enableWrite << " " << c.playReady << " " << c.remoteAudio);
        EXPECT_EQ(q.w->PlayWriteIdx, c.queued ? 1 : 0);
        EXPECT_EQ(q.Sample(0, 0), c.queued ? 1234 : 0);
    }
}

TEST(PlaybackQueue, PlaybackStartsOnlyAfterThePrebufferIsFull) {
    Queue q;
    for (int i = 0; i < 3; ++i) {
        // A stale position is planted before each chunk to prove that it is put back to 0.
        q.w->PlayReadPos = 7;  // the reader is held at the start while collecting
        q.Send(int16_t(100 + i));
        EXPECT_EQ(q.w->PlayRunning, 0) << "chunk " << i;
        EXPECT_EQ(q.w->PlayReadPos, 0);
    }
    EXPECT_EQ(q.w->PlayPrebuffer, 0);
    // Three chunks took the count from -3 to 0 without starting playback; this fourth one starts
    // it. The chunks collected before the start are kept too, as the slot check below shows.
    q.Send(103);
    EXPECT_EQ(q.w->PlayRunning, 1);
    EXPECT_EQ(q.w->PlayWriteIdx, 4);
    for (int slot = 0; slot < 4; ++slot) EXPECT_EQ(q.Sample(slot, kChunk * 2 - 1), 100 + slot);
}

TEST(PlaybackQueue, ResetRestartsPrebufferingAndStopsPlayback) {
    Queue q;
    for (int i = 0; i < 5; ++i) q.Send(1);
    ASSERT_EQ(q.w->PlayRunning, 1);
    q.w->PlayReadPos = 40;
    ResetPlaybackQueue(q.w.get());
    EXPECT_EQ(q.w->PlayPrebuffer, -3);
    EXPECT_EQ(q.w->PlayWriteIdx, 0);
    EXPECT_EQ(q.w->PlayReadPos, 0);
    EXPECT_EQ(q.w->PlayRunning, 0);
}

TEST(PlaybackQueue, WriteIndexWrapsAfterTheLastSlot) {
    Queue q;
    // Skips the collecting phase, so only the index is under test. The ring holds exactly
    // kRingSlots slots, and an index that failed to wrap would point past its end.
    q.w->PlayPrebuffer = 0;
    q.w->PlayWriteIdx = kRingSlots - 1;
    q.Send(-2);
    EXPECT_EQ(q.w->PlayWriteIdx, 0);
    EXPECT_EQ(q.Sample(kRingSlots - 1, 0), -2);
    q.Send(5);
    EXPECT_EQ(q.Sample(0, 0), 5);
}

// A short chunk leaves no older audio behind it; a long one is cut to its slot.
TEST(PlaybackQueue, RawChunkFillsExactlyOneSlot) {
    Queue q;
    q.Send(9);
    q.w->PlayWriteIdx = 0;
    // Ten frames are samples 0 to 19. Sample 20 held 9 from the chunk before and must now be
    // silence.
    q.Send(4, 10);
    EXPECT_EQ(q.Sample(0, 19), 4);
    EXPECT_EQ(q.Sample(0, 20), 0);
    q.w->PlayWriteIdx = kRingSlots - 1;
    // Three slots' worth sent to the last slot: uncut, it would run past the end of the ring. Slot
    // 0 staying 0 at sample 20 shows that the excess does not wrap round either.
    q.Send(6, kChunk * 3);
    EXPECT_EQ(q.Sample(kRingSlots - 1, kChunk * 2 - 1), 6);
    EXPECT_EQ(q.Sample(0, 20), 0);
}

TEST(PlaybackQueue, OpusChunksAreDecodedAndABadPacketBecomesSilence) {
    Queue q;
    int err = 0;
    OpusEncoder* enc = opus_encoder_create(48000, 2, OPUS_APPLICATION_AUDIO, &err);
    ASSERT_EQ(err, OPUS_OK);
    q.w->decoder = opus_decoder_create(48000, 2, &err);
    ASSERT_EQ(err, OPUS_OK);
    q.w->AudioCompress = 64000;
    std::vector<int16_t> tone(kChunk * 2);
    uint8_t packet[4 * kChunk];
    q.Send(700);  // raw slot 0, to be overwritten below
    q.w->PlayWriteIdx = 0;
    long energy = 0;
    for (int c = 0; c < 5; ++c) {  // the codec needs a few frames to settle
        // The phase runs on across chunks through c * kChunk, so the codec hears one unbroken tone
        // and no click at each packet edge.
        for (int i = 0; i < kChunk; ++i)
            tone[2 * i] = tone[2 * i + 1] = int16_t(8000 * std::sin(2 * M_PI * 1000 * (c * kChunk + i) / 48000.0));
        const int n = opus_encode(enc, tone.data(), kChunk, packet, sizeof packet);
        ASSERT_GT(n, 0);
        ReceiveRemoteAudio(q.w.get(), packet, n);
    }
    // Slot 4 holds the fifth packet. The limit comes to an average of 500 a sample, far below the
    // roughly 5000 of a sine with peak 8000, so codec loss passes but silence does not.
    for (int i = 0; i < kChunk * 2; ++i) energy += std::abs(q.Sample(4, i));
    EXPECT_GT(energy, 1000L * kChunk);

    const uint8_t bad[] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    // Slot 0 still holds decoded tone, so the zeros below must have been written. The index moves
    // on all the same, so a bad packet takes up its place in the queue.
    q.w->PlayWriteIdx = 0;
    ReceiveRemoteAudio(q.w.get(), bad, sizeof bad);
    EXPECT_EQ(q.w->PlayWriteIdx, 1);
    for (int i = 0; i < kChunk * 2; ++i) ASSERT_EQ(q.Sample(0, i), 0) << i;
    opus_encoder_destroy(enc);
    opus_decoder_destroy(q.w->decoder);
    q.w->decoder = nullptr;
}

// What the device is given next: the first sample of the period, or -1 for
// silence; the period counts as played.
int Play(Queue& q) {
    uint8_t period[kPeriodSize * 4];
    const int pos = NextPlaybackPeriod(q.w.get(), period);
    PlaybackPeriodDone(q.w.get(), pos);
    return pos < 0 ? -1 : int16_t(period[0] | period[1] << 8);
}

// The tags of `periods` periods played in a row (-1: silence).
std::vector<int> PlayMany(Queue& q, int periods) {
    std::vector<int> got;
    for (int i = 0; i < periods; ++i) got.push_back(Play(q));
    return got;
}

std::vector<int> Repeat(std::vector<int> tags, int each) {
    std::vector<int> out;
    for (int t : tags) out.insert(out.end(), size_t(each), t);
    return out;
}

constexpr int kPeriodsPerChunk = kChunk / kPeriodSize;

TEST(PlaybackQueue, EachPeriodIsPlayedOnceAndADryQueueCollectsAgain) {
    Queue q;  // three chunks of pre-buffer, the fourth starts playback
    for (int tag = 1; tag <= 4; ++tag) q.Send(int16_t(tag));
    EXPECT_EQ(PlayMany(q, 4 * kPeriodsPerChunk + 3), [] {
        std::vector<int> want = Repeat({1, 2, 3, 4}, kPeriodsPerChunk);
        want.insert(want.end(), 3, -1);
        return want;
    }());
    EXPECT_EQ(q.w->PlayRunning, 0) << "the dry queue collects again";
    EXPECT_EQ(q.w->PlayPrebuffer, -3);
    // Three chunks are collected in silence, then the same depth as at the start.
    for (int tag = 5; tag <= 7; ++tag) q.Send(int16_t(tag));
    EXPECT_EQ(PlayMany(q, 2), (std::vector<int>{-1, -1}));
    q.Send(8);
    EXPECT_EQ(PlayMany(q, 4 * kPeriodsPerChunk + 1), [] {
        std::vector<int> want = Repeat({5, 6, 7, 8}, kPeriodsPerChunk);
        want.push_back(-1);
        return want;
    }());
}

// A burst (a network that stalled and then delivers at once) is cut back to
// the depth playback starts with, oldest first; a period taken before the
// cut is not counted as played twice.
TEST(PlaybackQueue, ABurstIsCutBackToThePrebufferDepth) {
    Queue q;
    for (int tag = 1; tag <= 4; ++tag) q.Send(int16_t(tag));
    uint8_t period[kPeriodSize * 4];
    const int taken = NextPlaybackPeriod(q.w.get(), period);
    for (int tag = 5; tag <= 11; ++tag) q.Send(int16_t(tag));  // past three pre-buffers and one
    EXPECT_EQ(q.w->PlayQueued, 4 * kChunk);
    PlaybackPeriodDone(q.w.get(), taken);
    EXPECT_EQ(PlayMany(q, 4 * kPeriodsPerChunk + 1), [] {
        std::vector<int> want = Repeat({8, 9, 10, 11}, kPeriodsPerChunk);
        want.push_back(-1);
        return want;
    }());
}

TEST(CaptureChunk, MonoIsWidenedToBothChannels) {
    int16_t pcm[8] = {1, -2, 3, 32767, 0, 0, 0, 0};
    // Widening happens in place, with four mono samples at the front of a buffer for eight.
    // Working forwards would put the second copy of 1 over -2 before it was read.
    WidenToStereo(pcm, 4);
    const int16_t want[8] = {1, 1, -2, -2, 3, 3, 32767, 32767};
    EXPECT_EQ(0, std::memcmp(pcm, want, sizeof want));
}
}  // namespace
