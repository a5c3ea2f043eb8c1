// The remote status text and the readings it carries.

#include "ui/status_text.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cmath>
#include <cstring>
#include <string>

#include "support/temp_root.h"
#include "ui/readers.h"

namespace {

// Filling the buffer with 'x' first makes a byte that CreaBufferDiStato leaves unwritten show up
// in the comparisons, and one byte past the text is kept for the terminator. The string is built
// with its length, so a zero byte inside would not cut it short.
std::string Status(works* w) {
    char buf[kStatusTextLen + 1];
    memset(buf, 'x', sizeof buf);
    CreaBufferDiStato(w, buf);
    EXPECT_EQ(buf[kStatusTextLen], '\0');
    return std::string(buf, kStatusTextLen);
}

void SetBand(works* w, int row, const char* name, uint32_t lo, uint32_t hi) {
    AntennaBand& b = w->tabAntenna[row];
    snprintf(b.BandName, sizeof b.BandName, "%s", name);
    b.FreqMin = lo;
    b.FreqMax = hi;
    if (w->NumTabAntenna <= row) w->NumTabAntenna = row + 1;
}

struct StatusFixture : ::testing::Test {
    TestWorks w;
    void SetUp() override {
        SetBand(w.get(), 0, "160m", 1800000, 2000000);
        SetBand(w.get(), 1, "40m", 7000000, 7200000);
        w->Frequenza = 7100000;
        w->ModeWorkIdx = 1;
        w->Attenuator = 2;
        w->AntennaIdx = 1;
        w->ByPassAmpl = 0;
        w->TUNEenabled = 0;
        w->ByPassATU = 1;
        w->StatoTune = 0;
        w->SWR = 1.6f;
        w->PwrFwd = 35;
        w->PwrIn = 1.5f;
        w->Temperatura1 = 38;
        w->Temperatura2 = 41;
        w->VadcAmp = 163;
        w->Corrente = 1166;
        w->NumBanco = 2;
        snprintf(w->Version, sizeof w->Version, "01.007");
        snprintf(w->VersioneMicro, sizeof w->VersioneMicro, "2.15");
    }
};

// Field widths are fixed and add up to 58: 4 + 6 + 18 + 12 + 2 + 1 + 14 + 1. In the second group
// 1, 2, 1 are mode, attenuator and antenna; then come amplifier bypass 0, B for the bypassed tuner
// and tune state 0.
TEST_F(StatusFixture, LayoutByteByByte) {
    const std::string s = Status(w.get());
    ASSERT_EQ(s.size(), 58u);
    EXPECT_EQ(s.substr(0, 4), "40m ");
    EXPECT_EQ(s.substr(4, 6),
              "121"
              "0B0");
    EXPECT_EQ(s.substr(10, 6), "001.60");
    EXPECT_EQ(s.substr(16, 6), "035.00");
    EXPECT_EQ(s.substr(22, 6), "001.50");
    EXPECT_EQ(s.substr(28, 4), "41.0") << "the hotter of the two sensors";
    EXPECT_EQ(s.substr(32, 4), "13.8");
    EXPECT_EQ(s.substr(36, 4), "04.0");
    EXPECT_EQ(s.substr(40, 2), "02");
    EXPECT_EQ(s[42], '0') << "no alarm";
    EXPECT_EQ(s.substr(43, 14), "01.007 2.15   ");
    EXPECT_EQ(s[57], ';');
}

TEST_F(StatusFixture, AlarmModesAndBandOutsideEveryRow) {
    w->Frequenza = 3500000;
    w->ModeWorkIdx = -1;
    // As a signed byte 200 is 200 - 256 = -56. The resulting N outranks the B that ByPassATU 1
    // would give.
    w->TUNEenabled = 200;  // negative as a signed byte: no tuner
    w->StatoTune = 3;
    w->ByPassAmpl = 1;
    w->ListaErrori[0] = 7;
    w->ListaErrori[1] = 4;
    w->NumErrori = 2;
    const std::string s = Status(w.get());
    EXPECT_EQ(s.substr(0, 4), "----");
    EXPECT_EQ(s[4], '0');
    EXPECT_EQ(s[7], '1');
    EXPECT_EQ(s[8], 'N');
    EXPECT_EQ(s[9], '1');
    // The list's last entry is reported, not its first: 4 + 1 = 5 as a raw byte, whereas no alarm
    // is the digit '0'.
    EXPECT_EQ(s[42], char(5)) << "last alarm code + 1, as a byte";

    w->TUNEenabled = 0;
    w->ByPassATU = 0;
    w->ModeWorkIdx = 2;
    w->Frequenza = 1800000;  // a band edge is inside
    const std::string t = Status(w.get());
    EXPECT_EQ(t.substr(0, 4), "160m");
    EXPECT_EQ(t[4], '2');
    EXPECT_EQ(t[8], 'T');
}

// Values too wide for their field are held at its largest text, 1500 becoming 999.99, because one
// extra character would shift every later field and the closing semicolon.
TEST_F(StatusFixture, OversizedValuesKeepEveryFieldInPlace) {
    w->SWR = 1500;
    w->PwrFwd = NAN;
    w->Temperatura1 = 130;
    w->Corrente = 60000;
    w->NumBanco = 123;
    snprintf(w->VersioneMicro, sizeof w->VersioneMicro, "1234567");
    const std::string s = Status(w.get());
    EXPECT_EQ(s.substr(10, 6), "999.99");
    EXPECT_EQ(s.substr(16, 6), "000.00") << "no reading";
    EXPECT_EQ(s.substr(28, 4), "99.9");
    EXPECT_EQ(s.substr(36, 4), "99.9");
    EXPECT_EQ(s.substr(40, 2), "99");
    EXPECT_EQ(s.substr(43, 14), "01.007 1234567");
    EXPECT_EQ(s[57], ';');
}

// 163 counts giving 13.828 is about 0.0848 per count; with model '1' the factor is about 0.2502,
// so 100 counts give 25.0196.
TEST(Readers, SupplyVoltageDependsOnTheModel) {
    TestWorks w;
    EXPECT_NEAR(CalvTensVadcAmp(w.get(), 163), 13.828, 1e-3);
    EXPECT_FLOAT_EQ(CalvTensVadcAmp(w.get(), 0), 0);
    w->eeModel = '1';
    EXPECT_NEAR(CalvTensVadcAmp(w.get(), 100), 25.0196, 1e-3);
}

TEST(Readers, BoardTemperaturesFromTheCommand) {
    TempRoot root;
    TestWorks w;
    w->TempCPU = 1;
    w->TempGPU = 2;
    ReadCPUTemp(w.get());
    EXPECT_FLOAT_EQ(w->TempCPU, 1) << "no command: the readings stay, the process goes on";
    EXPECT_FLOAT_EQ(w->TempGPU, 2);

    const std::string cmd = "/usr/local/bin/my_temp";
    root.Write(cmd, "#!/bin/sh\necho 52.3\necho \"temp=48.9'C\"\n");
    // The command is run as a program, so the script needs the execute bit. Its first output line
    // is the CPU reading and the second, with text around the number, the GPU one.
    chmod(root.At(cmd).c_str(), 0755);
    ReadCPUTemp(w.get());
    EXPECT_FLOAT_EQ(w->TempCPU, 52.3f);
    EXPECT_FLOAT_EQ(w->TempGPU, 48.9f);

    root.Write(cmd, "#!/bin/sh\necho garbage\n");
    ReadCPUTemp(w.get());
    EXPECT_FLOAT_EQ(w->TempCPU, 52.3f) << "unreadable output changes nothing";
}

TEST(Readers, ClockTextOncePerSecond) {
    TestWorks w;
    // The text is in local time, so the zone is pinned to UTC; otherwise the expected hour would
    // depend on the machine.
    setenv("TZ", "UTC0", 1);
    tzset();
    EXPECT_TRUE(ReadDataOra(w.get(), 1700000000));
    EXPECT_STREQ(w->DataOra, "2023-11-14 22:13:20");
    EXPECT_FALSE(ReadDataOra(w.get(), 1700000000));
    EXPECT_TRUE(ReadDataOra(w.get(), 1700000001));
    EXPECT_STREQ(w->DataOra, "2023-11-14 22:13:21");
}

}  // namespace
