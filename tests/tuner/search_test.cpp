// The search steps against a synthetic load, with the test playing the reply
// decoder: one status reply per call, measuring the word last set.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <thread>
#include <utility>
#include <vector>

#include "amp/alarms.h"
#include "amp/commands.h"
#include "amp/ring.h"
#include "support/process.h"
#include "support/temp_root.h"
#include "tuner/l_network.h"
#include "tuner/memory.h"
#include "tuner/tune.h"
#include "tuner/tuneword.h"
#include "ui/screens.h"

namespace {
using SwrOf = std::function<float(uint32_t word)>;

// Steps that take a reading of the word set by the step before.
bool Measuring(int step) {
    return (step >= 202 && step <= 205) || (step >= 403 && step <= 406 && step != 405) || step == 603;
}

class TuneSteps : public ::testing::Test {
protected:
    void SetUp() override {
        InitTabErrori(w.get());
        w->StatoCP = 0;
        w->AutoTuneMode = 1;
        w->ModeWorkIdx = 0;
        w->Frequenza = 14070000;
        w->SWRescAutoTune = 0;
        w->AutoTuneMaxCicli = 0;
    }
    // One status reply: the link has drained the queue, the amplifier
    // transmits and reports the SWR of the present word.
    void Reply(const SwrOf& swr, bool alarm = false) {
        int c;
        while (TakeCmdLinear(w.get(), &c)) queued.push_back(c);
        w->CmdLinearFlush = 0;
        w->StatoAmpl2 = uint8_t(status2 | (alarm ? 0x02 : 0));
        w->PwrFwd = 10;
        w->SWR = swr(w->TuneVal);
        switch (int(w->StatoTune)) {
        case 1:
            if (w->SWR <= 10) w->StatoTune = 3;
            if (Measuring(w->CicliTune)) measured.push_back(w->TuneVal);
            TuneTask(w.get());
            break;
        case 2:  // "CPFFFF;" instead of a step
        case 3:  // the extra status poll
            w->StatoTune = 1;
            break;
        }
    }
    void Run(const SwrOf& swr, int maxReplies = 2000) {
        for (int i = 0; i < maxReplies && w->StatoTune != 0; ++i) Reply(swr);
        ASSERT_EQ(w->StatoTune, 0) << "search did not end";
    }
    void StartFine(int c, int l) {
        w->TuneVal = MakeTuneWord(c, l, 2);
        w->ByPassATU = 0;
        w->TuneFine = 1;
        GoTune(w.get());
        ASSERT_EQ(w->StatoTune, 1);
    }
    std::vector<std::pair<int, int>> CLValues() const {
        std::vector<std::pair<int, int>> out;
        for (uint32_t m : measured) out.push_back({DecodeCapacitaFromTuneval(m), DecodeInduttanzaFromTuneval(m)});
        return out;
    }
    std::vector<int> CValues() const {
        std::vector<int> out;
        for (uint32_t m : measured) out.push_back(DecodeCapacitaFromTuneval(m));
        return out;
    }

