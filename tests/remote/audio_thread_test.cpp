#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "amp/alarms.h"
#include "remote/audio.h"
#include "remote/audio_rx.h"
#include "support/audio_pcm.h"
#include "support/process.h"
#include "support/sim_root.h"
#include "support/temp_root.h"
#include "trx/ser_params.h"

namespace {
constexpr int kChunk = 480;

std::string Samples(const std::vector<int16_t>& s) {
    std::string out(s.size() * 2, '\0');
    for (size_t i = 0; i < s.size(); ++i) {
        out[2 * i] = char(s[i] & 0xFF);
        out[2 * i + 1] = char(uint16_t(s[i]) >> 8);
    }
    return out;
}

// The simulated sound device of a scratch root and a record set up for it.
struct AudioRig {
    TempRoot root;
    TestWorks w;
    SerParams& trx = w->extio.params;  // the block the EXT IO link keeps
    AudioRig() {
        CopySimFiles(root, {"etc", "sim", "usr/local/bin"});
        w->ChunkSamples = kChunk;
        w->BufferingChunks = 2;
        w->AudioCompress = 0;
        w->StatoCP = 0;  // alarms are recorded
        w->Run = 1;
        std::snprintf(w->setup->AudioIn, sizeof w->setup->AudioIn, "hw:1");
        std::snprintf(w->setup->AudioOut, sizeof w->setup->AudioOut, "hw:1");
        w->setup->InChannels[0] = '1';
        w->setup->EnableRead = '0';
        w->setup->EnableWrite = '0';
    }
    // A raw chunk of one repeated sample.
    void Send(int16_t value) {
        const std::string raw = Samples(std::vector<int16_t>(kChunk * 2, value));
        ReceiveRemoteAudio(w.get(), reinterpret_cast<const uint8_t*>(raw.data()), int(raw.size()));
    }
    std::string Played() const { return root.Read("/sim/audio_out.raw"); }
};

// How far this process has read `path` (-1 when it has no open file on it).
long ReadOffset(const std::string& path) {
    std::error_code ec;
    for (const auto& fd : std::filesystem::directory_iterator("/proc/self/fd", ec)) {
        if (std::filesystem::read_symlink(fd.path(), ec) != path) continue;
        std::ifstream info("/proc/self/fdinfo/" + fd.path().filename().string());
        std::string key;
        long pos = -1;
        if (info >> key >> pos && key == "pos:") return pos;
    }
    return -1;
}

bool Holds(const std::string& pcm, int16_t value) {
    return pcm.find(Samples(std::vector<int16_t>(64, value))) != std::string::npos;
}

TEST(AudioThreads, ClientAudioIsPlayedOnlyWhileTheTransceiverReportsRemoteAudioOn) {
    AudioRig r;
    r.w->setup->EnableWrite = '1';
    std::thread t(th_scrivi, r.w.get());
    ASSERT_TRUE(WaitUntil([&] { return r.w->PlayReady == 1; }, 8000));
    ResetPlaybackQueue(r.w.get());  // what the server does for a new client
    r.w->wsConnected = 1;
    r.trx.P[22] = -1;
    for (int i = 0; i < 10; ++i) r.Send(1111);
    EXPECT_EQ(r.w->PlayWriteIdx, 0);
    r.trx.P[22] = 1;
    for (int i = 0; i < 10; ++i) r.Send(2222);
    EXPECT_TRUE(WaitUntil([&] { return r.w->PlayReadPos >= 80; }, 3000));
    r.w->wsConnected = 0;  // the client goes: the device is drained and closed
    ASSERT_TRUE(WaitUntil([&] { return r.w->PlayReady == 1; }, 3000)) << "next pass";
    r.w->setup->EnableWrite = '0';
    t.join();
    const std::string played = r.Played();
    EXPECT_TRUE(Holds(played, 2222));
    EXPECT_FALSE(Holds(played, 1111));
    // Silence ahead of the queue, then the first chunk.
    EXPECT_EQ(played.find_first_not_of('\0'), played.find(Samples({2222})));
    EXPECT_EQ(ExistError(r.w.get(), kAlarmAudioWrite), 0);
    EXPECT_EQ(r.w->setup->EnableWrite, '0');
}

// A client's audio with a pause in it and an end: every chunk is played once
// and in order, silence fills the pause and follows the end (the queue never
// plays its old slots again), and after the pause the chunks play again
// within the pre-buffer's depth.
TEST(AudioThreads, EveryChunkIsPlayedOnceAndAPauseRestartsThePrebuffer) {
    AudioRig r;
    r.w->setup->EnableWrite = '1';
    r.trx.P[22] = 1;
    std::thread t(th_scrivi, r.w.get());
    ASSERT_TRUE(WaitUntil([&] { return r.w->PlayReady == 1; }, 8000));
    ResetPlaybackQueue(r.w.get());
    r.w->wsConnected = 1;
    constexpr int kEach = 30;
    constexpr int kPauseMs = 300;
    auto next = std::chrono::steady_clock::now();
    auto sendPaced = [&](int first) {
        for (int tag = first; tag < first + kEach; ++tag) {
            r.Send(int16_t(tag));
            next += std::chrono::milliseconds(10);
            std::this_thread::sleep_until(next);
        }
    };
    sendPaced(1);
    next += std::chrono::milliseconds(kPauseMs);
    std::this_thread::sleep_until(next);
    sendPaced(1 + kEach);
    // Long enough for a ring that loops to play its two seconds again.
    std::this_thread::sleep_for(std::chrono::milliseconds(2500));
    r.w->wsConnected = 0;
    ASSERT_TRUE(WaitUntil([&] { return r.w->PlayReady == 1; }, 3000)) << "next pass";
    r.w->setup->EnableWrite = '0';
    t.join();

    const std::vector<PlayedRun> runs = TaggedRuns(r.Played());
    ASSERT_EQ(runs.size(), size_t(2 * kEach)) << "each chunk once, no chunk twice";
    for (size_t i = 0; i < runs.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(runs[i].tag, int16_t(i + 1)) << "in the order sent";
        EXPECT_EQ(runs[i].frames, size_t(kChunk));
        if (i != 0 && i != kEach) {
            EXPECT_EQ(runs[i].silenceBefore, 0u) << "no gap inside a stream";
        }
    }
    // The pause, then the pre-buffer of two chunks and the next one: a ring
    // that kept running would put the second stream seconds later.
    const size_t gap = runs[kEach].silenceBefore;
    EXPECT_GE(gap, size_t(48 * kPauseMs * 2 / 3));
    EXPECT_LE(gap, size_t(48 * (kPauseMs + 600))) << "latency back at the pre-buffer depth";
    EXPECT_EQ(ExistError(r.w.get(), kAlarmAudioWrite), 0);
}

TEST(AudioThreads, CaptureReadsTheDeviceChunkByChunkUntilSwitchedOff) {
    AudioRig r;
    std::vector<int16_t> tone(48000);
    for (size_t i = 0; i < tone.size(); ++i) tone[i] = int16_t(9000 * std::sin(2 * M_PI * 1000 * double(i) / 48000.0));
    r.root.Write("/sim/audio_in.raw", Samples(tone));
    r.w->setup->EnableRead = '1';
    std::thread t(th_leggi, r.w.get());
    const std::string captured = r.root.At("/sim/audio_captured.raw");
    // The device writes its record when it closes; meanwhile its progress
    // shows in how far it has read the data file.
    const std::string in = r.root.At("/sim/audio_in.raw");
    EXPECT_TRUE(WaitUntil([&] { return ReadOffset(in) >= 10 * kChunk * 2; }, 5000));
    EXPECT_EQ(r.w->capture.status_th_leggi, 1);
    r.w->setup->EnableRead = '0';
    t.join();
    const std::string got = ReadFile(captured);
    ASSERT_GE(got.size(), 10u * kChunk * 2);
    EXPECT_EQ(got.size() % (kChunk * 2), 0u) << "whole chunks";
    EXPECT_EQ(got.substr(0, kChunk * 20), Samples(tone).substr(0, kChunk * 20));
    EXPECT_EQ(r.w->capture.status_th_leggi, 0);
    EXPECT_EQ(ExistError(r.w.get(), kAlarmAudioRead), 0);
    EXPECT_EQ(r.w->RemoteFail, 0);
}

// Neither device can be opened: each thread ends with its alarm and marks the
// remote path failed; the run goes on.
TEST(AudioThreads, DevicesThatCannotBeOpenedRaiseTheAudioAlarmsAndEndOnlyTheAudioPath) {
    AudioRig r;  // no capture data file: the capture device does not open
    std::snprintf(r.w->setup->AudioOut, sizeof r.w->setup->AudioOut, "nosuch");
    r.w->setup->EnableRead = '1';
    r.w->setup->EnableWrite = '1';
    r.w->PlayReady = 1;
    std::thread capture(th_leggi, r.w.get());
    std::thread playback(th_scrivi, r.w.get());
    capture.join();
    playback.join();
    EXPECT_EQ(ExistError(r.w.get(), kAlarmAudioRead), 1);
    EXPECT_EQ(ExistError(r.w.get(), kAlarmAudioWrite), 1);
    EXPECT_EQ(r.w->RemoteFail, 1);
    EXPECT_EQ(r.w->setup->EnableRead, '0');
    EXPECT_EQ(r.w->setup->EnableWrite, '0');
    EXPECT_EQ(r.w->PlayReady, 0);
    EXPECT_EQ(r.w->Run, 1);
}

TEST(AudioThreads, PlaybackEndsWithItsAlarmWhenTheSoundDeviceIsUnplugged) {
    AudioRig r;
    r.w->setup->EnableWrite = '1';
    std::thread t(th_scrivi, r.w.get());
    ASSERT_TRUE(WaitUntil([&] { return r.w->PlayReady == 1; }, 8000));
    r.root.Write("/sim/usb.txt", "Bus 001 Device 001: ID 1d6b:0002 root hub\n");
    t.join();
    EXPECT_EQ(ExistError(r.w.get(), kAlarmAudioWrite), 1);
    EXPECT_EQ(r.w->RemoteFail, 1);
    EXPECT_EQ(r.w->PlayReady, 0);
    EXPECT_TRUE(r.w->AudioRing.empty());
}
}  // namespace
