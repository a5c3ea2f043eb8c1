// Needle meters, peak hold and the timers of the display pass.

#include "ui/meters.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "amp/commands.h"
#include "display/test_fb.h"
#include "support/state_probe.h"
#include "support/temp_root.h"
#include "trx/ser_params.h"
#include "ui/timer.h"

namespace {

// Angle of a needle at rest, about 0.754 rad; full scale is the same angle with the sign turned.
// Keep the literal digit for digit, since the checks allow a difference of 1e-12.
constexpr double kZeroAngle = 0.24 * 3.141692653;

// Pixels are stored blue, green, red, so pure red is 0, 0, 255. The fourth byte is not looked at.
bool RedAt(const TestFb& t, int x, int y) {
    const uint8_t* p = t.BackAt(x, y);
    return p[0] == 0 && p[1] == 0 && p[2] == 255;
}

// A record on the work screen with an in-memory screen and nothing pending.
struct MeterFixture : ::testing::Test {
    TempRoot root;
    TestWorks w;
    TestFb screen{800, 480, 4};
    PassClock clock;

    void SetUp() override {
        w->fb = &screen.fb;
        w->RefreshImg = 0;
        w->ModeWorkIdx = 0;
        w->FrequenzaFM = 14070000;
        w->IdxBanda = 0;
        // With a fixed clock, time moves only when a test changes monoUs or wall, so results do
        // not depend on how fast the machine is.
        clock.fixed = true;
        clock.wall = 1700000000;
        // The last key press is now, which keeps the screen saver away until a test moves the wall
        // clock.
        w->TempoUltimoTasto = clock.wall;
        // No LAN refresh thread is started from these passes.
        w->LANInfoBusy = 1;
    }
    // Moves only the monotonic clock, by 1000 microseconds per ms, and then runs one pass. The
    // wall clock stays still, so the saver and LAN tests move it themselves.
    void Pass(int64_t advanceMs) {
        clock.monoUs += advanceMs * 1000;
        TimerPass(w.get(), &clock);
    }
};

TEST(Meters, NeedleAngleAndEndPointFollowTheScale) {
    struct Case {
        double watts;
        int scale;
        double angle;
        // The angle is (0.24 - 0.48 * watts / scale) times the factor in kZeroAngle. For 35 W on a
        // scale of 60 that is 0.24 - 0.28 = -0.04, so -0.1257. The right meter's end points are
        // the left ones moved by 380 pixels.
        NeedleEnd left, right;
    } const cases[] = {
        {0, 60, kZeroAngle, {62, 125}, {442, 125}},
        {60, 60, -kZeroAngle, {357, 125}, {737, 125}},
        {35, 60, -0.1256677061200001, {236, 76}, {616, 76}},
        {2, 60, 0.7037391542719998, {70, 118}, {450, 118}},
        {75, 120, -0.18850155917999997, {250, 78}, {630, 78}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.watts);
        const double a = NeedleAngle(c.watts, c.scale);
        EXPECT_NEAR(a, c.angle, 1e-12);
        const NeedleEnd l = NeedlePoint(kLeftMeterX, kMeterY, a);
        const NeedleEnd r = NeedlePoint(kRightMeterX, kMeterY, a);
        EXPECT_EQ(l.x, c.left.x);
        EXPECT_EQ(l.y, c.left.y);
        EXPECT_EQ(r.x, c.right.x);
        EXPECT_EQ(r.y, c.right.y);
    }
    // Half scale is straight up, angle 0. This version returns a float, hence the wider tolerance.
    EXPECT_NEAR(NeedleAngleDx(30, 60), 0.0f, 1e-6f);
    EXPECT_NEAR(NeedleAngleDx(60, 60), -0.24f * 3.1416926f, 1e-6f);
    // A scale of zero steps cannot divide: the needle rests at zero.
    EXPECT_DOUBLE_EQ(NeedleAngle(10, 0), kZeroAngle);
}

TEST_F(MeterFixture, ForwardNeedleIsCappedAtTheModelsFullScale) {
    w->PwrFwd = 75;
    Pass(40);
    EXPECT_NEAR(w->AngoloFwd, -kZeroAngle, 1e-12) << "60 W model: 75 W pins the needle";
    EXPECT_TRUE(RedAt(screen, 357, 125));

    w->eeModel = '1';
    w->number_ofStep_meter_FWD = 120;
    Pass(40);
    EXPECT_NEAR(w->AngoloFwd, (0.24 - 0.48 * 75 / 120) * 3.141692653, 1e-12);
    EXPECT_TRUE(RedAt(screen, 250, 78));
    EXPECT_FALSE(RedAt(screen, 357, 125)) << "the frame is redrawn from the background";
}

TEST_F(MeterFixture, RightMeterShowsTheQuantityOfTheView) {
    w->PwrRefl = 90;  // beyond the scale: the needle stops at its end
    w->SWR = 1.25f;
    w->PwrIn = 2;
    struct Case {
        int view;
        // View 1 shows reflected power, capped from 90 to 60. View 2 shows the SWR through its own
        // scale, where 1.25 stands at 5.5, and view 3 the input power.
        float angle;
    } const cases[] = {
        {1, NeedleAngleDx(60, 60)},
        {2, NeedleAngleDx(5.5f, 60)},
        {3, NeedleAngleDx(2, 60)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.view);
        w->ViewType = c.view;
        Pass(40);
        EXPECT_NEAR(w->AngoloDx, c.angle, 1e-6);
        const NeedleEnd e = NeedlePoint(kRightMeterX, kMeterY, w->AngoloDx);
        EXPECT_TRUE(RedAt(screen, e.x, e.y));
    }
}

TEST(Meters, SwrScaleInterpolatesBetweenTheTablePairs) {
    struct Case {
        float swr, position;
    } const cases[] = {
        {0.5f, 0},    {1.0f, 0},    {1.25f, 5.5f}, {1.5f, 11}, {2.5f, 25}, {9.5f, 49}, {50.0f, 50 + 40.0f / 90 * 10},
        {100.0f, 60}, {250.0f, 60}, {NAN, 0},
    };
    for (const Case& c : cases) EXPECT_NEAR(CalcolaSWR(c.swr), c.position, 1e-4) << c.swr;
}

TEST(Meters, PowerReadoutInWattsOrDbm) {
    TestWorks w;
    EXPECT_NEAR(ConvertW_to_dBm(1), 30, 1e-9);
    EXPECT_NEAR(ConvertW_to_dBm(100), 50, 1e-9);
    struct Case {
        int units;
        float watts;
        const char* text;
    } const cases[] = {
        {0, 35, "35.0W"},      {0, 0.5f, "0.5W"}, {0, 0, "0.0W"},         {1, 1, "30.0dBm"},
        {1, 0.001f, "0.0dBm"}, {1, 0, "---dBm"},  {1, 0.0005f, "---dBm"}, {1, -1, "---dBm"},
    };
    for (const Case& c : cases) {
        w->PowerUnits = uint8_t(c.units);
        char out[32];
        FormatPower(w.get(), c.watts, out, sizeof out);
        EXPECT_STREQ(out, c.text) << c.watts;
    }
}

TEST_F(MeterFixture, PeakHoldsThenDecaysByTheMonotonicClock) {
    w->EnablePwrPeak = 1;
    w->PwrPeak = 40;
    Pass(0);
    EXPECT_FLOAT_EQ(w->PeakFwd, 40) << "the first pass starts from the live peak";

    w->PwrPeak = 50;
    Pass(40);
    EXPECT_FLOAT_EQ(w->PeakFwd, 50);
    EXPECT_EQ(w->TimerPeak, 3000 - 40) << "the pass that raised the peak already counts";

    // The hold keeps the high value against lower readings; every second
    // pass takes PeakDecrement off it.
    w->PwrPeak = 10;
    Pass(40);
    EXPECT_FLOAT_EQ(w->PeakFwd, 49);
    Pass(40);
    EXPECT_FLOAT_EQ(w->PeakFwd, 49);
    Pass(40);
    EXPECT_FLOAT_EQ(w->PeakFwd, 48);
    // Four passes of 40 ms have gone since the peak rose, the raising pass included, and took 160
    // ms off the hold.
    EXPECT_EQ(w->TimerPeak, 3000 - 160);

    // The hold ends after its time on the clock, however few passes that took.
    Pass(3000);
    EXPECT_LE(w->TimerPeak, 0);
    // Read back instead of written as a number, because the long pass may itself have taken a
    // decrement off.
    const float held = w->PeakFwd;
    Pass(40);
    // fattoremedia is 2, so the old peak weighs two parts and the live value one. From 48, for
    // example, the next value would be (96 + 10) / 3 = 35.3.
    EXPECT_FLOAT_EQ(w->PeakFwd, (2 * held + 10) / 3) << "then the peak averages down";
    EXPECT_NEAR(w->AngoloPeakFwd, NeedleAngle(w->PeakFwd, 60), 1e-9);

    // The right meter keeps its own peak in its own units.
    w->ViewType = 1;
    w->PwrRefl = 4;
    w->AngoloPeakDx = 0;
    Pass(40);
    EXPECT_FLOAT_EQ(w->PeakDx, 4);
    w->PwrRefl = 6;
    Pass(40);
    EXPECT_FLOAT_EQ(w->PeakDx, 6);
    // Only the pass that raised the peak to 6 counts here, so the right meter's hold has its own
    // start, apart from TimerPeak.
    EXPECT_EQ(w->TimerPeak2, 3000 - 40);
}

// A new view starts the meters from rest: the peaks restart at the live
// values instead of carrying a hold (in other units) over from the last view.
TEST_F(MeterFixture, ViewChangeStartsThePeaksAgainFromTheLiveValues) {
    w->EnablePwrPeak = 1;
    w->ViewType = 1;
    w->PwrRefl = 30;
    w->PwrPeak = 50;
    Pass(40);
    Pass(40);
    // Lower than the 50 held so far: if the hold survived the change of view, PeakFwd would stay
    // near 50 instead of reading 20.
    w->PwrPeak = 20;
    w->PwrIn = 1.5f;
    w->ViewType = 3;
    Pass(40);
    EXPECT_FLOAT_EQ(w->PeakDx, 1.5f);
    EXPECT_NEAR(w->AngoloPeakDx, NeedleAngle(1.5, 60), 1e-9);
    EXPECT_FLOAT_EQ(w->PeakFwd, 20);
    EXPECT_EQ(w->TimerPeak2, 0) << "no hold is left over";

    // Through a view without meters and back: from rest again.
    w->PwrIn = 40;
    Pass(40);
    w->PwrIn = 3;
    w->ViewType = 4;
    Pass(40);
    w->ViewType = 3;
    Pass(40);
    EXPECT_FLOAT_EQ(w->PeakDx, 3);
}

TEST_F(MeterFixture, PeakNeedleAboveTheScaleStaysOnTheScale) {
    w->EnablePwrPeak = 1;
    w->PwrPeak = 90;
    Pass(40);
    // The peak keeps its true value of 90; the limit applies only to the angle, which stops at
    // full scale.
    EXPECT_FLOAT_EQ(w->PeakFwd, 90);
    EXPECT_NEAR(w->AngoloPeakFwd, -kZeroAngle, 1e-12);
}

TEST_F(MeterFixture, HoldOffAndTemperatureLogCountElapsedTime) {
    w->TimerErrRetray = 500;
    // A pass of no length takes nothing off, so 200 ms later 500 has become 300.
    Pass(0);
    Pass(200);
    EXPECT_EQ(w->TimerErrRetray, 300);
    Pass(400);
    EXPECT_EQ(w->TimerErrRetray, 0) << "never below 0";

    // Fractions of a millisecond are carried to the next pass, not lost.
    w->TimerErrRetray = 100;
    for (int i = 0; i < 4; ++i) {
        clock.monoUs += 2500;
        TimerPass(w.get(), &clock);
    }
    // Four passes of 2.5 ms make 10 ms. Cutting each one to 2 ms would leave 92.
    EXPECT_EQ(w->TimerErrRetray, 90);

    w->EnableLOGTemp = 1;
    w->LogTempRimosso = 1;
    Pass(4000);
    EXPECT_FALSE(root.Exists("/opt/set/LOGtemp.txt"));
    // The 5 seconds are reached over two passes, so the elapsed time has to add up between them;
    // writing the log sets the sum back to 0.
    Pass(1000);
    EXPECT_TRUE(root.Exists("/opt/set/LOGtemp.txt"));
    EXPECT_EQ(w->AccLogTemp, 0);
}

TEST_F(MeterFixture, BandFollowsOnlyWhileTheAmplifierIsNotTransmitting) {
    // The serial CAT link is the source; 0 Hz from it is no frequency.
    w->ModeWorkIdx = 2;
    w->Frequenza = 14070000;
    w->FrequenzaOld = 14070000;
    Pass(40);
    EXPECT_EQ(w->Frequenza, 14070000);
    w->FrequenzaCAT = 14074000;
    MarkFrequencySeen(w.get(), 2);
    Pass(40);
    EXPECT_EQ(w->Frequenza, 14074000);
    Drain(w.get());

    w->StatoAmpl2 = 0x01;
    w->FrequenzaCAT = 7100000;
    MarkFrequencySeen(w.get(), 2);
    w->TuneFine = 1;
    Pass(40);
    Pass(40);
    EXPECT_TRUE(Drain(w.get()).empty()) << "nothing is switched while transmitting";
    EXPECT_EQ(w->Frequenza, 14074000) << "the band transmitted on stays the operating frequency";
    EXPECT_EQ(w->FrequenzaOld, 14074000);
    EXPECT_EQ(w->TuneFine, 1);

    w->StatoAmpl2 = 0;
    Pass(40);
    const auto cmds = Drain(w.get());
    ASSERT_FALSE(cmds.empty());
    EXPECT_EQ(cmds.front(), 9) << "the frequency goes to the amplifier first";
    EXPECT_EQ(w->FrequenzaOld, 7100000);
    EXPECT_EQ(w->TuneFine, 0);
    Pass(40);
    EXPECT_TRUE(Drain(w.get()).empty()) << "applied once per change";
}

// A band evaluation the ring did not take in full is repeated once the ring
// has emptied (not at once: its FA would take each freed slot), and only
// then counts as done.
TEST_F(MeterFixture, BandEvaluationTheRingRefusedIsRepeated) {
    // The ring takes 21 ordinary commands here. With 20 waiting there is room for FA but not for
    // the rest, so a half sent evaluation has to count as refused too.
    struct Case {
        const char* what;
        int waiting;  // ordinary commands already in the ring
        int32_t frequency;
        int idxBanda;
    } const cases[] = {
        {"new frequency, no room", 21, 7100000, 0},
        {"new frequency, room for FA only", 20, 7100000, 0},
        {"evaluation asked for", 21, 14070000, -1},
    };
    w->ModeWorkIdx = 2;
    // Row 0 covers 7 MHz and expects relay bit 0x01, row 1 covers 14 MHz and expects 0x02.
    w->tabFiltri[0] = FiltroRow{7000000, 7300000, 1};
    w->tabFiltri[1] = FiltroRow{14000000, 14350000, 1};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        w->Frequenza = c.frequency;
        w->FrequenzaOld = 14070000;
        // -1 asks for an evaluation even though the frequency is unchanged. In that case
        // FrequenzaOld proves nothing, and the relay value shows whether the work was done.
        w->IdxBanda = c.idxBanda;
        w->FiltroRele = 0;
        while (CmdLinearCount(w.get()) < c.waiting) IncPNTIn_CMDLinear(CMD_FM, w.get());
        Pass(40);
        EXPECT_EQ(w->FrequenzaOld, 14070000) << "recorded as applied";
        EXPECT_EQ(int(w->FiltroRele), 0);
        int taken = 0;
        // Frees a single slot; the next pass must not fill it, so the count has to stay the same.
        ASSERT_TRUE(TakeCmdLinear(w.get(), &taken));
        const int left = CmdLinearCount(w.get());
        Pass(40);
        EXPECT_EQ(CmdLinearCount(w.get()), left) << "repeated while the ring still holds commands";

        // Empties the ring, which is what allows the repeat. No SF may be among the commands
        // queued up to here.
        const std::vector<int> before = Drain(w.get());
        EXPECT_EQ(std::count(before.begin(), before.end(), CMD_SF), 0);
        Pass(40);
        const std::vector<int> cmds = Drain(w.get());
        ASSERT_FALSE(cmds.empty());
        EXPECT_EQ(cmds.front(), CMD_FA);
        EXPECT_EQ(std::count(cmds.begin(), cmds.end(), CMD_SF), 1);
        EXPECT_EQ(w->FrequenzaOld, c.frequency);
        EXPECT_EQ(int(w->FiltroRele), c.frequency < 10000000 ? 0x01 : 0x02);
        Pass(40);
        EXPECT_TRUE(Drain(w.get()).empty()) << "applied once";
    }
}