    TempRoot root;
    TestWorks w;
    std::vector<uint32_t> measured;  // words of the steps, in order
    std::vector<int> queued;
    uint8_t status2 = 0x01;  // the amplifier's status bits of each reply: transmitting
};

// A bowl around (C 505, L 100) on side A.
float Bowl(uint32_t word) {
    return 1.0f + 0.1f * float(std::abs(DecodeCapacitaFromTuneval(word) - 505) +
                               std::abs(DecodeInduttanzaFromTuneval(word) - 100));
}

TEST_F(TuneSteps, FineSearchStopsAtTheTopBankAndSweepsDownFromTheBest) {
    StartFine(500, 100);
    Run(Bowl);
    const std::vector<int> c = CValues();
    // Up from 500: 500..511 only, the rest of the span dropped.
    ASSERT_GE(c.size(), 13u);
    for (int i = 0; i < 12; ++i) EXPECT_EQ(c[i], 500 + i) << i;
    // Down from the best C of the upward sweep.
    EXPECT_EQ(c[12], 505);
    EXPECT_EQ(c[13], 504);
    for (int v : c) EXPECT_LE(v, 511);
    EXPECT_EQ(w->TuneVal, MakeTuneWord(505, 100, 2));
    EXPECT_FLOAT_EQ(w->SWRTune, 1.0f);
    EXPECT_EQ(LoadTuneValFromTabRam(w.get(), 3117, 0).C, 505);
    EXPECT_EQ(root.Read("/opt/set/atu_ant1.txt"), "3117 14070000 1 2 100 505\n");
}

// Each sweep of the fine search runs 20 steps each way from the best so far:
// with every reading equal, C and then L cover exactly 20 either side of the start.
TEST_F(TuneSteps, FineSearchSweepsTwentyEachWay) {
    StartFine(100, 200);
    Run([](uint32_t) { return 2.0f; });
    std::vector<std::pair<int, int>> want;
    for (int c = 100; c <= 120; ++c) want.push_back({c, 200});
    for (int c = 100; c >= 80; --c) want.push_back({c, 200});
    for (int l = 200; l <= 220; ++l) want.push_back({100, l});
    for (int l = 200; l >= 180; --l) want.push_back({100, l});
    EXPECT_EQ(CLValues(), want);
}

TEST_F(TuneSteps, EqualReadingsKeepTheFirstSetting) {
    StartFine(40, 60);
    Run([](uint32_t) { return 2.0f; });
    EXPECT_EQ(w->TuneVal, MakeTuneWord(40, 60, 2));

    // The complete search: its first setting, C 1 and L 1 on side A.
    measured.clear();
    w->TuneFine = 0;
    GoTune(w.get());
    Run([](uint32_t) { return 2.0f; });
    EXPECT_EQ(measured.size(), 180u) << "90 settings per side";
    EXPECT_EQ(w->TuneVal, MakeTuneWord(1, 1, 2));
}

// Each record keeps its own search: another record's TUNE key clearing its
// bookkeeping leaves this one's best setting to end on.
TEST_F(TuneSteps, AnotherRecordsSearchLeavesThisOnesBest) {
    w->TuneVal = MakeTuneWord(100, 50, 2);
    w->ValC = 100;
    w->ValL = 50;
    w->SWR = 1.5f;
    w->PwrFwd = 10;
    Clr_vTuneParam(w.get());
    TuneStepComplete(w.get());
    TestWorks other;
    Clr_vTuneParam(other.get());
    w->TuneVal = MakeTuneWord(1, 1, 2);
    w->SWR = 9.0f;
    TuneEnd(w.get());
    EXPECT_EQ(w->TuneVal, MakeTuneWord(100, 50, 2));
    EXPECT_FLOAT_EQ(w->SWR, 1.5f);
}

// An amplifier alarm makes the step count as SWR 100: the bowl's minimum,
// measured under the alarm, loses to its neighbours.
TEST_F(TuneSteps, StepUnderAmplifierAlarmCountsAsSwr100) {
    StartFine(500, 100);
    bool alarmed = false;
    for (int i = 0; i < 2000 && w->StatoTune != 0; ++i) {
        const bool alarm =
            !alarmed && DecodeCapacitaFromTuneval(w->TuneVal) == 505 && w->StatoTune == 1 && w->CicliTune == 202;
        Reply(Bowl, alarm);
        if (alarm) {
            alarmed = true;
            EXPECT_EQ(w->StatoTune, 2) << "the protection handshake comes before the next step";
        }
    }
    ASSERT_TRUE(alarmed);
    EXPECT_EQ(w->StatoTune, 0);
    EXPECT_EQ(DecodeCapacitaFromTuneval(w->TuneVal), 504);
}

// A search that has decided to end runs until its pause is over. Meanwhile
// the TUNE key and the display loop's start neither wait for the pause nor
// start a new search.
TEST_F(TuneSteps, KeyAndStartWhileTheSearchEndsStartNothing) {
    w->SWRescAutoTune = 1.5f;
    w->IdxSoglieTS = 3;   // -1 once the ending is over
    StartFine(505, 100);  // the bowl's minimum: the first reading meets the target
    std::thread link([&] { Run(Bowl); });
    // The tune is stored before the pause.
    const bool stored = WaitUntil([&] { return root.Exists("/opt/set/atu_ant1.txt"); }, 5000);
    if (stored) {
        GoTune(w.get());
        StartAutotune(w.get());
    }
    const int thresholdsOnReturn = w->IdxSoglieTS;
    link.join();
    ASSERT_TRUE(stored);
    EXPECT_EQ(thresholdsOnReturn, 3) << "the calls waited for the end of the pause";
    EXPECT_EQ(w->StatoTune, 0);
    int c;
    std::vector<int> rest;
    while (TakeCmdLinear(w.get(), &c)) rest.push_back(c);
    EXPECT_EQ(rest, std::vector<int>{CMD_AT}) << "only the ending's attenuator, no new search";
    EXPECT_EQ(root.Read("/opt/set/atu_ant1.txt"), "3117 14070000 1 2 100 505\n");
}

TEST_F(TuneSteps, CycleLimitEndsWithoutStoringAndSwitchesProtectionOn) {
    struct Case {
        float target;
        int alarm;
    } cases[] = {{0.0f, 12}, {1.01f, 13}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.alarm);
        DeleteErrore(w.get(), 12);
        DeleteErrore(w.get(), 13);
        w->SWRescAutoTune = k.target;
        w->TuneFine = 0;
        w->AutoTuneMaxCicli = 4;  // 100 steps
        GoTune(w.get());
        for (int i = 0; i < 30; ++i) Reply(Bowl);
        const uint32_t best = w->search.miglioretuneParam.TuneVal;
        w->search.cnttune = 101;
        queued.clear();
        Reply(Bowl);
        EXPECT_EQ(w->StatoTune, 0);
        EXPECT_EQ(ExistError(w.get(), k.alarm), 1);
        EXPECT_EQ(ExistError(w.get(), 18), 0);
        EXPECT_EQ(w->TuneVal, best) << "the best word is the one sent last";
        EXPECT_FALSE(root.Exists("/opt/set/atu_ant1.txt"));
        int c;
        while (TakeCmdLinear(w.get(), &c)) queued.push_back(c);
        EXPECT_EQ(queued, (std::vector<int>{CMD_AT, CMD_MP1, CMD_AT_FULL}));
        EXPECT_EQ(w->IdxSoglieTS, -1);
    }
}

