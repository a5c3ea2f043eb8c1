// The amplifier link never waits on drawing: while another thread holds the
// drawing lock for a whole 2 s, the link goes on polling the amplifier
// emulator, and the changes it makes to what the labels show (an attenuator
// the amplifier switched in itself, the network of a recalled tuning) still
// happen; the labels carry them once the lock is free again.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include "amp/alarms.h"
#include "amp/commands.h"
#include "amp/link.h"
#include "amp/ring.h"
#include "display/draw_lock.h"
#include "support/process.h"
#include "support/temp_root.h"
#include "tuner/memory.h"
#include "tuner/tuneword.h"
#include "ui/screens.h"

namespace {

using Clock = std::chrono::steady_clock;

int Count(const std::vector<std::string>& seen, const std::string& text) {
    return int(std::count(seen.begin(), seen.end(), text));
}

TEST(LinkAndDrawing, ExchangesGoOnWhileTheDrawingLockIsHeld) {
    TempRoot root;
    TestWorks w;
    InitTabErrori(w.get());
    InitNovamenu(w.get());
    snprintf(w->setup->LinPort, sizeof w->setup->LinPort, "/dev/ttyAMA0");
    w->Frequenza = 14070000;  // memory slot 3117
    SaveTuneValsuTabRam(w.get(), TuneSlot{1, 2, 55, 66}, 3117, 0);
    char tuneWord[16];
    snprintf(tuneWord, sizeof tuneWord, "MT1%08X;", unsigned(MakeTuneWord(66, 55, 2)));
    AmpEmu amp(root.path());
    std::thread link(Linear, w.get());
    ASSERT_NE(WaitForText(amp.logPath(), "RX ST; ok", 5000), std::string::npos);

    std::vector<std::string> seen;
    bool attenuatorFollowed = false, wordOut = false;
    {
        DrawLock drawing(w.get());
        const auto until = Clock::now() + std::chrono::seconds(2);
        const size_t from = amp.Log().size();
        w->MenuState = kStateMain;
        amp.Control("status1 C");  // the amplifier switched both pads in by itself
        attenuatorFollowed = WaitUntil([&] { return w->Attenuator == 3; }, 1500);
        w->MenuState = kStateManualTune;
        IncPNTIn_CMDLinear(CMD_MT_MEM, w.get());
        wordOut = WaitUntil([&] { return Count(amp.Received(from), tuneWord) == 1; }, 1500);
        std::this_thread::sleep_until(until);
        seen = amp.Received(from);
    }
    w->Run = 0;
    link.join();

    EXPECT_TRUE(attenuatorFollowed) << "the status reply was not decoded";
    EXPECT_TRUE(wordOut) << "the recalled tuning did not go out";
    EXPECT_GE(Count(seen, "ST;"), 5) << "status polls stopped while the screen was drawn";
    EXPECT_STREQ(Novamenu[kStateMain].labels[BottomLabel(2)], "  5dB");
    EXPECT_STREQ(Novamenu[kStateManualTune].labels[BottomLabel(1)], " LC");
}

}  // namespace
