// Start-up steps: the remote paths switched on at start, and the splash countdown.

#include "core/startup.h"

#include <gtest/gtest.h>
#include <opus/opus.h>

#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "config/setup.h"
#include "core/log.h"
#include "core/threads.h"
#include "core/works.h"
#include "panel_server.h"
#include "stderr_file.h"
#include "support/process.h"
#include "support/remote_threads.h"
#include "support/temp_root.h"

namespace {

// The four remote switches as the setup file holds them: write, read, CAT, FFT.
std::string RemoteSwitches(const std::string& setupText) {
    std::string out;
    for (const char* key : {"EnableWrite", "EnableRead", "EnableCAT", "EnableFFT"}) {
        // The leading newline keeps a key from matching the tail of a longer name; it also means a
        // key on the very first line is not found and gives '?'.
        const size_t at = setupText.find("\n" + std::string(key) + ": ");
        // The 3 covers the newline, the colon and the space: for EnableCAT, nine letters long, the
        // value sits at at + 12.
        out += at == std::string::npos ? '?' : setupText[at + std::strlen(key) + 3];
    }
    return out;
}

TEST(StartUp, OneRemotePathSwitchesAllFourOn) {
    TempRoot root;
    root.Write("/sim/usb.txt", "Bus 001 Device 005: ID 1209:7a55 transceiver\n");  // the stream can run
    TestWorks w;
    // Declared after the record, so it is destroyed before it, even when an ASSERT leaves the test
    // early.
    RemoteThreadsStopper stopper{w.get()};
    readSetup(w.get());
    w->setup->EnableCAT = '1';
    // What the setup file held when each panel command was taken.
    std::vector<std::string> fileAt;
    {
        // The callback takes its snapshot as each command is taken, which ties the file's contents
        // to the order of commands. The inner block ends the server before fileAt is compared.
        PanelServer server(w.get(), 1,
                           [&](uint8_t) { fileAt.push_back(RemoteSwitches(root.Read("/opt/set/setup.txt"))); });
        StartRemotePaths(w.get());
        ASSERT_TRUE(WaitUntil([&] { return server.Taken().size() == 2; }, 1000));
        EXPECT_EQ(server.Taken(), (std::vector<uint8_t>{0xA5, 0x95}));
    }
    // EnableCAT was switched on in memory only, yet the first snapshot must show all four off; the
    // second must show them all on.
    EXPECT_EQ(fileAt, (std::vector<std::string>{"0000", "1111"})) << "saved once off, once on";
    SetupRecord* s = w->setup;
    EXPECT_EQ(std::string({s->EnableWrite, s->EnableRead, s->EnableCAT, s->EnableFFT}), "1111");
    EXPECT_EQ(w->RemoteOn, 1);
    CollectRemoteThreads(w.get());
}

// Encoder and decoder must exist together or not at all. Opus accepts 48000 Hz but not 44100 Hz,
// which makes the third case fail on a real refusal.
TEST(StartUp, OpusIsSetUpOnlyWhenItCanBeUsedWhole) {
    struct Case {
        const char* name;
        int compress, rate;
        bool made;
        const char* log;
    } const cases[] = {
        {"raw audio", 0, 48000, false, nullptr},
        {"compressed", 24000, 48000, true, nullptr},
        {"rate the codec refuses", 24000, 44100, false, "failed to create an encoder"},
    };
    LogOpen(true);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestWorks w;
        w->AudioCompress = c.compress;
        w->AudioRate = c.rate;
        testing::internal::CaptureStderr();
        SetupOpus(w.get());
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(w->encoder != nullptr, c.made);
        EXPECT_EQ(w->decoder != nullptr, c.made);
        // In the refused case the 24000 asked for must be put back to 0.
        EXPECT_EQ(w->AudioCompress, c.made ? c.compress : 0) << "audio must travel raw without both";
        if (c.log) {
            EXPECT_NE(err.find(c.log), std::string::npos) << err;
        }
        if (w->encoder) opus_encoder_destroy(w->encoder);
        if (w->decoder) opus_decoder_destroy(w->decoder);
    }
}

// The splash countdown thread under its start flag, as main runs it.
class Splash : public ::testing::Test {
protected:
    // Covers a test left early by a failed ASSERT: destroying a joinable std::thread ends the
    // program. The flag is cleared before the join so the countdown is told to stop, and the
    // members it uses are still alive here. After End there is nothing left to join.
    ~Splash() override {
        w->startInitThread = 0;
        if (splash.joinable()) splash.join();
    }
    void Start(int seconds) {
        w->waitVYN = seconds;
        // Both values are set before the thread exists, so it cannot start on an old count or a
        // cleared flag.
        w->startInitThread = 1;
        splash = std::thread(LoadThread, w.get());
    }
    void End() {
        w->startInitThread = 0;
        splash.join();
    }
    bool Traced(const std::string& text, int timeoutMs) {
        return WaitForText(trace.path(), "Time " + text + "..", timeoutMs) != std::string::npos;
    }

    // The order matters: the trace file lies under root, so root is made first and destroyed last.
    TempRoot root;
    TestWorks w;
    StderrToFile trace{root.At("/trace.txt")};
    std::thread splash;
};

TEST_F(Splash, PostsB5WhenTheCounterReachesFourAndWhenItEnds) {
    PanelServer server(w.get());
    Start(5);
    ASSERT_TRUE(Traced("Loading ... 5", 3000));
    EXPECT_TRUE(server.Taken().empty());
    // Seeing 3 in the trace proves that the counter has already passed 4.
    ASSERT_TRUE(Traced("Loading ... 3", 4000));
    EXPECT_EQ(server.Taken(), std::vector<uint8_t>{0xB5}) << "once at 4, not again at 3";
    End();
    // The closing command is posted as the thread ends, but the server may take it slightly later,
    // hence the wait.
    EXPECT_TRUE(WaitUntil([&] { return server.Taken().size() == 2; }, 1000));
    EXPECT_EQ(server.Taken(), (std::vector<uint8_t>{0xB5, 0xB5}));
    EXPECT_EQ(w->LoadDone, 1);
}

// No PanelServer runs here, so nobody takes the posted command; the countdown must still go
// through each number.
TEST_F(Splash, WithoutAPanelThreadTheCountdownSkipsNoNumber) {
    PostTinyCmd(w.get(), 0xC5);  // as main does before the splash
    Start(3);
    // Main shows the splash for one second more than the countdown.
    std::this_thread::sleep_for(std::chrono::seconds(w->waitVYN + 1));
    End();
    // The thread has been joined, so its trace is complete and a time-out of 0 is enough.
    for (const char* n : {"Loading ... 3", "Loading ... 2", "Loading ... 1"}) EXPECT_TRUE(Traced(n, 0)) << n;
    EXPECT_EQ(w->LoadDone, 1);
}
}  // namespace