// No step is measured without a carrier: with the EXT IO transceiver its
// transmit flag counts, with any other source the amplifier's transmit bit.
TEST_F(TuneSteps, SearchesWaitForTheCarrier) {
    struct Case {
        int mode;
        bool ampTx, trxTx, steps;
    } const cases[] = {
        {0, false, false, false}, {0, false, true, false}, {0, true, false, true},
        {1, false, false, false}, {1, true, false, false}, {1, false, true, true},
    };
    for (int fine : {1, 0}) {
        for (const Case& k : cases) {
            SCOPED_TRACE(testing::Message()
                         << "fine " << fine << " mode " << k.mode << " amp " << k.ampTx << " trx " << k.trxTx);
            w->ModeWorkIdx = k.mode;
            w->TxEsterno = k.trxTx ? 1 : 0;
            status2 = uint8_t(k.ampTx ? 0x01 : 0x00);
            w->TuneFine = uint8_t(fine);
            w->TuneVal = MakeTuneWord(100, 100, 2);
            measured.clear();
            w->search.cnttune = 0;
            StartAutotune(w.get());
            for (int i = 0; i < 6; ++i) Reply([](uint32_t) { return 20.0f; });
            if (k.steps) {
                EXPECT_FALSE(measured.empty());
                EXPECT_GT(w->search.cnttune, 0);
            } else {
                EXPECT_TRUE(measured.empty());
                EXPECT_EQ(w->search.cnttune, 0);
                EXPECT_EQ(w->CicliTune, fine ? 201 : 401);
            }
        }
    }
}

// The complete search leaves the manual-tune screen showing its best setting.
TEST_F(TuneSteps, CompleteSearchShowsItsBestOnTheManualTuneScreen) {
    const uint32_t best = MakeTuneWord(64, 8, 2);
    for (int label : {BottomLabel(1), BottomLabel(3), BottomLabel(5)})
        SetNovamenuLabel(w.get(), kStateManualTune, label, "keep");
    w->MenuState = kStateManualTune;
    w->TuneFine = 0;
    GoTune(w.get());
    Run([best](uint32_t word) { return word == best ? 1.2f : 3.0f; });
    EXPECT_EQ(w->TuneVal, best);
    EXPECT_STREQ(Novamenu[kStateManualTune].labels[BottomLabel(1)], "LC") << "side A; side B was set last";
    EXPECT_STREQ(Novamenu[kStateManualTune].labels[BottomLabel(3)], "     8");
    EXPECT_STREQ(Novamenu[kStateManualTune].labels[BottomLabel(5)], "     64");
}

