// Frequency following: filter, thresholds, band table row and stored tuning.

#include "tuner/following.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "amp/commands.h"
#include "amp/ring.h"
#include "support/state_probe.h"
#include "support/temp_root.h"
#include "tuner/memory.h"
#include "tuner/tuneword.h"
#include "ui/screens.h"

namespace {

// Builds a band table row; fields not given stay zero. The antenna is numbered from 1 with 0
// meaning leave it as it is, while AntennaIdx counts from 0. Drive is in watts, ValTQ in
// milliwatts.
AntennaBand Band(uint32_t lo, uint32_t hi, int amp, int ant, int atuBypass, int att, float drive) {
    AntennaBand b{};
    b.FreqMin = lo;
    b.FreqMax = hi;
    b.AmpOn = uint8_t(amp);
    b.Antenna = uint8_t(ant);
    b.AtuBypass = uint8_t(atuBypass);
    b.AttStep = uint8_t(att);
    b.DrivePower = drive;
    return b;
}

TEST(FollowTables, FilterRowIsTheFirstEnabledOneHoldingTheFrequency) {
    TestWorks w;
    w->tabFiltri[0] = FiltroRow{7000000, 7300000, 0};  // disabled
    w->tabFiltri[2] = FiltroRow{7000000, 7300000, 2};  // not selectable either
    w->tabFiltri[3] = FiltroRow{7000000, 7300000, 1};
    w->tabFiltri[4] = FiltroRow{7200000, 14350000, 1};  // overlaps row 3
    w->tabFiltri[7] = FiltroRow{0, 54000000, 1};
    struct Case {
        int32_t f;
        int pattern;
    } cases[] = {{7000000, 1 << 3}, {7300000, 1 << 3},  {7250000, 1 << 3},
                 {7300001, 1 << 4}, {14350000, 1 << 4}, {1800000, 1 << 7}};
    for (const Case& c : cases) {
        w->FiltroRele = 0;
        w->Frequenza = c.f;
        SetFilterFromfreq(w.get());
        EXPECT_EQ(w->FiltroRele, c.pattern) << c.f;
        EXPECT_EQ(Drain(w.get()), std::vector<int>{CMD_SF}) << c.f;
        SetFilterFromfreq(w.get());
        EXPECT_TRUE(Drain(w.get()).empty()) << "unchanged filter is not sent again";
    }
    w->Frequenza = 60000000;  // no row
    w->FiltroRele = 0x10;
    SetFilterFromfreq(w.get());
    EXPECT_EQ(w->FiltroRele, 0x10);
    EXPECT_TRUE(Drain(w.get()).empty());
}

TEST(FollowTables, ThresholdsAreConvertedCappedAndSentOncePerRow) {
    TestWorks w;
    BandCfgRow rows[3]{};
    // A row applies from its first value up to the start of the next one, so 7.1 MHz belongs to
    // row 0 (1.8 to 10 MHz). The last row only closes the range.
    rows[0] = BandCfgRow{1800000, 0, 5e-6f, 3e-6f, 5.5e-6f, -0.007f, 100, 10, 5, 20, {}, {}, 0};
    rows[1] = BandCfgRow{10000000, 0, 5e-6f, 3e-6f, 5.5e-6f, -0.007f, 1, 2, 3, 4, {}, {}, 0};
    rows[2] = BandCfgRow{30000000, 0, 1, 1, 1, 0, 1, 1, 1, 1, {}, {}, 0};
    w->BandCfg = rows;
    w->NumBandCfg = 3;
    w->Frequenza = 7100000;
    // No row has been applied yet, so the first call counts as a change.
    w->IdxSoglieTS = -1;
    SearchCambioSoglie_TS(w.get());
    EXPECT_EQ(w->SogliaTS1, 4095) << "100 W / 5.5e-6 is 4264 raw, capped";
    // A limit in watts becomes a raw reading by a square root: 20 / 5e-6 is 4000000, whose root is
    // 2000. The first threshold follows the same rule before its cap.
    EXPECT_EQ(w->SogliaTS2, 2000);  // sqrt(20 / 5e-6)
    EXPECT_EQ(w->SogliaTS3, 1290);  // sqrt(5 / 3e-6), truncated
    EXPECT_EQ(w->SogliaTS4, 2915);  // 10 A
    EXPECT_EQ(w->IdxSoglieTS, 0);
    EXPECT_EQ(Drain(w.get()), std::vector<int>{CMD_TS});
    w->Frequenza = 7200000;  // same row
    SearchCambioSoglie_TS(w.get());
    EXPECT_TRUE(Drain(w.get()).empty());
    w->Frequenza = 40000000;  // at or above the last row's start: no row
    SearchCambioSoglie_TS(w.get());
    EXPECT_TRUE(Drain(w.get()).empty());
    EXPECT_EQ(w->IdxSoglieTS, 0);
}

// At start-up the frequency is 0 until the first counter reading or block:
// the built-in thresholds go out, and the first row's own thresholds must
// still follow once a frequency in its segment comes.
TEST(FollowTables, BuiltInThresholdsGiveWayToTheFirstRowsOwn) {
    TestWorks w;
    BandCfgRow rows[2]{};
    rows[0] = BandCfgRow{1800000, 0, 5e-6f, 3e-6f, 5.5e-6f, -0.007f, 1, 2, 3, 4, {}, {}, 0};
    rows[1] = BandCfgRow{30000000, 0, 1, 1, 1, 0, 1, 1, 1, 1, {}, {}, 0};
    w->BandCfg = rows;
    w->NumBandCfg = 2;
    w->Frequenza = 0;
    w->IdxSoglieTS = -1;
    SearchCambioSoglie_TS(w.get());
    EXPECT_EQ(Drain(w.get()), std::vector<int>{CMD_TS});
    EXPECT_EQ(w->SogliaTS3, 1500) << "built in";
    SearchCambioSoglie_TS(w.get());
    EXPECT_TRUE(Drain(w.get()).empty()) << "sent once";
    w->Frequenza = 1850000;  // row 0
    SearchCambioSoglie_TS(w.get());
    EXPECT_EQ(Drain(w.get()), std::vector<int>{CMD_TS});
    EXPECT_EQ(w->SogliaTS3, 999);  // sqrt(3 / 3e-6), truncated
    EXPECT_EQ(w->IdxSoglieTS, 0);
    w->Frequenza = 0;  // a reading of 0 later loosens nothing
    SearchCambioSoglie_TS(w.get());
    EXPECT_TRUE(Drain(w.get()).empty());
    EXPECT_EQ(w->SogliaTS3, 999);
}

// Three bands with starting values chosen so that following row 0 changes everything at once: the
// antenna goes from index 0 to 1, the amplifier from bypass to in line, the attenuator from 0 to 2
// and the tune power from 0. Tests read the effects from the ring and the state.
class BandFollow : public ::testing::Test {
protected:
    void SetUp() override {
        w->tabAntenna[0] = Band(7000000, 7300000, 1, 2, 0, 2, 5.06f);
        w->tabAntenna[1] = Band(14000000, 14350000, 0, 0, 1, 0, 0.05f);
        w->tabAntenna[2] = Band(21000000, 21450000, 1, 7, 1, 9, 0.0f);  // corrupt row
        w->NumTabAntenna = 3;
        w->AntennaIdx = 0;
        w->ByPassAmpl = 1;
        w->Attenuator = 0;
        w->ValTQ = 0;
        w->MenuState = kStateMain;
    }
    TempRoot root;
    TestWorks w;
};

TEST_F(BandFollow, RowIsAppliedAndNothingIsSentAgainWhenNothingChanged) {
    w->Frequenza = 7300000;  // inclusive upper edge
    GestioneAntennaAutomatica(w.get());
    EXPECT_EQ(w->IdxBanda, 0);
    EXPECT_EQ(w->AntennaIdx, 1);
    EXPECT_STREQ(Novamenu[kStateMain].labels[BottomLabel(3)], "Auto 2");
    EXPECT_EQ(w->Attenuator, 2);
    EXPECT_EQ(w->AttenuatorLbl, 2);
    EXPECT_EQ(w->ValTQ, 5000) << "5.06 W is 5000 mW after rounding down";
    EXPECT_EQ(w->StatoTQ & 1, 1);
    // No tuning stored for 40 m on antenna 2: the tuner is reset.
    EXPECT_EQ(Drain(w.get()), (std::vector<int>{CMD_SA, CMD_MT_RESET, CMD_AB0, CMD_AT}));

    // The amplifier now reports it is in line; the same row changes nothing
    // but the tuner recall, which depends on the exact frequency.
    w->ByPassAmpl = 0;
    // Cleared by hand so that a second request for tune power would show. ValTQ already holds
    // 5000, so the flag has to stay down.
    w->StatoTQ = 0;
    GestioneAntennaAutomatica(w.get());
    EXPECT_EQ(Drain(w.get()), std::vector<int>{CMD_MT_RESET});
    EXPECT_EQ(w->StatoTQ, 0);
}

TEST_F(BandFollow, AntennaZeroNoPowerAndBypassedAmplifier) {
    w->AntennaIdx = 2;
    w->ByPassAmpl = 0;
    // A value no row yields, so any write to it is noticed.
    w->ValTQ = 1234;
    w->Frequenza = 14000000;  // inclusive lower edge
    GestioneAntennaAutomatica(w.get());
    EXPECT_EQ(w->IdxBanda, 1);
    EXPECT_EQ(w->AntennaIdx, 2) << "antenna 0 leaves the antenna";
    EXPECT_EQ(w->ValTQ, 1234) << "tune power is applied only with the amplifier in line";
    EXPECT_EQ(Drain(w.get()), (std::vector<int>{CMD_MT_BYPASS, CMD_AB1}));

    // 0.05 W rounds to 0 and is not sent.
    w->tabAntenna[1] = Band(14000000, 14350000, 1, 0, 1, 0, 0.05f);
    // The row now wants the amplifier in line and it already is, so no amplifier command is
    // expected. Only the tuner recall remains, which is sent on each pass.
    w->ByPassAmpl = 0;
    GestioneAntennaAutomatica(w.get());
    EXPECT_EQ(w->ValTQ, 1234);
    EXPECT_EQ(Drain(w.get()), std::vector<int>{CMD_MT_BYPASS});
}

// Every drive setting gives its own tune power, whether it was read from a
// bank file (nearest float to the text) or reached by 0.1 W edit steps.
TEST_F(BandFollow, EveryDriveStepGivesItsTenthsOfAWattInMilliwatts) {
    w->ByPassAmpl = 0;
    w->Frequenza = 7100000;
    float edited = 0;
    for (int tenths = 1; tenths <= 50; ++tenths) {
        // Adding 0.1f repeatedly gathers rounding error, so this value can differ from the float
        // nearest to the same tenth. Either may lie just under its step: 0.7f is about 0.69999999,
        // which plain truncation would take for 6 tenths and 600 mW instead of 700.
        edited += 0.1f;
        for (float drive : {float(tenths) / 10, edited}) {
            SCOPED_TRACE(testing::Message() << tenths << " tenths, drive " << drive);
            w->tabAntenna[0].DrivePower = drive;
            // Reset so that a value left by the previous drive cannot pass for this one's.
            w->ValTQ = 0;
            GestioneAntennaAutomatica(w.get());
            EXPECT_EQ(w->ValTQ, tenths * 100);
        }
    }
}

TEST_F(BandFollow, OutOfRangeRowValuesAndFrequencyInNoBand) {
    w->ByPassAmpl = 0;
    w->Attenuator = 1;
    // Falls in the corrupt row. Its antenna and attenuator are each ignored, but the rest of the
    // row is still followed, hence the tuner bypass.
    w->Frequenza = 21200000;
    GestioneAntennaAutomatica(w.get());
    EXPECT_EQ(w->AntennaIdx, 0) << "antenna 7 does not exist";
    EXPECT_EQ(w->Attenuator, 1) << "attenuator 9 does not exist";
    EXPECT_EQ(Drain(w.get()), std::vector<int>{CMD_MT_BYPASS});

    w->Frequenza = 10100000;
    GestioneAntennaAutomatica(w.get());
    // 100 is the index for a frequency in no band. Not even the tuner recall is sent then.
    EXPECT_EQ(w->IdxBanda, 100);
    EXPECT_EQ(w->AntennaIdx, 0);
    EXPECT_TRUE(Drain(w.get()).empty());
}

TEST_F(BandFollow, StoredTuningIsRecalledAndNothingWhileTuning) {
    w->Frequenza = 7100000;
    w->AntennaIdx = 1;
    SaveTuneValsuTabRam(w.get(), TuneSlot{1, 2, 10, 20}, 2100, 1);  // same segment, 20 slots away
    GestioneLoadTuneVal(w.get(), 0);
    EXPECT_EQ(Drain(w.get()), std::vector<int>{CMD_MT_MEM});
    w->AntennaIdx = 0;  // nothing stored for antenna 1
    // With nothing stored for the antenna, the second argument picks the fallback: 0 bypasses the
    // tuner, 1 resets it. A stored tuning takes precedence over both.
    GestioneLoadTuneVal(w.get(), 0);
    EXPECT_EQ(Drain(w.get()), std::vector<int>{CMD_MT_BYPASS});
    GestioneLoadTuneVal(w.get(), 1);
    EXPECT_EQ(Drain(w.get()), std::vector<int>{CMD_MT_RESET});
    // While a tune is running the recall stays silent, so it cannot move the tuner under it.
    w->StatoTune = 1;
    GestioneLoadTuneVal(w.get(), 1);
    EXPECT_TRUE(Drain(w.get()).empty());
}

// Fills the ring to the brim: ordinary commands, then the reserved room with
// alternating protection states (a repeat of the newest would merge).
void FillToTheBrim(works* w) {
    FillRing(w, CMD_FM);
    // The work is done in the condition, which ends the loop at the first refusal. Even steps try
    // CMD_MP1 and odd ones CMD_MP0.
    for (int i = 0; IncPNTIn_CMDLinear(i % 2 ? CMD_MP0 : CMD_MP1, w); ++i) {
    }
}

// Returns a copy, so a label read before the call can be compared after the screen's own text has
// changed.
std::string TuneScreenBypassLabel() { return Novamenu[kStateTune].labels[BottomLabel(4)]; }

// A command the ring refuses is not recorded as sent: the call reports it,
// leaves the state as it was, and the next call sends it and records it.
TEST(FollowRefused, RefusedCommandIsSentByTheNextCall) {
    static BandCfgRow rows[3]{};
    rows[0] = BandCfgRow{1800000, 0, 5e-6f, 3e-6f, 5.5e-6f, -0.007f, 100, 10, 5, 20, {}, {}, 0};
    rows[1] = BandCfgRow{10000000, 0, 5e-6f, 3e-6f, 5.5e-6f, -0.007f, 1, 2, 3, 4, {}, {}, 0};
    rows[2] = BandCfgRow{30000000, 0, 1, 1, 1, 0, 1, 1, 1, 1, {}, {}, 0};
    // Band 7.0-7.3 MHz with the given amplifier, antenna and attenuator; tuner bypassed.
    auto band = [](works* w, int amp, int antenna, int att) {
        w->tabAntenna[0] = Band(7000000, 7300000, amp, antenna, 1, att, 0);
        w->NumTabAntenna = 1;
        w->Frequenza = 7100000;
    };
    auto follow = [](works* w) { return GestioneAntennaAutomatica(w); };
    struct Case {
        const char* what;
        bool safety;  // a safety command: only a ring full to the brim refuses it
        std::function<void(works*)> prepare;
        std::function<bool(works*)> call;
        int cmd;
        std::function<std::string(works*)> state;
        std::string after;
    } const cases[] = {
        {"filter relays", false,
         [](works* w) {
             w->tabFiltri[3] = FiltroRow{7000000, 7300000, 1};
             w->Frequenza = 7100000;
             w->FiltroRele = 1;
         },
         SetFilterFromfreq, CMD_SF, [](works* w) { return std::to_string(w->FiltroRele); }, "8"},
        {"thresholds of a row", false,
         [](works* w) {
             w->BandCfg = rows;
             w->NumBandCfg = 3;
             w->Frequenza = 14070000;
             w->IdxSoglieTS = 0;
         },
         SearchCambioSoglie_TS, CMD_TS, [](works* w) { return std::to_string(w->IdxSoglieTS); }, "1"},
        {"default thresholds", false, [](works* w) { w->IdxSoglieTS = -1; }, SearchCambioSoglie_TS, CMD_TS,
         [](works* w) { return std::to_string(w->IdxSoglieTS); }, std::to_string(kBuiltinThresholdsSent)},
        {"antenna", false,
         [&](works* w) {
             band(w, 0, 2, 0);
             w->ByPassAmpl = 1;
             w->MenuState = kStateMain;
             SetNovamenuLabel(w, kStateMain, BottomLabel(3), "Man 1");
         },
         follow, CMD_SA,
         [](works* w) { return std::to_string(w->AntennaIdx) + " " + Novamenu[kStateMain].labels[BottomLabel(3)]; },
         "1 Auto 2"},
        {"tuner recall", false, [&](works* w) { band(w, 0, 0, 0); }, [](works* w) { return GestioneLoadTuneVal(w, 1); },
         CMD_MT_RESET, [](works*) { return std::string(); }, ""},
        {"attenuator", true,
         [&](works* w) {
             band(w, 1, 0, 2);
             w->AttenuatorLbl = 0;
         },
         follow, CMD_AT,
         [](works* w) { return std::to_string(w->Attenuator) + " " + std::to_string(w->AttenuatorLbl); }, "2 2"},
        {"amplifier in line", true,
         [&](works* w) {
             band(w, 1, 0, 0);
             w->ByPassAmpl = 1;
             w->MenuState = kStateTune;
             SetNovamenuLabel(w, kStateTune, BottomLabel(4), "-");
         },
         follow, CMD_AB0, [](works*) { return TuneScreenBypassLabel(); }, "Off"},
        {"amplifier bypassed", true,
         [&](works* w) {
             band(w, 0, 0, 0);
             w->ByPassAmpl = 0;
             w->MenuState = kStateTune;
             SetNovamenuLabel(w, kStateTune, BottomLabel(4), "-");
         },
         follow, CMD_AB1, [](works*) { return TuneScreenBypassLabel(); }, "On"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempRoot root;
        TestWorks w;
        c.prepare(w.get());
        const std::string before = c.state(w.get());
        if (c.safety)
            FillToTheBrim(w.get());
        else
            FillRing(w.get(), CMD_FM);
        EXPECT_FALSE(c.call(w.get()));
        const std::vector<int> refused = Drain(w.get());
        EXPECT_EQ(std::count(refused.begin(), refused.end(), c.cmd), 0);
        EXPECT_EQ(c.state(w.get()), before) << "recorded for a refused command";

        EXPECT_TRUE(c.call(w.get()));
        const std::vector<int> sent = Drain(w.get());
        EXPECT_EQ(std::count(sent.begin(), sent.end(), c.cmd), 1);
        EXPECT_EQ(c.state(w.get()), c.after);
    }
}
}  // namespace
