#include "amp/thermal.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "amp/alarms.h"
#include "amp/commands.h"
#include "amp/decoder.h"
#include "amp/ring.h"
#include "support/state_probe.h"
#include "support/temp_root.h"

namespace {

TEST(CalcolaTemp, TableAndLimits) {
    struct Case {
        int raw;
        float t, tol;
    } const cases[] = {
        {2048, 24.99f, 0.005f},  // 10.005 kilohm
        {4095, -10, 0},          // open sensor: infinite resistance, first row
        {0, 101, 0},             // shorted sensor: no row below
        {5000, 101, 0},          // beyond full scale
        {3900, -10, 0},          // 200 kilohm, colder than -10
        {1000, 53.27f, 0.01f},   // 3.231 kilohm, between 50 and 55
        {3000, 3.557f, 0.01f},   // 27.397 kilohm, between 0 and 5
    };
    for (const Case& c : cases) {
        EXPECT_NEAR(CalcolaTemp(c.raw), c.t, c.tol) << c.raw;
    }
    // Hotter sensor, lower reading: the table must be monotonic.
    for (int raw = 1; raw < 4095; raw++) ASSERT_GE(CalcolaTemp(raw - 1), CalcolaTemp(raw)) << raw;
}

class FanTest : public ::testing::Test {
protected:
    void SetUp() override {
        w = tw.get();
        w->Ventola = curve;
        w->NumVentola = 3;
        w->LoadDone = 1;
    }
    // One status reply's fan decision at temperature t; returns what was
    // queued, and lets the link "write" a queued fan command.
    std::vector<int> At(float t) {
        Decide(t);
        std::vector<int> q = Drain(w);
        w->VentolaPending = 0;
        return q;
    }
    void Decide(float t) {
        w->Temperatura1 = t;
        w->Temperatura2 = t - 5;
        searchPercentVentola(w);
    }
    TestWorks tw;
    works* w = nullptr;
    VentolaRow curve[3] = {{30, 0}, {40, 50}, {50, 100}};
};

TEST_F(FanTest, CurveWithHysteresis) {
    struct Step {
        float t;
        bool sent;
        int old;
    } const steps[] = {
        {45, true, 50},   {47, false, 50}, {39.5f, false, 50},  // 39.5 is not below 40 - 1
        {38.9f, true, 0}, {20, false, 0},  {55, true, 100},    {49.5f, false, 100}, {48.9f, true, 50},
    };
    for (const Step& s : steps) {
        std::vector<int> q = At(s.t);
        EXPECT_EQ(q, s.sent ? std::vector<int>{CMD_FN} : std::vector<int>{}) << s.t;
        EXPECT_EQ(w->PercVentolaOld, s.old) << s.t;
    }
}

TEST_F(FanTest, Gates) {
    w->LoadDone = 0;
    EXPECT_TRUE(At(45).empty());
    EXPECT_EQ(w->PercVentolaOld, -1);

    w->LoadDone = 1;
    w->VentolaPending = 1;
    w->PercVentola = 42;
    w->Temperatura1 = 45;
    searchPercentVentola(w);
    EXPECT_TRUE(Drain(w).empty());
    EXPECT_EQ(w->PercVentola, 42) << "nothing decided while a fan command waits";

    w->VentolaPending = 0;
    EXPECT_EQ(At(45), std::vector<int>{CMD_FN});
    w->VentolaForza = 1;
    EXPECT_EQ(At(45), std::vector<int>{CMD_FN}) << "forced although unchanged";
    EXPECT_EQ(w->VentolaForza, 0);
    EXPECT_TRUE(At(45).empty());
}

TEST_F(FanTest, ModeSelectsCurve) {
    VentolaRow ssb[2] = {{20, 30}, {35, 80}};
    w->VentolaSSB = ssb;
    w->NumVentolaSSB = 2;
    w->FANmode = 1;
    At(36);
    EXPECT_EQ(w->PercVentolaOld, 80);
    EXPECT_FLOAT_EQ(SearchTemperatureFromVentola(w, 30), 20);
    EXPECT_FLOAT_EQ(SearchTemperatureFromVentola(w, 50), 0) << "not in the SSB curve";
}

TEST_F(FanTest, ProcessorRuleWhileCurveIsOff) {
    At(20);
    ASSERT_EQ(w->PercVentolaOld, 0);
    struct Step {
        float cpu;
        bool sent;
        int perc;
    } const steps[] = {
        {85, true, 70},
        {82, false, 70},
        {79.5f, false, 70},  // not below 80 - 1
        {78, true, 0},
    };
    for (const Step& s : steps) {
        w->TempCPU = s.cpu;
        std::vector<int> q = At(20);
        EXPECT_EQ(q, s.sent ? std::vector<int>{CMD_FN_CPU} : std::vector<int>{}) << s.cpu;
        EXPECT_EQ(w->PercVentolaCPU, s.perc) << s.cpu;
    }
    // The curve takes over once it wants the fan on.
    w->TempCPU = 90;
    EXPECT_EQ(At(45), std::vector<int>{CMD_FN});
}

// A fan command the full ring refused is not recorded as requested: once
// there is room, the next decision sends it.
TEST_F(FanTest, RefusedCommandIsSentLater) {
    FillRing(w, CMD_SF);
    Decide(45);
    EXPECT_EQ(w->VentolaPending, 0);
    EXPECT_EQ(w->PercVentolaOld, -1);
    Drain(w);
    EXPECT_EQ(At(45), std::vector<int>{CMD_FN});
    EXPECT_EQ(w->PercVentolaOld, 50);

    // The processor rule alike.
    At(20);
    w->TempCPU = 85;
    FillRing(w, CMD_SF);
    Decide(20);
    EXPECT_EQ(w->PercVentolaCPUOld, 0);
    EXPECT_EQ(w->PercVentolaCPU, 0) << "only a value being sent";
    Drain(w);
    EXPECT_EQ(At(20), std::vector<int>{CMD_FN_CPU});
    EXPECT_EQ(w->PercVentolaCPU, 70);
}

TEST(TemperatureProtection, AlarmWarningLatch) {
    TestWorks tw;
    works* w = tw.get();
    InitTabErrori(w);
    w->StatoCP = 0;
    struct Step {
        float t;
        std::vector<int> queued, alarms;
    } const steps[] = {
        {60, {}, {}},
        {69.5f, {}, {23}},  // warning band
        {70.5f, {CMD_MP1, CMD_AT_FULL, CMD_AB0}, {2}},
        {71, {}, {2}},
        {69.5f, {}, {2}},  // still within the hysteresis
        {68.9f, {CMD_AB1}, {0}},
        {65, {}, {0}},  // the latch stays for the error key
        {69.5f, {}, {0, 23}},
        {60, {}, {0}},
    };
    for (const Step& s : steps) {
        GestTemperatureFunction(w, 2, 0, 23, s.t, 70);
        EXPECT_EQ(Drain(w), s.queued) << s.t;
        EXPECT_EQ(Alarms(w), s.alarms) << s.t;
    }
}

// An over-temperature reaction the full ring refused stays owed: every status
// reply queues it again until all of it waits, without doubling what got in.
TEST(TemperatureProtection, RefusedReactionIsRetried) {
    TestWorks tw;
    works* w = tw.get();
    InitTabErrori(w);
    w->StatoCP = 0;
    const int ordinary = FillRing(w, CMD_SF);
    // Fill the reserve with protection changes that cannot merge, ending on MP0.
    for (int i = 0; i < kCmdSafetyReserve - 1; ++i) IncPNTIn_CMDLinear(i % 2 ? CMD_MP1 : CMD_MP0, w);
    ASSERT_EQ(CmdLinearCount(w), kCmdRingSize - 2);

    GestTemperatureFunction(w, 2, 0, 23, 75, 70);
    EXPECT_EQ(Alarms(w), std::vector<int>{2});
    GestTemperatureFunction(w, 2, 0, 23, 75, 70);  // the ring is still full
    std::vector<int> q = Drain(w);
    ASSERT_EQ(q.size(), size_t(kCmdRingSize - 1));
    EXPECT_EQ(q.back(), CMD_MP1) << "only the first command found room";

    // Refill, ending on MP1 and with room left: the retry merges MP1 and adds the rest.
    FillRing(w, CMD_SF);
    for (int i = 0; i < kCmdSafetyReserve - 3; ++i) IncPNTIn_CMDLinear(i % 2 ? CMD_MP0 : CMD_MP1, w);
    GestTemperatureFunction(w, 2, 0, 23, 71, 70);
    q = Drain(w);
    EXPECT_EQ(std::vector<int>(q.begin() + ordinary + kCmdSafetyReserve - 3, q.end()),
              (std::vector<int>{CMD_AT_FULL, CMD_AB0}));
    GestTemperatureFunction(w, 2, 0, 23, 71, 70);
    EXPECT_TRUE(Drain(w).empty()) << "nothing owed any more";
    EXPECT_EQ(Alarms(w), std::vector<int>{2});
}

TEST(TemperatureProtection, NothingBeforeTheHandshake) {
    TestWorks tw;
    works* w = tw.get();
    InitTabErrori(w);
    // Both sensors read raw 0: 101 degrees.
    const std::string hot = "ST" + std::string(29, '0') + ";";
    DecodeCatCmd(w, hot.data(), hot.size());
    DecodeCatCmd(w, hot.data(), hot.size());
    EXPECT_EQ(w->NumErrori, 0);
    EXPECT_TRUE(Drain(w).empty());

    DecodeCatCmd(w, "CP;", 3);
    DecodeCatCmd(w, hot.data(), hot.size());
    EXPECT_EQ(Alarms(w), (std::vector<int>{2, 22}));
    // The status reply itself takes the first queued command.
    EXPECT_EQ(w->link.linearProcessStatus, CMD_MP1);
    // The second sensor's reaction is already due: merged, not queued twice.
    EXPECT_EQ(Drain(w), (std::vector<int>{CMD_AT_FULL, CMD_AB0}));
}

TEST(TemperatureLog, LinesAndRestart) {
    TempRoot root;
    TestWorks tw;
    works* w = tw.get();
    snprintf(w->DataOra, sizeof w->DataOra, "12/03/2024 10:15:00");
    w->StatoAmpl2 = 1;
    w->Temperatura1 = 45.5f;
    w->Temperatura2 = 47.0f;
    w->PwrFwd = 55.3f;
    w->SWR = 1.25f;
    w->CalvTensVadcAmp = 13.8f;
    w->Corrente = 9.4f / 14.05f * 4096;
    LogTempFunction(w, 0);
    w->StatoAmpl2 = 0;
    LogTempFunction(w, 1);
    EXPECT_EQ(root.Read("/opt/set/LOGtemp.txt"),
              ";TX,Temp1,Temp2,FDD,SWR\n"
              "12/03/2024 10:15:00 , 1,45.5,47.0,55.3W,1.25,13.8V,09.4A\n"
              "12/03/2024 10:15:00 , 0,45.5,47.0,55.3W,1.25,13.8V,09.4A -> protezione attiva\n");
    LogTempFunction(w, -1);
    EXPECT_FALSE(root.Exists("/opt/set/LOGtemp.txt"));
    LogTempFunction(w, -1);  // deleting a missing log is harmless

    // Transmission starts with logging on: the log is begun afresh, once.
    root.Write("/opt/set/LOGtemp.txt", "old lines\n");
    w->EnableLOGTemp = 1;
    const std::string tx = "ST01" + std::string(16, '0') + "20482048" + "000;";
    DecodeCatCmd(w, tx.data(), tx.size());
    EXPECT_EQ(w->LogTempRimosso, 1);
    std::string log = root.Read("/opt/set/LOGtemp.txt");
    EXPECT_EQ(log.rfind(";TX,Temp1,Temp2,FDD,SWR\n", 0), 0u) << log;
    EXPECT_EQ(log.find("old lines"), std::string::npos);
    DecodeCatCmd(w, tx.data(), tx.size());
    EXPECT_EQ(root.Read("/opt/set/LOGtemp.txt"), log);
}
}  // namespace