TEST_F(TuneSteps, NoSearchWhileBypassedOrWithoutTuner) {
    w->ByPassATU = 1;
    GoTune(w.get());
    EXPECT_EQ(w->StatoTune, 0);
    w->ByPassATU = 0;
    w->TUNEenabled = 0x80;  // tuner not installed
    GoTune(w.get());
    EXPECT_EQ(w->StatoTune, 0);
    w->TUNEenabled = 0;
    w->AutoTuneMode = 0;
    GoTune(w.get());
    EXPECT_EQ(w->StatoTune, 0);
    EXPECT_EQ(w->AlertFlags & 0x20, 0x20) << "\"TUNE not Enabled.\"";
}
// The search's set-up goes into the ring whole or not at all: with no room
// for it (or for its ordinary commands only in part) no search starts and
// nothing of it is queued, and the next try sends all of it.
TEST_F(TuneSteps, SearchStartsOnlyWithItsWholeSetUp) {
    w->ModeWorkIdx = 1;
    w->ByPassATU = 0;
    w->StatoAmpl1 = 0x01;  // the amplifier has a receive antenna: AN0 belongs to the set-up
    struct Starter {
        const char* what;
        std::function<void()> start;
        uint8_t started;  // StatoAutoTune of a search that started
    } const starters[] = {
        {"TUNE key", [&] { GoTune(w.get()); }, 0x10},
        {"transmission", [&] { TuneOnTransmit(w.get(), 1); }, 0x02},
    };
    const std::vector<int> setUp = {CMD_MP1, CMD_AT_TUNE, CMD_TS, CMD_CP, CMD_MP0, CMD_AN};
    for (const Starter& s : starters) {
        for (int waiting : {19, 21}) {
            SCOPED_TRACE(testing::Message() << s.what << ", " << waiting << " waiting");
            w->StatoAutoTune = 0;
            w->SogliaTS1 = 2000;
            w->AntennaRx = 2;
            while (CmdLinearCount(w.get()) < waiting) IncPNTIn_CMDLinear(CMD_FM, w.get());
            s.start();
            EXPECT_EQ(w->StatoTune, 0);
            EXPECT_EQ(w->StatoAutoTune, 0);
            EXPECT_EQ(w->SogliaTS1, 2000);
            EXPECT_EQ(w->AntennaRx, 2);
            int c;
            while (TakeCmdLinear(w.get(), &c)) EXPECT_EQ(c, CMD_FM);

            s.start();
            EXPECT_EQ(w->StatoTune, 1);
            EXPECT_EQ(w->StatoAutoTune, s.started);
            EXPECT_EQ(w->SogliaTS1, 4095);
            EXPECT_EQ(w->AntennaRx, 0);
            std::vector<int> sent;
            while (TakeCmdLinear(w.get(), &c)) sent.push_back(c);
            EXPECT_EQ(sent, setUp);
            w->StatoTune = 0;
            w->CmdLinearFlush = 0;
        }
    }
}

// The transmit-triggered tune handshake with the EXT IO transceiver.
TEST_F(TuneSteps, TransmitTriggeredTuneHandshake) {
    w->ModeWorkIdx = 1;
    w->ByPassATU = 0;
    // A transmission starts a search once the start delay has run out.
    w->RitardoTune = 2;
    TuneOnTransmit(w.get(), 1);
    TuneOnTransmit(w.get(), 1);
    EXPECT_EQ(w->StatoTune, 0);
    EXPECT_EQ(w->RitardoTune, 0);
    TuneOnTransmit(w.get(), 1);
    EXPECT_EQ(w->StatoTune, 1);
    EXPECT_EQ(w->StatoAutoTune, 0x02);
    TuneOnTransmit(w.get(), 1);
    EXPECT_EQ(w->StatoAutoTune, 0x02) << "one search per transmission";

    // After the search the return to receive is sent (bit 3); some passes later all is clear.
    EscAutoTune(w.get(), 0);
    EXPECT_EQ(w->StatoAutoTune & 0x04, 0x04);
    w->StatoAutoTune = 0x02 | 0x08;  // the link sent the request
    for (int i = 0; i < 10; ++i) TuneOnTransmit(w.get(), 0);
    EXPECT_EQ(w->StatoAutoTune, 0x0A);
    TuneOnTransmit(w.get(), 0);
    EXPECT_EQ(w->StatoAutoTune, 0);

    // The TUNE key with this transceiver asks for a tune carrier ...
    w->TuneFine = 1;
    GoTune(w.get());
    EXPECT_EQ(w->StatoAutoTune, 0x10);
    int c;
    while (TakeCmdLinear(w.get(), &c)) {
    }
    TuneOnTransmit(w.get(), 0);
    EXPECT_EQ(w->StatoAutoTune, 0x30);
    // ... and gives up with alarm 14 when it never comes.
    w->StatoAutoTune = 0x10 | 0x40;
    for (int i = 0; i < 30; ++i) TuneOnTransmit(w.get(), 0);
    EXPECT_EQ(w->StatoTune, 1);
    TuneOnTransmit(w.get(), 0);
    EXPECT_EQ(w->StatoTune, 0);
    EXPECT_EQ(ExistError(w.get(), 14), 1);
    EXPECT_EQ(w->StatoAutoTune & 0x50, 0);
}