// A link silent for longer than its silence time-out keeps its last
// frequency, which is no longer the transceiver's: coming back to its bank
// (an evaluation asked for) does not follow it.
TEST_F(MeterFixture, AStaleTransceiverFrequencyIsNotFollowed) {
    const auto steadyMs = [] {
        using namespace std::chrono;
        return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
    };
    struct Case {
        int mode;
        int64_t ageMs;  // -1: never seen
    } const cases[] = {{1, -1}, {1, 5000}, {1, 1600}, {2, -1}, {2, 5000}, {2, 1600}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "mode " << c.mode << ", age " << c.ageMs);
        w->ModeWorkIdx = c.mode;
        w->Frequenza = 14070000;
        w->FrequenzaOld = 14070000;
        {
            std::lock_guard<std::mutex> lock(w->serMut);
            w->extio.params.P[kSerFrequency] = 7100000;
        }
        w->FrequenzaCAT = 7100000;
        w->FreqSeenMs[c.mode] = c.ageMs < 0 ? 0 : steadyMs() - c.ageMs;
        w->IdxBanda = -1;
        Drain(w.get());
        Pass(40);
        EXPECT_EQ(w->Frequenza, 14070000);
        EXPECT_EQ(w->FrequenzaOld, 14070000) << "the bank's settings are applied for the frequency in force";

        MarkFrequencySeen(w.get(), c.mode);
        Pass(40);
        EXPECT_EQ(w->Frequenza, 7100000) << "a fresh one is followed";
        EXPECT_EQ(w->FrequenzaOld, 7100000);
        w->FreqSeenMs[c.mode] = 0;
    }
}

