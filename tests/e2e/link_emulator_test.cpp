// The link thread against the amplifier emulator over a pseudo-terminal.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include "amp/alarms.h"
#include "amp/commands.h"
#include "amp/link.h"
#include "amp/ring.h"
#include "support/process.h"
#include "support/start_burst.h"
#include "support/temp_root.h"

namespace {
using namespace std::chrono_literals;

class LinkEmulator : public ::testing::Test {
protected:
    void SetUp() override {
        snprintf(w->setup->LinPort, sizeof w->setup->LinPort, "/dev/ttyAMA0");
        InitTabErrori(w.get());
    }
    void Start() { link = std::thread(Linear, w.get()); }
    void TearDown() override {
        w->Run = 0;
        if (link.joinable()) link.join();
    }
    // Offset of the emulator log now, to look only at what follows.
    size_t Mark() const { return emu.Log().size(); }
    // Waits for `n` good commands after `from`.
    std::vector<std::string> Commands(size_t from, size_t n, int timeoutMs = 10000) {
        WaitUntil([&] { return emu.Received(from).size() >= n; }, timeoutMs);
        return emu.Received(from);
    }

    TempRoot root;
    TestWorks w;
    AmpEmu emu{root.path()};
    std::thread link;
};

// A port missing at start is the display's fatal error; when the failed-link
// dialog asks, the link opens it again and talks to the amplifier.
TEST(LinkReopen, APortMissingAtStartIsOpenedWhenAsked) {
    TempRoot root;
    TestWorks w;
    snprintf(w->setup->LinPort, sizeof w->setup->LinPort, "/dev/ttyAMA0");
    InitTabErrori(w.get());
    std::thread link(Linear, w.get());
    EXPECT_TRUE(WaitUntil([&] { return w->ErrFatal == 1; }, 5000));
    EXPECT_LT(w->linFD, 0);
    AmpEmu emu(root.path());
    w->ErrFatal = -1;
    w->LinReopen = 1;
    EXPECT_TRUE(WaitUntil([&] { return emu.Received(0).size() >= 2; }, 10000)) << "commands reach the amplifier";
    EXPECT_NE(w->ErrFatal, 1);
    w->Run = 0;
    link.join();
}

TEST_F(LinkEmulator, BurstAlternatesWithStatusPollsThenIdlePollsStAndFm) {
    InitMicroCmd(w.get());
    Start();
    auto got = Commands(0, 40);
    ASSERT_GE(got.size(), 40u);
    const std::vector<std::string>& burst = kStartBurst;
    for (size_t i = 0; i < burst.size(); ++i) {
        EXPECT_EQ(got[2 * i], "ST;") << i;
        EXPECT_EQ(got[2 * i + 1], burst[i]) << i;
    }
    for (size_t i = 2 * burst.size(); i + 1 < got.size(); i += 2) {
        EXPECT_EQ(got[i], "ST;") << i;
        EXPECT_EQ(got[i + 1], "FM;") << i;
    }
    EXPECT_EQ(w->StatoCP & 1, 0) << "the CP reply completes the protection handshake";
    EXPECT_EQ(w->FrequenzaFM, 14070000);
    EXPECT_EQ(w->CntRetray, 0);
}

TEST_F(LinkEmulator, FlushSendsTheQueueBackToBack) {
    Start();
    Commands(0, 4);
    size_t from = Mark();
    // Queued first, then flagged, as the callers do: a flag raised over an
    // empty ring is cleared by the next reply.
    for (int c : {CMD_MP0, CMD_AB1, CMD_SA, CMD_AN, CMD_MP1}) IncPNTIn_CMDLinear(c, w.get());
    w->CmdLinearFlush = 1;
    auto got = Commands(from, 12);
    std::vector<std::string> expected = {"MP0;", "AB1;", "SA1;", "AN0;", "MP1;"};
    auto at = std::search(got.begin(), got.end(), expected.begin(), expected.end());
    EXPECT_NE(at, got.end()) << "queued commands were interleaved with polls";
    EXPECT_TRUE(WaitUntil([&] { return w->CmdLinearFlush == 0; }, 3000));
}

// Every kind of bad reply makes the link write the command four times, give
// it up with alarm 4, and go back to the status poll.
TEST_F(LinkEmulator, BadRepliesAreRetriedThenAbandonedAndTheLinkRecovers) {
    w->StatoCP = 0;
    Start();
    Commands(0, 4);
    for (const char* mode : {"reject", "garbage", "short", "drop"}) {
        SCOPED_TRACE(mode);
        DeleteErrore(w.get(), 4);
        w->TimerErrRetray = 0;
        size_t from = Mark();
        emu.Control(std::string("fault ") + mode + " 4");
        ASSERT_TRUE(WaitUntil([&] { return ExistError(w.get(), 4) == 1; }, 15000));
        auto got = Commands(from, 6);
        // The first four commands after the fault are the same command written four times.
        ASSERT_GE(got.size(), 6u);
        EXPECT_EQ(got[0], got[1]);
        EXPECT_EQ(got[1], got[2]);
        EXPECT_EQ(got[2], got[3]);
        char title[30], text[30];
        GetErroreText(w.get(), 4, title, text);
        EXPECT_EQ(std::string(text), "Err " + got[0].substr(0, 2));
        // Recovery: status polls and answers again.
        size_t after = Mark();
        EXPECT_TRUE(WaitUntil([&] { return emu.Received(after).size() >= 4; }, 5000));
        EXPECT_EQ(w->CntRetray, 0);
    }
}

// A frame nobody asked for (a copy of the reply, noise or a lone ';' behind
// it, a late rejection of the previous command in front of it) never stands in
// for the reply to the command just written: the status poll keeps
// alternating with the counter query and nothing is resent.
TEST_F(LinkEmulator, SpuriousFramesNeverTakeThePlaceOfTheReply) {
    Start();
    Commands(0, 4);
    for (const char* mode : {"extra", "noise", "lone", "late"}) {
        SCOPED_TRACE(mode);
        const int resends = w->NumRetray;
        const size_t from = Mark();
        emu.Control(std::string("fault ") + mode + " on");
        const auto got = Commands(from, 24);
        emu.Control(std::string("fault ") + mode + " off");
        ASSERT_GE(got.size(), 24u);
        for (size_t i = 0; i < got.size(); ++i) {
            EXPECT_TRUE(got[i] == "ST;" || got[i] == "FM;") << i << ": " << got[i];
            if (i > 0) {
                EXPECT_NE(got[i], got[i - 1]) << "at " << i;
            }
        }
        EXPECT_EQ(w->NumRetray, resends);
        // The emulator did send two frames where one was asked for.
        const std::string log = emu.Log().substr(from);
        bool doubled = false;
        for (size_t at = log.find("\nTX "); at != std::string::npos && !doubled; at = log.find("\nTX ", at + 1)) {
            const std::string line = log.substr(at + 1, log.find('\n', at + 1) - at - 1);
            doubled = std::count(line.begin(), line.end(), ';') > 1;
        }
        EXPECT_TRUE(doubled);
    }
}

TEST_F(LinkEmulator, LowerCaseCrcRepliesAreStillDecoded) {
    Start();
    Commands(0, 4);
    emu.Control("fault lowercrc on");
    emu.Control("freq 7100000");
    EXPECT_TRUE(WaitUntil([&] { return w->FrequenzaFM == 7100000; }, 5000));
}

}  // namespace