// With AutoTuneTipo "0" the complete search measures the single-bit settings
// in their order: side A then side B, L running fastest up to one past its
// last bank (no inductor), then C doubling.
TEST_F(TuneSteps, TipoZeroKeepsTheCompleteSearchsSequence) {
    w->setup->AutoTuneTipo = '0';
    w->TuneFine = 0;
    GoTune(w.get());
    Run([](uint32_t word) { return 2.0f + float(DecodeCapacitaFromTuneval(word) % 3); });
    std::vector<uint32_t> want;
    for (int mode : {2, 1})
        for (int c = 1; c < 512; c *= 2)
            for (int l = 1; l <= 512; l *= 2) want.push_back(MakeTuneWord(c, l & 511, mode));
    EXPECT_EQ(measured, want);
}

// A load the network matches on side B (12.5 - j80 at the fixture's 14.07 MHz).
float DeepLoad(uint32_t word) {
    static const testnet::Network net{{12.5, -80}, 14.07e6};
    const uint8_t side = (word & kTuneSideBBit) ? kDeepSideB : kDeepSideA;
    return net(
        DeepSetting{side, uint16_t(DecodeCapacitaFromTuneval(word)), uint16_t(DecodeInduttanzaFromTuneval(word))});
}

bool OneSide(uint32_t word) {
    const uint32_t mode = word & kTuneModeBits;
    return mode == kTuneSideABit || mode == kTuneSideBBit;
}

class DeepSteps : public TuneSteps {
protected:
    void StartDeep() {
        w->setup->AutoTuneTipo = '1';
        w->TuneFine = 0;
        w->ByPassATU = 0;
        GoTune(w.get());
        ASSERT_EQ(w->StatoTune, 1);
        ASSERT_EQ(w->CicliTune, 600);
    }
    // A few replies (the first may be the extra poll after a step) until the search has ended.
    void ReplyUntilIdle(const SwrOf& swr, bool alarm = false) {
        for (int i = 0; i < 8 && w->StatoTune != 0; ++i) Reply(swr, alarm);
    }
    // The lowest reading measured so far, the first of equals.
    uint32_t BestSoFar(const SwrOf& swr) const {
        uint32_t best = 0;
        float low = 1e9f;
        for (uint32_t m : measured)
            if (swr(m) < low) {
                low = swr(m);
                best = m;
            }
        return best;
    }
};

TEST_F(DeepSteps, EndsOnTheBestItMeasuredAndStoresIt) {
    StartDeep();
    Run(DeepLoad);
    EXPECT_LE(measured.size(), size_t(kDeepMaxReadings));
    for (uint32_t m : measured) ASSERT_TRUE(OneSide(m)) << std::hex << m;
    const uint32_t best = BestSoFar(DeepLoad);
    EXPECT_EQ(w->TuneVal, best);
    EXPECT_FLOAT_EQ(w->SWRTune, DeepLoad(best));
    EXPECT_LT(w->SWRTune, 1.1f);
    char line[64];
    snprintf(line, sizeof line, "3117 14070000 1 %d %d %d\n", DecodeModoFromTuneval(best),
             DecodeInduttanzaFromTuneval(best), DecodeCapacitaFromTuneval(best));
    EXPECT_EQ(root.Read("/opt/set/atu_ant1.txt"), line);
    EXPECT_EQ(ExistError(w.get(), 18), 0);
}