TEST_F(MeterFixture, AmplifierCounterIsTheSourceInMode0) {
    w->FrequenzaFM = 3650000;
    w->AntennaRx = 2;
    Pass(40);
    EXPECT_EQ(w->Frequenza, 3650000);
    EXPECT_EQ(w->FrequenzaOld, 3650000);
    // The move to another band also gives up the receive antenna, from 2 back to 0, and the AN0
    // checked below tells the amplifier.
    EXPECT_EQ(w->AntennaRx, 0);
    const auto cmds = Drain(w.get());
    EXPECT_NE(std::find(cmds.begin(), cmds.end(), 21), cmds.end()) << "AN0 sent";
    EXPECT_EQ(std::find(cmds.begin(), cmds.end(), 9), cmds.end()) << "no FA for the amplifier's own counter";
}

TEST_F(MeterFixture, ScreenSaverAfterItsDelayInWholeMinutes) {
    w->SaveScreenIdx = 4;  // 60 minutes
    clock.wall += 59 * 60 + 59;
    Pass(40);
    EXPECT_EQ(w->SaveScreenOn, 0);
    clock.wall += 1;
    Pass(40);
    EXPECT_EQ(w->SaveScreenOn, 1) << "the 60-minute choice is reached";
    EXPECT_STREQ(w->ImgName, "start");

    // The clock, which the temperature log's lines carry, stays fresh under
    // the saver; the board temperatures only while the processor's fan rule
    // uses them, when the curve asks for no fan.
    const std::string cmd = "/usr/local/bin/my_temp";
    root.Write(cmd, "#!/bin/sh\necho 61.5\necho \"temp=58.0'C\"\n");
    chmod(root.At(cmd).c_str(), 0755);
    w->DataOra[0] = '\0';
    w->TempCPU = 40;
    w->PercVentolaOld = 50;
    clock.wall += 1;
    Pass(40);
    EXPECT_NE(w->DataOra[0], '\0');
    EXPECT_FLOAT_EQ(w->TempCPU, 40) << "not read under the saver while the fan runs";
    w->PercVentolaOld = 0;
    clock.wall += 1;
    Pass(40);
    EXPECT_FLOAT_EQ(w->TempCPU, 61.5f) << "read for the processor's fan rule";
}

