/*
 * Most tests here write a settings file under a temporary root, run the reader on it and check the
 * rows and counts it leaves in the works structure. Row readers are also driven directly over an
 * in-memory stream, which lets a table be smaller or larger than the text it is filled from. Two
 * tests follow a refused value further, to the raw thresholds of a band and to the fan command
 * sent. In each case the file has to be in place before the reader runs, and fan curve 0 has to be
 * read before curves that may fall back to it.
 */
#include "config/bandcfg.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>

#include "amp/commands.h"
#include "amp/thermal.h"
#include "config/bandcfg_rows.h"
#include "config/table_works.h"
#include "core/log.h"
#include "support/temp_root.h"
#include "tuner/following.h"

namespace {
const char* const kConfig = "/opt/set/config.txt";

// A read-only stream over a text, for the row readers.
struct MemFile {
    // The text is copied because fmemopen works on the caller's buffer; a stream over a temporary
    // string would dangle once the constructor returns.
    explicit MemFile(const std::string& text) : data(text), f(fmemopen(data.data(), data.size(), "r")) {}
    ~MemFile() {
        if (f) std::fclose(f);
    }
    // Must stay declared before f: members are initialised in declaration order, and f is opened
    // on this buffer. The destructor body closes f before the buffer goes away.
    std::string data;
    std::FILE* f;
};

TEST(ConfigFile, RowsInCNotationStopAtTheFirstBadNumber) {
    TempRoot root;
    TableWorks w;
    // Six rows are expected from these seven lines: the one starting with a semicolon is skipped,
    // while the empty one counts as a row of zeros.
    root.Write(kConfig,
               "; FreqStart FreqStop P1 R1 P2 R2 P3 R3 Kdir thresholds tune pairs step\n"
               "7000000 7200000 80 4000 30 3000 10 1000 -0.007 10 20 30 80 1 2 3 4 5 6 7 8 9 10 11\r\n"
               "07000000 0x6B6C00 80 4000\n"
               "\n"
               "14000000,14350000,80,4000\n"
               "1.5 2 3 4 5 6 7 8 9 10 11 12 13\n"
               "\t28000000\t29700000\t80 4000 30 3000 10 1000 -0.01 8 18 25 70 9 9 9 9 9 9 9 9 9 9 4\n");
    ReadConfigFile(w.get());
    ASSERT_EQ(w->NumBandCfg, 6);
    const BandCfgRow* r = w->BandCfg;

    EXPECT_EQ(r[0].FreqStart, 7000000u);
    EXPECT_EQ(r[0].FreqStop, 7200000u);
    // A coefficient is the power divided by the square of the meter reading, so 80 and 4000 give
    // 80 / 16000000 = 5e-6.
    EXPECT_FLOAT_EQ(r[0].Kfwd, 80.0f / (4000.0f * 4000.0f));
    EXPECT_FLOAT_EQ(r[0].Krefl, 30.0f / (3000.0f * 3000.0f));
    EXPECT_FLOAT_EQ(r[0].Kpwin, 10.0f / (1000.0f * 1000.0f));
    EXPECT_FLOAT_EQ(r[0].Kdir, -0.007f);
    EXPECT_FLOAT_EQ(r[0].SogliaPWIN, 10.0f);
    EXPECT_FLOAT_EQ(r[0].SogliaCorrente, 20.0f);
    EXPECT_FLOAT_EQ(r[0].SogliaREFL, 30.0f);
    EXPECT_FLOAT_EQ(r[0].SogliaFWD, 80.0f);
    for (int i = 0; i < 5; i++) {
        // The ten tune numbers alternate between the two arrays: the third pair, 5 and 6, lands in
        // TuneI[2] and TuneC[2].
        EXPECT_EQ(r[0].TuneI[i], 2 * i + 1);
        EXPECT_EQ(r[0].TuneC[i], 2 * i + 2);
    }
    EXPECT_EQ(r[0].TuneStep, 11);

    // Numbers follow C notation, so 07000000 is 7 * 8^6 = 1835008 and not seven million; 0x6B6C00
    // on the same row is 7040000.
    EXPECT_EQ(r[1].FreqStart, 1835008u);  // leading 0: octal
    EXPECT_EQ(r[1].FreqStop, 0x6B6C00u);

    // These rows end at or before their first number, and each field after that point reads as
    // zero instead of keeping something from the row before.
    for (int i : {2, 3, 4}) {
        SCOPED_TRACE(i);
        EXPECT_EQ(r[i].FreqStop, 0u);
        EXPECT_EQ(r[i].Kdir, 0.0f);
        EXPECT_EQ(r[i].SogliaPWIN, 0.0f);
        EXPECT_EQ(r[i].SogliaFWD, 0.0f);
        EXPECT_EQ(r[i].TuneI[0], 0);
        EXPECT_EQ(r[i].TuneC[4], 0);
        EXPECT_EQ(r[i].TuneStep, 0);
    }
    // A zero meter reading keeps the built-in coefficient instead of an infinite one.
    EXPECT_FLOAT_EQ(r[1].Kfwd, 80.0f / (4000.0f * 4000.0f));
    // Row 1 ends after its first power and reading pair, so its forward coefficient comes from the
    // file while the reflected one falls back.
    EXPECT_FLOAT_EQ(r[1].Krefl, 3.32627542e-06f);
    EXPECT_FLOAT_EQ(r[2].Kfwd, 5.15657894e-06f);
    EXPECT_FLOAT_EQ(r[2].Kpwin, 5.50781033e-06f);
    EXPECT_EQ(r[2].FreqStart, 0u);         // empty line
    EXPECT_EQ(r[3].FreqStart, 14000000u);  // comma-separated
    EXPECT_EQ(r[4].FreqStart, 1u);         // "1.5": the '.' stops the row

    // Tabs, leading ones included, separate fields as spaces do.
    EXPECT_EQ(r[5].FreqStart, 28000000u);
    EXPECT_FLOAT_EQ(r[5].SogliaFWD, 70.0f);
    EXPECT_EQ(r[5].TuneStep, 4);
}

TEST(ConfigFile, CommentsMissingFileAndLongLines) {
    TempRoot root;
    TableWorks w;
    root.Write(kConfig, "; only\n;comments\n");
    ReadConfigFile(w.get());
    EXPECT_EQ(w->NumBandCfg, 0);
    // With no data rows the pointer is null as well as the count zero, so a user of the table has
    // to check the count before touching a row.
    EXPECT_EQ(w->BandCfg, nullptr);

    // A line longer than the buffer becomes two rows, counted alike in both passes.
    root.Write(kConfig, "1800000" + std::string(300, ' ') + "\n");
    ReadConfigFile(w.get());
    // The second piece holds nothing but blanks, yet it takes a row. Were it counted in one pass
    // and skipped in the other, the table size and the rows filled would disagree.
    ASSERT_EQ(w->NumBandCfg, 2);
    EXPECT_EQ(w->BandCfg[0].FreqStart, 1800000u);
    EXPECT_EQ(w->BandCfg[1].FreqStart, 0u);

    // Two rows are loaded at this point; reading a file that has gone must drop them rather than
    // leave the old calibration in force.
    std::remove(root.At(kConfig).c_str());
    ReadConfigFile(w.get());
    EXPECT_EQ(w->NumBandCfg, 0);
    EXPECT_EQ(w->BandCfg, nullptr);
}

// A calibration value out of its range is logged by row and replaced with
// the built-in one: a coefficient by the built-in coefficient, a threshold by
// the one that gives the built-in raw threshold.
TEST(ConfigFile, ValuesOutOfRangeTakeTheBuiltInOnes) {
    struct Case {
        const char* row;  // the fields after the two frequencies
        const char* said;
        // Null for the case whose effect is checked through the raw thresholds instead.
        std::function<void(const BandCfgRow&)> check;
        // Raw thresholds expected once the band is looked up; a zero in the first place skips that
        // part of the check.
        int ts[4];
    } const cases[] = {
        {"-80 4000 30 3000 10 1000 -0.007 10 20 30 80",
         "forward power calibration",
         [](const BandCfgRow& r) { EXPECT_FLOAT_EQ(r.Kfwd, 5.15657894e-06f); },
         {0, 0, 0, 0}},
        {"80 4000 30 10000 10 1000 -0.007 10 20 30 80",
         "reflected power calibration",
         [](const BandCfgRow& r) { EXPECT_FLOAT_EQ(r.Krefl, 3.32627542e-06f); },
         {0, 0, 0, 0}},
        {"80 4000 30 3000 10 -1000 -0.007 10 20 30 80",
         "input power calibration",
         [](const BandCfgRow& r) { EXPECT_FLOAT_EQ(r.Kpwin, 5.50781033e-06f); },
         {0, 0, 0, 0}},
        {"80 4000 30 3000 10 1000 2 10 20 30 80",
         "directivity",
         [](const BandCfgRow& r) { EXPECT_FLOAT_EQ(r.Kdir, -0.007f); },
         {0, 0, 0, 0}},
        {"80 4000 30 3000 10 1000 -0.007 -10 -1 nan 1e40", "input power threshold", nullptr, {4095, 4095, 1500, 3700}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.row);
        TempRoot root;
        TableWorks w;
        // The second row has frequencies alone. A count of two shows that a refused value costs
        // neither its own row nor the one after it.
        root.Write(kConfig, std::string("7000000 7200000 ") + c.row + "\n14000000 14350000\n");
        LogOpen(true);
        testing::internal::CaptureStderr();
        ReadConfigFile(w.get());
        const std::string said = testing::internal::GetCapturedStderr();
        ASSERT_EQ(w->NumBandCfg, 2);
        EXPECT_NE(said.find(std::string("/opt/set/config.txt row 1 (7000000 Hz): ") + c.said), std::string::npos)
            << said;
        if (c.check) c.check(w->BandCfg[0]);
        if (c.ts[0] == 0) continue;
        // 7100000 lies between 7000000 and 7200000, so the lookup uses the row under test. Its
        // refused thresholds -10, -1, nan and 1e40 must come out as raw 4095, 4095, 1500 and 3700.
        w->Frequenza = 7100000;
        w->IdxSoglieTS = -1;
        SearchCambioSoglie_TS(w.get());
        EXPECT_EQ(w->SogliaTS1.load(), c.ts[0]);
        EXPECT_EQ(w->SogliaTS2.load(), c.ts[1]);
        EXPECT_EQ(w->SogliaTS3.load(), c.ts[2]);
        EXPECT_EQ(w->SogliaTS4.load(), c.ts[3]);
    }
}

// The table is sized by a first pass and filled by a second, and the file may change in between.
// The reader therefore takes the table size as its limit and returns how many rows it really
// filled.
TEST(ConfigFile, SecondPassIsBoundedByTheTable) {
    const std::string five = "1 1\n2 2\n3 3\n4 4\n5 5\n";
    {
        MemFile m(five);
        ASSERT_NE(m.f, nullptr);
        auto rows = std::make_unique<BandCfgRow[]>(2);
        EXPECT_EQ(ReadConfigRows(m.f, rows.get(), 2), 2);  // grown since counted
        EXPECT_EQ(rows[1].FreqStart, 2u);
    }
    {
        MemFile m("1 1\n2 2\n");
        auto rows = std::make_unique<BandCfgRow[]>(5);
        EXPECT_EQ(ReadConfigRows(m.f, rows.get(), 5), 2);  // shrunk since counted
    }
    {
        MemFile m(five);
        auto rows = std::make_unique<VentolaRow[]>(3);
        // The fan reader keeps the same limit: five lines, room for three, and the third row is
        // the last one stored.
        EXPECT_EQ(ReadVentolaRows(m.f, rows.get(), 3), 3);
        EXPECT_EQ(rows[2].Perc, 3);
    }
    MemFile m("; c\n1\n\n;x\n" + std::string(600, 'x') + "\n");
    EXPECT_EQ(CountDataLines(m.f), 5);  // "1", "", and the long line in three pieces
}

// Percentages are cut, not rounded: 72.9 becomes 72. An empty line counts as a row of zeros here
// too, which is why three rows come from four lines.
TEST(FanCurves, RowsAreReadAndPercentTruncated) {
    TempRoot root;
    TableWorks w;
    root.Write("/opt/set/ventola.txt", "; Temp Perc\n47.5 72.9\n\n50 80\r\n");
    ReadVentolaFile(w.get(), 0);
    ASSERT_EQ(w->NumVentola, 3);
    EXPECT_FLOAT_EQ(w->Ventola[0].Temp, 47.5f);
    EXPECT_EQ(w->Ventola[0].Perc, 72);
    EXPECT_EQ(w->Ventola[1].Temp, 0.0f);
    EXPECT_EQ(w->Ventola[1].Perc, 0);
    EXPECT_FLOAT_EQ(w->Ventola[2].Temp, 50.0f);
    EXPECT_EQ(w->Ventola[2].Perc, 80);
}

struct FanRow {
    float temp;
    int perc;
};

// The length is asserted before rows is indexed, so a short or null curve ends this helper instead
// of being read past its end. That assertion leaves the helper, not the calling test.
void ExpectCurve(const VentolaRow* rows, int n, std::initializer_list<FanRow> want) {
    ASSERT_EQ(n, static_cast<int>(want.size()));
    int i = 0;
    for (const FanRow& r : want) {
        EXPECT_FLOAT_EQ(rows[i].Temp, r.temp) << "row " << i;
        EXPECT_EQ(rows[i].Perc, r.perc) << "row " << i;
        i++;
    }
}

// A row the fan cannot follow replaces the whole curve with its fallback, as
// a missing file does; the fan then gets a speed it can take.
TEST(FanCurves, ARowOutOfRangeReplacesTheCurve) {
    const std::initializer_list<FanRow> builtin = {{45.0f, 70}, {50.0f, 80}, {55.0f, 100}};
    // The accepted edges are -40 and 125 degrees with 0 and 100 percent. One row outside them, or
    // a temperature that is not a number, refuses the whole file even when its other row is good.
    struct Case {
        const char* file;
        bool refused;
    } const cases[] = {
        {"30 0\n55 1000\n", true}, {"30 -5\n55 100\n", true}, {"-41 0\n55 100\n", true},
        {"30 0\n126 100\n", true}, {"nan 0\n55 100\n", true}, {"-40 0\n125 100\n", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        TempRoot root;
        TableWorks w;
        root.Write("/opt/set/ventola.txt", "40 60\n");
        root.Write("/opt/set/ventolaSSB.txt", c.file);
        // Curve 0 is read first because the fallback of curve 1 is a copy of what curve 0 holds at
        // that moment.
        ReadVentolaFile(w.get(), 0);
        ReadVentolaFile(w.get(), 1);
        if (!c.refused) {
            EXPECT_EQ(w->NumVentolaSSB, 2);
            continue;
        }
        ExpectCurve(w->VentolaSSB, w->NumVentolaSSB, {{40.0f, 60}});  // curve 1 falls back to curve 0
        // Curve 0 has no other curve to lean on, so the same bad text now leads to the built-in
        // rows.
        root.Write("/opt/set/ventola.txt", c.file);
        ReadVentolaFile(w.get(), 0);
        ExpectCurve(w->Ventola, w->NumVentola, builtin);
    }
    // The row, through the fan rule to the command it sends.
    TempRoot root;
    TableWorks w;
    root.Write("/opt/set/ventola.txt", "30 0\n55 1000\n");
    ReadVentolaFile(w.get(), 0);
    // Without this flag the fan rule decides nothing and the command would not carry the speed
    // from the curve.
    w->LoadDone = 1;
    w->Temperatura1 = 60.0f;
    searchPercentVentola(w.get());
    char cmd[32];
    // At 60 degrees the last built-in row, 55 and 100 percent, applies, so the command ends in 100
    // rather than in the 1000 from the file.
    FormatLinearCmd(w.get(), CMD_FN, cmd, sizeof cmd);
    EXPECT_STREQ(cmd, "FN1100;");
}

TEST(FanCurves, MissingOrEmptyFilesFallBack) {
    const std::initializer_list<FanRow> builtin = {{45.0f, 70}, {50.0f, 80}, {55.0f, 100}};
    {
        TempRoot root;
        TableWorks w;
        root.Write("/opt/set/ventolaSSB.txt", "30 20\n60 90\n");
        // Curve 2 has no file and copies curve 0, which has just taken the built-in rows; the good
        // file of curve 1 is not disturbed by either.
        for (int i = 0; i < 3; i++) ReadVentolaFile(w.get(), i);
        ExpectCurve(w->Ventola, w->NumVentola, builtin);
        ExpectCurve(w->VentolaSSB, w->NumVentolaSSB, {{30.0f, 20}, {60.0f, 90}});
        ExpectCurve(w->VentolaDIG, w->NumVentolaDIG, builtin);
    }
    {
        TempRoot root;
        TableWorks w;
        ReadVentolaFile(w.get(), 0);
        ReadVentolaFile(w.get(), 1);
        ExpectCurve(w->VentolaSSB, w->NumVentolaSSB, builtin);
    }
    {
        // Curve 1 takes its own copy of curve 0, so re-reading curve 0 cannot leave it dangling;
        // a file without data rows is treated as missing (fan control reads the first row).
        TempRoot root;
        TableWorks w;
        root.Write("/opt/set/ventola.txt", "40 50\n");
        root.Write("/opt/set/ventolaDIG.txt", "; nothing yet\n");
        // Curve 1 has no file and curve 2 has a file with nothing but a comment; both take the 40
        // degree row of curve 0.
        ReadVentolaFile(w.get(), 0);
        ReadVentolaFile(w.get(), 1);
        ReadVentolaFile(w.get(), 2);
        // Curve 0 now loses its data row and goes back to the built-in curve, while the two copies
        // must still show 40 and 50.
        root.Write("/opt/set/ventola.txt", ";\n");
        ReadVentolaFile(w.get(), 0);
        ExpectCurve(w->Ventola, w->NumVentola, builtin);
        ExpectCurve(w->VentolaSSB, w->NumVentolaSSB, {{40.0f, 50}});
        ExpectCurve(w->VentolaDIG, w->NumVentolaDIG, {{40.0f, 50}});
    }
}
}  // namespace