// A reading below the target ends the search on that setting, stored.
TEST_F(DeepSteps, TargetEndsOnTheReadingThatMetIt) {
    w->SWRescAutoTune = 1.5f;
    StartDeep();
    Run(DeepLoad);
    ASSERT_FALSE(measured.empty());
    EXPECT_LT(DeepLoad(measured.back()), 1.5f);
    for (size_t i = 0; i + 1 < measured.size(); ++i) EXPECT_GE(DeepLoad(measured[i]), 1.5f) << i;
    EXPECT_EQ(w->TuneVal, measured.back());
    EXPECT_TRUE(root.Exists("/opt/set/atu_ant1.txt"));
}

// Every way out of the deep search but its normal end puts the best setting
// measured back on the amplifier and stores nothing.
TEST_F(DeepSteps, WaysOutRestoreTheBestMeasuredAndStoreNothing) {
    struct Case {
        const char* what;
        std::function<void()> wayOut;  // in the middle of the search
        int alarm;                     // raised by the way out, or 0
        bool resent;                   // the best word is queued to the amplifier
    } const cases[] = {
        {"carrier stops",
         [this] {
             status2 = 0;
             ReplyUntilIdle(DeepLoad);
         },
         0, true},
        {"time-out",
         [this] {
             w->search.cnttune = 101;
             ReplyUntilIdle(DeepLoad);
         },
         12, false},
        {"TUNE key", [this] { GoTune(w.get()); }, 0, true},
        {"amplifier alarms", [this] { ReplyUntilIdle(DeepLoad, true); }, 0, true},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        DeleteErrore(w.get(), 12);
        status2 = 0x01;
        measured.clear();
        w->AutoTuneMaxCicli = 4;
        StartDeep();
        // On until a reading has moved the tuner away from the best so far.
        for (int i = 0; i < 200 && (measured.size() < 4 || w->TuneVal == BestSoFar(DeepLoad)); ++i) Reply(DeepLoad);
        ASSERT_NE(w->StatoTune, 0);
        const uint32_t best = BestSoFar(DeepLoad);
        ASSERT_NE(w->TuneVal, best) << "the search has moved on from its best";
        int c;
        while (TakeCmdLinear(w.get(), &c)) {
        }
        queued.clear();
        k.wayOut();
        EXPECT_EQ(w->StatoTune, 0);
        EXPECT_EQ(w->TuneVal, best);
        EXPECT_EQ(w->search.miglioretuneParam.TuneVal, best);
        while (TakeCmdLinear(w.get(), &c)) queued.push_back(c);
        EXPECT_EQ(std::count(queued.begin(), queued.end(), CMD_MT_SET), k.resent ? 1 : 0);
        EXPECT_FALSE(root.Exists("/opt/set/atu_ant1.txt"));
        EXPECT_EQ(ExistError(w.get(), 18), 0);
        if (k.alarm) {
            EXPECT_EQ(ExistError(w.get(), k.alarm), 1);
        }
    }
}

// Readings that jump and a load no setting matches: the search ends within
// its count on the best reading, every word one side only; above 6 it raises
// alarm 18 and stores nothing.
TEST_F(DeepSteps, BadReadingsEndWithinTheLimit) {
    struct Case {
        const char* what;
        SwrOf swr;
        bool stored;
    } const cases[] = {
        {"noise", [](uint32_t word) { return 1.5f + float((word * 2654435761u) >> 22) / 100.0f; }, true},
        {"unmatchable", [](uint32_t word) { return 7.0f + float(DecodeInduttanzaFromTuneval(word) % 5); }, false},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        DeleteErrore(w.get(), 18);
        measured.clear();
        root.Write("/opt/set/atu_ant1.txt", "");
        StartDeep();
        Run(k.swr, 2 * kDeepMaxReadings + 20);  // a reading of 10 or less takes an extra poll
        EXPECT_LE(measured.size(), size_t(kDeepMaxReadings));
        for (uint32_t m : measured) ASSERT_TRUE(OneSide(m)) << std::hex << m;
        EXPECT_EQ(w->TuneVal, BestSoFar(k.swr));
        EXPECT_EQ(root.Read("/opt/set/atu_ant1.txt").empty(), !k.stored);
        EXPECT_EQ(ExistError(w.get(), 18), k.stored ? 0 : 1);
    }
}
}  // namespace