TEST_F(MeterFixture, LanRefreshAfterTwoWholeMinutes) {
    w->LANInfoBusy = 0;
    const time_t last = clock.wall - 119;
    w->LANInfoTime = last;
    Pass(40);
    EXPECT_EQ(w->LANInfoTime, last) << "one whole minute is not enough";
    clock.wall += 1;
    w->StatoService = 0x08;
    Pass(40);
    EXPECT_EQ(w->LANInfoTime, last) << "not while a software update is armed";
    w->StatoService = 0;
    Pass(40);
    if (w->threads.thDebug.joinable()) w->threads.thDebug.join();
    // Timed from the request, then from the check's end.
    EXPECT_NE(w->LANInfoTime, last) << "requested";
    EXPECT_EQ(w->LANInfoBusy, 0);
}

TEST_F(MeterFixture, NoScreenMeansNoDrawingButTheLoopRuns) {
    // Without a screen the band source and the timers still have to work: 100 ms less a pass of 60
    // leaves 40.
    w->fb = nullptr;
    w->TimerErrRetray = 100;
    w->FrequenzaFM = 7050000;
    Pass(0);
    Pass(60);
    EXPECT_EQ(w->Frequenza, 7050000);
    EXPECT_EQ(w->TimerErrRetray, 40);
}

}  // namespace
