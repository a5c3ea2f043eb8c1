/*
 * Bank files are written under a temporary root, loaded into the works structure, and checked
 * through the table copied out of it, the interface mode, the link switches, the queued commands
 * and the files saved back. Expected file texts are built from a band list kept here, so the
 * writer is not checked against itself. The threaded tests hold the save lock on purpose, wait
 * until the other thread sleeps on it, and then check that live tables and files still belong to
 * their own bank. Commands queued by a load are drained first where a test looks for those of a
 * later step.
 */
#include "config/banks.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <thread>
#include <utility>

#include "amp/alarms.h"
#include "amp/commands.h"
#include "amp/ring.h"
#include "config/bank_select.h"
#include "config/filters.h"
#include "config/save.h"
#include "support/process.h"
#include "support/temp_root.h"
#include "tuner/following.h"
#include "tuner/memory.h"
#include "tuner/tuneword.h"

namespace {
namespace fs = std::filesystem;
using ::testing::internal::CaptureStderr;
using ::testing::internal::GetCapturedStderr;

// One expected band, with both limits in hertz and both belonging to the band.
struct Band {
    const char* name;
    uint32_t min, max;
};
// Written out by hand from the default band list.
const Band kDefaults[kMaxTabAntenna] = {
    {"160m", 1800000, 2000000},  {"80m", 3500000, 4000000},   {"60m", 5330500, 5450000},   {"40m", 7000000, 7300000},
    {"30m", 10100000, 10150000}, {"20m", 14000000, 14350000}, {"17m", 18068000, 18168000}, {"15m", 21000000, 21450000},
    {"12m", 24890000, 24990000}, {"10m", 28000000, 29700000}, {"6m", 50000000, 54000000},
};

// The default table as the writer puts it out, for a given header and settings.
std::string DefaultFile(const std::string& header, const std::string& settings) {
    // The header must bring its own line end. The settings are five fields shared by all bands:
    // amplifier on, antenna, tuner bypass, attenuator step and drive power, as in "1 3 0 2 1.5".
    std::string out = header;
    for (const Band& b : kDefaults)
        out += std::string(b.name) + " " + std::to_string(b.min) + " " + std::to_string(b.max) + " " + settings + "\n";
    return out;
}

// Settings are left out on purpose: callers use this after loads that restore names and limits but
// keep or change the settings.
void ExpectDefaultNames(works* w) {
    BandTable t;
    GetTabAntenna(w, &t);
    ASSERT_EQ(t.count, kMaxTabAntenna);
    for (int i = 0; i < kMaxTabAntenna; i++) {
        SCOPED_TRACE(i);
        EXPECT_STREQ(t.rows[i].BandName, kDefaults[i].name);
        EXPECT_EQ(t.rows[i].FreqMin, kDefaults[i].min);
        EXPECT_EQ(t.rows[i].FreqMax, kDefaults[i].max);
    }
}

// Uses the same naming function as the loader and the writer, so a wrong name would go unseen
// here; the test of bank numbers compares it with literal paths.
std::string Ant(int bank) {
    char name[64];
    BandTableFileName(bank, name, sizeof name);
    return name;
}

TEST(Banks, WithoutFilesEveryBankIsTheFreshDefaultTableInVynMode) {
    TempRoot root;
    TestWorks w;
    // Both switches start on, so a switch found off afterwards was turned off by the load.
    w->setup->EnableSerial = '1';
    w->setup->EnableCatSerial = '1';
    for (int bank : {0, 1, 19}) {
        SCOPED_TRACE(bank);
        // Set to another mode before each load; otherwise the 1 left by the bank before would pass
        // for the result of this one.
        w->ModeWorkIdx = 0;
        LoadAllBankTable(w.get(), bank);
        EXPECT_EQ(w->ModeWorkIdx, 1);
        ExpectDefaultNames(w.get());
        BandTable t;
        GetTabAntenna(w.get(), &t);
        for (const AntennaBand& r : t.rows) {
            // The fresh row is "0 1 1 0 0.0": amplifier off, first antenna, tuner bypassed, no
            // attenuation and no drive power.
            EXPECT_EQ(r.AmpOn, 0);
            EXPECT_EQ(r.Antenna, 1);
            EXPECT_EQ(r.AtuBypass, 1);
            EXPECT_EQ(r.AttStep, 0);
            EXPECT_EQ(r.DrivePower, 0.0f);
        }
    }
    // VYN mode: the EXT IO link stays on, the serial CAT link goes off.
    EXPECT_EQ(w->setup->EnableSerial.load(), '1');
    EXPECT_EQ(w->setup->EnableCatSerial.load(), '0');
    int cmd = -1;
    ASSERT_TRUE(TakeCmdLinear(w.get(), &cmd));
    EXPECT_EQ(cmd, CMD_GS_SET);
    // Loading creates nothing.
    EXPECT_TRUE(fs::is_empty(root.At("/opt/set")));
}

TEST(Banks, HeaderSelectsTheInterfaceAndSurvivesASave) {
    // A header that is not known, or is cut short like "!8", selects mode 1 as "!Vyn" does.
    struct Case {
        const char* header;
        int mode;
    } const cases[] = {{"!817", 2}, {"!Gen", 0}, {"!Vyn", 1}, {"!xyz", 1}, {"!8", 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.header);
        TempRoot root;
        TestWorks w;
        // The text mixes line ends, a comment and a hexadecimal limit, where 0x1B7740 is 1800000.
        // The last row is a band one hertz wide, whose two limits are equal, and has to survive as
        // well.
        root.Write(Ant(4), std::string(c.header) +
                               "\r\n; three bands only\n"
                               "160m 0x1B7740 2000000 1 2 0 3 4.5\r\n"
                               "40m 7000000 7300000 0 0 1 0 0.0\n"
                               "XX 7300001 7300001 1 3 0 1 5.0\n");
        LoadAllBankTable(w.get(), 4);
        EXPECT_EQ(w->ModeWorkIdx, c.mode);
        EXPECT_EQ(GetNumTabAntenna(w.get()), 3);
        SaveTabConfig(w.get(), 4);
        // The header is written from the mode and not copied from the file, so "!xyz" comes back
        // as "!Vyn". The comment is gone and the hexadecimal limit is now decimal.
        const char* written = c.mode == 2 ? "!817\n" : c.mode == 0 ? "!Gen\n" : "!Vyn\n";
        EXPECT_EQ(root.Read(Ant(4)), std::string(written) +
                                         "160m 1800000 2000000 1 2 0 3 4.5\n"
                                         "40m 7000000 7300000 0 0 1 0 0.0\n"
                                         "XX 7300001 7300001 1 3 0 1 5.0\n");
    }
}

TEST(Banks, OverLongNameReinitialisesNamesAndLimitsButKeepsSettings) {
    TempRoot root;
    TestWorks w;
    // A full table first: rows the next file does not give keep these settings.
    root.Write(Ant(1), DefaultFile("!Vyn\n", "1 3 0 2 1.5"));
    LoadAllBankTable(w.get(), 1);
    root.Write(Ant(2), "!817\nContest40 1800000 2000000 1 2 0 1 2.5\n80m 3500000 4000000 1 2 0 1 2.5\n");
    CaptureStderr();
    EXPECT_EQ(LoadTabConfig(w.get(), 2), 2);
    // One name that is too long is enough to bring back the default names and limits of the whole
    // table, including the well-formed 80m row.
    EXPECT_NE(GetCapturedStderr().find("Error Reinit antenna\n"), std::string::npos);
    ExpectDefaultNames(w.get());
    BandTable t;
    GetTabAntenna(w.get(), &t);
    // "Contest" is the name and the numbers start after the eighth character,
    // so the row reads 0 1800000 2000000 1 2 0 1 ...: AmpOn 2000000 and
    // AtuBypass 2 are out of range and take the fresh values.
    EXPECT_EQ(t.rows[0].AmpOn, 0);
    EXPECT_EQ(t.rows[0].Antenna, 1);
    EXPECT_EQ(t.rows[0].AtuBypass, 1);
    EXPECT_EQ(t.rows[0].AttStep, 0);
    // With the fields shifted by one, the attenuator step 1 is read as the drive power; the 2.5
    // after it is no longer reached.
    EXPECT_FLOAT_EQ(t.rows[0].DrivePower, 1.0f);
    EXPECT_EQ(t.rows[1].AmpOn, 1);
    EXPECT_EQ(t.rows[1].Antenna, 2);
    EXPECT_FLOAT_EQ(t.rows[1].DrivePower, 2.5f);
    // The second file gives two rows, so from index 2 on the settings are still those of bank 1,
    // "1 3 0 2 1.5".
    for (int i = 2; i < kMaxTabAntenna; i++) {
        SCOPED_TRACE(i);
        EXPECT_EQ(t.rows[i].AmpOn, 0);
        EXPECT_EQ(t.rows[i].Antenna, 3);
        EXPECT_EQ(t.rows[i].AttStep, 2);
        EXPECT_FLOAT_EQ(t.rows[i].DrivePower, 1.5f);
    }
}

TEST(Banks, BankZeroAndNumbersAbove19ShareAntennaTxt) {
    struct Case {
        int bank;
        const char* file;
    } const cases[] = {{0, "/opt/set/antenna.txt"},  {1, "/opt/set/antenna_b1.txt"}, {19, "/opt/set/antenna_b19.txt"},
                       {20, "/opt/set/antenna.txt"}, {99, "/opt/set/antenna.txt"},   {-1, "/opt/set/antenna.txt"}};
    // Numbers outside 0 to 19 fold onto the file of bank 0 instead of naming a file of their own.
    for (const Case& c : cases) EXPECT_EQ(Ant(c.bank), c.file) << c.bank;

    TempRoot root;
    TestWorks w;
    root.Write("/opt/set/antenna.txt", "!817\n20m 14000000 14350000 1 2 0 0 0.0\n");
    LoadAllBankTable(w.get(), 23);
    // Mode 2 and a single band can come from antenna.txt alone: a missing file would have given
    // mode 1 and the full default table.
    EXPECT_EQ(w->ModeWorkIdx, 2);
    EXPECT_EQ(GetNumTabAntenna(w.get()), 1);
}

TEST(Banks, SaveToBankStoresTheLiveStateInTheBandOfTheFrequency) {
    TempRoot root;
    TestWorks w;
    LoadAllBankTable(w.get(), 0);
    w->ModeWorkIdx = 0;
    w->Frequenza = 7300000;  // the upper limit belongs to the band
    w->ByPassATU = 0;
    w->Attenuator = 2;
    w->AttenuatorLbl = 2;
    // The antenna argument counts from 0 while the file counts from 1, so 2 is stored as antenna
    // 3.
    SaveToBank(w.get(), 0, 2);
    std::string want = DefaultFile("!Gen\n", "0 1 1 0 0.0");
    // The 27 characters replaced end before the drive power, which must stay 0.0 because saving
    // the live state does not touch it.
    want.replace(want.find("40m 7000000 7300000 0 1 1 0"), 27, "40m 7000000 7300000 1 3 0 2");
    EXPECT_EQ(root.Read(Ant(0)), want);

    w->AttenuatorLbl = 4;  // amplifier in stand-by
    SaveToBank(w.get(), 0, 2);
    BandTable t;
    GetTabAntenna(w.get(), &t);
    // Index 3 is the 40m band; the label 4 turns its amplifier field from 1 to 0.
    EXPECT_EQ(t.rows[3].AmpOn, 0);

    // Outside every band the file is still written, with the table unchanged.
    fs::remove(root.At(Ant(0)));
    GetTabAntenna(w.get(), &t);
    // This lies in the gap between 12m, which ends at 24990000, and 10m, which starts at 28000000.
    // The file was removed beforehand, so finding it again proves that the save wrote it.
    w->Frequenza = 26500000;
    SaveToBank(w.get(), 0, 1);
    BandTable after;
    GetTabAntenna(w.get(), &after);
    EXPECT_EQ(std::memcmp(&t, &after, sizeof t), 0);
    EXPECT_TRUE(root.Exists(Ant(0)));
}

TEST(Banks, HostileFileLoadsWhatIsValidAndReportsTheRest) {
    TempRoot root;
    TestWorks w;
    std::string text = "!Vyn\n";
    text += "160m 1800000 2000000 1 2 0 1 2.5\n";
    // The one setting given, amplifier on, is kept; the four that are absent take the fresh values
    // 1 1 0 0.0.
    text += "80m 3500000 4000000 1\n";                                           // settings missing
    // Being the fourth line with the header counted, this is the row the trace must name. Its
    // settings become 0 1 1 0, and 99.0 is capped at 5.0.
    text += "60m 5330500 5450000 7 9 3 8 99.0\n";                                // settings out of range, power capped
    // Fields are judged one by one: the amplifier and bypass values stay, antenna -1 becomes 1 and
    // nan becomes 0.0.
    text += "40m 7000000 7300000 1 -1 0 0 nan\n";                                // negative, not a number
    text += "\x80\xff\x01 14000000 14350000 1 2 0 0 1.0\n";                      // binary name
    for (int i = 0; i < 12; i++) text += "17m 18068000 18168000 1 2 0 0 0.0\n";  // past row 11
    root.Write(Ant(3), text);
    CaptureStderr();
    LoadAllBankTable(w.get(), 3);
    const std::string trace = GetCapturedStderr();
    EXPECT_NE(trace.find("line 4"), std::string::npos) << trace;
    // Bad settings do not count as damaged names, so the names and limits from the file must
    // remain.
    EXPECT_EQ(trace.find("Error Reinit antenna"), std::string::npos);

    BandTable t;
    GetTabAntenna(w.get(), &t);
    // Seventeen rows were offered; those that do not fit the table are dropped without displacing
    // the earlier ones.
    ASSERT_EQ(t.count, kMaxTabAntenna);
    EXPECT_STREQ(t.rows[0].BandName, "160m");
    EXPECT_EQ(t.rows[0].Antenna, 2);
    EXPECT_FLOAT_EQ(t.rows[0].DrivePower, 2.5f);
    struct Want {
        const char* name;
        uint32_t min;
        int amp, ant, bypass, att;
        float power;
    } const want[] = {
        {"80m", 3500000, 1, 1, 1, 0, 0.0f}, {"60m", 5330500, 0, 1, 1, 0, 5.0f}, {"40m", 7000000, 1, 1, 0, 0, 0.0f}};
    // Offset by one because row 0, the valid 160m row, has been checked above.
    for (int i = 0; i < 3; i++) {
        SCOPED_TRACE(want[i].name);
        const AntennaBand& r = t.rows[i + 1];
        EXPECT_STREQ(r.BandName, want[i].name);
        EXPECT_EQ(r.FreqMin, want[i].min);
        EXPECT_EQ(r.AmpOn, want[i].amp);
        EXPECT_EQ(r.Antenna, want[i].ant);
        EXPECT_EQ(r.AtuBypass, want[i].bypass);
        EXPECT_EQ(r.AttStep, want[i].att);
        EXPECT_EQ(r.DrivePower, want[i].power);
    }
    EXPECT_EQ(t.rows[4].FreqMin, 14000000u);
    EXPECT_STREQ(t.rows[5].BandName, "17m");
    // Loading never writes.
    EXPECT_EQ(root.Read(Ant(3)), text);
}

// The tune power of a band row as the transceiver is asked for it: more than
// the 5 W it can give asks for 5 W, not for nothing.
TEST(Banks, TunePowerAboveFiveWattsIsSentAsFive) {
    // The loaded power is capped at 5 W, then sent in whole steps of 100 mW cut downwards: 4.96 W
    // goes out as 4900. A negative power loads as 0 and asks for nothing.
    struct Case {
        const char* power;
        float loaded;
        int sent;  // TQ in mW, 0 for none
    } const cases[] = {
        {"5.06", 5.0f, 5000},
        {"7.5", 5.0f, 5000},
        {"4.96", 4.96f, 4900},
        {"-0.5", 0.0f, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.power);
        TempRoot root;
        TestWorks w;
        root.Write(Ant(2), std::string("!Vyn\n40m 7000000 7300000 1 1 1 0 ") + c.power + "\n");
        CaptureStderr();
        LoadAllBankTable(w.get(), 2);
        GetCapturedStderr();
        BandTable t;
        GetTabAntenna(w.get(), &t);
        EXPECT_FLOAT_EQ(t.rows[0].DrivePower, c.loaded);
        // Both are cleared so that what is found afterwards was set by this one decision; 7100000
        // lies in the band just loaded.
        w->ValTQ = 0;
        w->StatoTQ = 0;
        w->Frequenza = 7100000;
        GestioneAntennaAutomatica(w.get());
        EXPECT_EQ(w->ValTQ, c.sent);
        // The lowest bit tells whether a tune power is waiting to be sent, so it must stay clear
        // when the power is zero.
        EXPECT_EQ(w->StatoTQ & 1, c.sent ? 1 : 0);
    }
}

// A row that cannot be read (too long, a zero byte) is still a row: its
// band keeps its place and the default names and limits come back, so the
// next save loses no band.
TEST(Banks, ADamagedRowKeepsItsBand) {
    // Must match the 40m row that the default text has with these settings, since the test finds
    // the row by this string and swaps it for the damaged one.
    const std::string good = "40m 7000000 7300000 1 3 0 2 1.5";
    const struct {
        const char* name;
        // Kept as std::string because one case contains a zero byte, which would end a plain C
        // string. The first case starts with a perfectly good row, yet it may not be taken from
        // its readable front part.
        std::string row;
    } cases[] = {
        {"longer than 511 characters", good + std::string(600, ' ') + "x"},
        {"far too long", std::string(5000, 'x')},
        {"a zero byte", std::string("40m 7000000 73") + '\0' + "00000 1 3 0 2 1.5"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempRoot root;
        TestWorks w;
        std::string text = DefaultFile("!817\n", "1 3 0 2 1.5");
        const size_t at = text.find(good);
        ASSERT_NE(at, std::string::npos);
        text.replace(at, good.size(), c.row);
        root.Write(Ant(2), text);
        CaptureStderr();
        LoadAllBankTable(w.get(), 2);
        const std::string trace = GetCapturedStderr();
        EXPECT_NE(trace.find("line 5: line too long or binary"), std::string::npos) << trace;
        EXPECT_NE(trace.find("Error Reinit antenna"), std::string::npos) << trace;
        ExpectDefaultNames(w.get());
        BandTable t;
        GetTabAntenna(w.get(), &t);
        for (int i = 0; i < kMaxTabAntenna; i++) {
            SCOPED_TRACE(i);
            // The damaged row takes fresh settings, since none of its fields can be relied on; the
            // ten others keep theirs although the names and limits of the whole table were put
            // back.
            const bool damaged = i == 3;
            EXPECT_EQ(t.rows[i].AmpOn, damaged ? 0 : 1);
            EXPECT_EQ(t.rows[i].Antenna, damaged ? 1 : 3);
            EXPECT_EQ(t.rows[i].AttStep, damaged ? 0 : 2);
            EXPECT_FLOAT_EQ(t.rows[i].DrivePower, damaged ? 0.0f : 1.5f);
        }
        // Saving writes all eleven bands again, with the damaged one as "0 1 1 0 0.0" in its old
        // place.
        SaveTabConfig(w.get(), 2);
        std::string want = DefaultFile("!817\n", "1 3 0 2 1.5");
        want.replace(want.find(good), good.size(), "40m 7000000 7300000 0 1 1 0 0.0");
        EXPECT_EQ(root.Read(Ant(2)), want);
    }
}

TEST(Banks, AFileThatCannotBeReadIsNotOverwritten) {
    TempRoot root;
    TestWorks w;
    // A link that points to itself exists but cannot be opened, whoever runs the test; file
    // permissions would not stop the superuser.
    fs::create_symlink("antenna_b5.txt", root.At(Ant(5)));
    LoadAllBankTable(w.get(), 5);
    ExpectDefaultNames(w.get());
    // The frequency is inside the 20m band, so the save has a row to store and is held back solely
    // by the earlier failed read.
    w->Frequenza = 14100000;
    SaveToBank(w.get(), 5, 1);
    // Writing a new file and renaming it over the old one would have replaced the link, so the
    // link still being there shows that nothing was written.
    EXPECT_TRUE(fs::is_symlink(root.At(Ant(5))));
    // Once the bank loads from a good file, saving works again.
    fs::remove(root.At(Ant(5)));
    // A missing file is not a failed read: the bank gets the defaults, and these may be saved.
    LoadAllBankTable(w.get(), 5);
    SaveToBank(w.get(), 5, 1);
    EXPECT_TRUE(fs::is_regular_file(root.At(Ant(5))));
}

TEST(Banks, CopyAndResetWorkOnFilesAndLeaveTheCurrentBankInUse) {
    TempRoot root;
    TestWorks w;
    w->MAXbank = 3;
    w->NumBanco = 0;
    const std::string bank0 = DefaultFile("!Gen\n", "1 1 0 0 0.0");
    const std::string bank1 = "!817\n20m 14000000 14350000 1 3 0 1 2.0\n";
    root.Write(Ant(0), bank0);
    root.Write(Ant(1), bank1);
    root.Write("/opt/set/atu_ant1_b1.txt", "12 24000 1 2 100 50\n");
    LoadAllBankTable(w.get(), 0);

    CopyBank(w.get(), 1, 2);
    // The rows of bank 1 under the interface of the bank in use.
    EXPECT_EQ(root.Read(Ant(2)), "!Gen\n20m 14000000 14350000 1 3 0 1 2.0\n");
    EXPECT_EQ(root.Read("/opt/set/atu_ant1_b2.txt"), "12 24000 1 2 100 50\n");
    // Bank 1 has no memory file for the third antenna, but the copy writes one all the same.
    EXPECT_TRUE(root.Exists("/opt/set/atu_ant3_b2.txt"));
    // Still bank 0 in memory: its table, its interface, its tune memory.
    EXPECT_EQ(w->ModeWorkIdx, 0);
    EXPECT_EQ(GetNumTabAntenna(w.get()), kMaxTabAntenna);
    EXPECT_EQ(w->IdxBanda, -1);
    EXPECT_EQ(w->TabAtu[0][12].valid, 0);
    w->Frequenza = 14100000;
    w->AttenuatorLbl = 0;
    // If the copy had left the tables of bank 1 in memory, this save would put them into the file
    // of bank 0.
    SaveToBank(w.get(), 0, 0);
    EXPECT_EQ(root.Read(Ant(1)), bank1);

    // A single bank loses both its band table and its tune memories; the files of bank 1 stay.
    ResetBankFiles(w.get(), 2);
    for (const char* f : {"/opt/set/antenna_b2.txt", "/opt/set/atu_ant1_b2.txt", "/opt/set/atu_ant3_b2.txt"})
        EXPECT_FALSE(root.Exists(f)) << f;
    EXPECT_TRUE(root.Exists(Ant(1)));

    ResetBankFiles(w.get(), 3);  // MAXbank: every bank
    EXPECT_FALSE(root.Exists(Ant(0)));
    EXPECT_FALSE(root.Exists(Ant(1)));
    EXPECT_FALSE(root.Exists("/opt/set/atu_ant1_b1.txt"));
    // The bank in use was among those deleted, so it has to be loaded again and comes back as the
    // defaults in mode 1.
    EXPECT_EQ(w->ModeWorkIdx, 1);
    ExpectDefaultNames(w.get());
}

// A copy goes through tables of its own. While it waits to write and after
// it, the tables in use hold the current bank: a search ending meanwhile is
// stored in the current bank's file, and recall finds the current bank's
// setting. A copy onto the bank in use brings the copy into use.
TEST(Banks, CopyNeverPutsAnotherBanksTablesInUse) {
    TempRoot root;
    TestWorks w;
    w->MAXbank = 3;
    w->NumBanco = 0;
    const std::string bank1 = "!817\n20m 14000000 14350000 1 3 0 1 2.0\n";
    // Both memories fill slot 3117 but with different values, C 20 in bank 0 and 400 in bank 1,
    // and slot 12 exists in bank 1 alone. One lookup is enough to tell which bank is loaded.
    const std::string memory0 = "3117 14070000 1 2 10 20\n";
    const std::string memory1 = "12 24000 1 2 100 50\n3117 14070000 1 1 300 400\n";
    root.Write(Ant(0), DefaultFile("!Gen\n", "1 1 0 0 0.0"));
    root.Write(Ant(1), bank1);
    root.Write("/opt/set/atu_ant1.txt", memory0);
    root.Write("/opt/set/atu_ant1_b1.txt", memory1);
    LoadAllBankTable(w.get(), 0);
    auto expectBankZeroInUse = [&] {
        EXPECT_EQ(LoadTuneValFromTabRam(w.get(), 3117, 0).C, 20);
        EXPECT_EQ(LoadTuneValFromTabRam(w.get(), 12, 0).valid, 0);
        EXPECT_EQ(GetNumTabAntenna(w.get()), kMaxTabAntenna);
        EXPECT_EQ(w->ModeWorkIdx, 0);
    };

    // Atomic because the copying thread stores its id while this thread polls for it; zero means
    // the thread has not started.
    std::atomic<pid_t> copier{0};
    std::thread copy;
    // The callback runs with the save lock held, so the copy started inside it can read its source
    // but has to wait before writing.
    WithSettingsWritable([&] {
        copy = std::thread([&] {
            copier = ThreadId();
            CopyBank(w.get(), 1, 2);
        });
        EXPECT_TRUE(WaitUntil([&] { return copier != 0; }, 2000));
        EXPECT_TRUE(WaitUntilAsleep(copier, 2000));  // waiting for the save lock
        expectBankZeroInUse();
        w->Frequenza = 7100000;  // slot 2120
        w->TuneVal = MakeTuneWord(7, 8, 1);
        // Runs on the thread that holds the save lock, so it must not wait for that lock. The copy
        // is halfway through, and the tuning must still go to bank 0.
        InsertTuneToMem(w.get(), w->NumBanco, 0);
        return true;
    });
    // Joined after the lock is given back; joining inside the callback would wait for a thread
    // that itself waits for the lock.
    copy.join();
    expectBankZeroInUse();
    // The new entry stands before the old one because its slot, 2120, is lower than 3117.
    EXPECT_EQ(root.Read("/opt/set/atu_ant1.txt"), "2120 7100000 1 1 8 7\n" + memory0);
    EXPECT_EQ(root.Read("/opt/set/atu_ant1_b2.txt"), memory1);
    EXPECT_EQ(root.Read(Ant(2)), "!Gen\n20m 14000000 14350000 1 3 0 1 2.0\n");
    w->Frequenza = 14070000;
    LoadTuneFromMEM(w.get(), 0);
    // 14070000 is slot 3117 in both memories; the recalled word holds C 20 and I 10 from bank 0,
    // not 400 and 300.
    EXPECT_EQ(w->TuneVal, MakeTuneWord(20, 10, 2));

    // Here the target is the bank in use, so the tables in memory must change with the files. The
    // interface mode stays 0 although the source bank says "!817".
    CopyBank(w.get(), 1, 0);
    EXPECT_EQ(LoadTuneValFromTabRam(w.get(), 3117, 0).C, 400);
    EXPECT_EQ(GetNumTabAntenna(w.get()), 1);
    EXPECT_EQ(w->ModeWorkIdx, 0);
    EXPECT_EQ(w->IdxBanda, -1);
    EXPECT_EQ(root.Read(Ant(0)), "!Gen\n20m 14000000 14350000 1 3 0 1 2.0\n");
    EXPECT_EQ(root.Read("/opt/set/atu_ant1.txt"), memory1);
}

// A store whose save waits for the save lock while the bank in use changes
// (the search ends on the link thread as the remote client switches bank):
// whichever comes first, each bank's files keep that bank's contents, and a
// tuning lands in the memory of the bank it was stored for.
TEST(Banks, AStoreMeetingABankChangeNeverWritesAnotherBanksTable) {
    const std::string bank0 = "!Gen\n20m 14000000 14350000 1 3 0 1 2.0\n";
    const std::string bank1 = "!817\n20m 14000000 14350000 0 2 1 0 0.0\n";
    const std::string memory0 = "3117 14070000 1 2 10 20\n", memory1 = "12 24000 1 2 100 50\n";
    const struct {
        const char* name;
        int32_t freq;
        std::function<void(works*)> store;
        std::function<void(const TempRoot&)> check;
    } cases[] = {
        {"tuning", 7100000,  // slot 2120
         [](works* w) { InsertTuneToMem(w, 0, 0); },
         [&](const TempRoot& root) {
             EXPECT_EQ(root.Read("/opt/set/atu_ant1.txt"), "2120 7100000 1 1 8 7\n" + memory0);
             EXPECT_EQ(root.Read("/opt/set/atu_ant1_b1.txt"), memory1);
         }},
        {"band row", 14100000, [](works* w) { SaveToBank(w, 0, 1); },
         [&](const TempRoot& root) {
             const std::string written = root.Read(Ant(0));
             // Either order of store and bank change is allowed. If the change wins, the row of
             // bank 0 stays as it was; if the store wins, the row gets antenna 2, no bypass and no
             // attenuation. The row of bank 1 must not appear in either case.
             EXPECT_TRUE(written == bank0 || written == "!Gen\n20m 14000000 14350000 1 2 0 0 2.0\n") << written;
             EXPECT_EQ(root.Read(Ant(1)), bank1);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempRoot root;
        TestWorks w;
        root.Write(Ant(0), bank0);
        root.Write(Ant(1), bank1);
        root.Write("/opt/set/atu_ant1.txt", memory0);
        root.Write("/opt/set/atu_ant1_b1.txt", memory1);
        LoadBankTables(w.get(), 0);
        w->Frequenza = c.freq;
        w->TuneVal = MakeTuneWord(7, 8, 1);

        // held says that the save lock is taken, release lets its holder finish, and changed marks
        // the end of the bank change.
        std::atomic<bool> held{false}, release{false}, changed{false};
        std::atomic<pid_t> storer{0}, changer{0};
        // Occupies the save lock until release is set, so the store and then the bank change can
        // be brought into position before either may write.
        std::thread saving([&] {
            WithSettingsWritable([&] {
                held = true;
                while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(1));
                return true;
            });
        });
        ASSERT_TRUE(WaitUntil([&] { return held.load(); }, 2000));
        std::thread store([&] {
            storer = ThreadId();
            c.store(w.get());
        });
        EXPECT_TRUE(WaitUntil([&] { return storer != 0; }, 2000));
        EXPECT_TRUE(WaitUntilAsleep(storer, 2000));  // waiting for the save lock
        std::thread change([&] {
            changer = ThreadId();
            // The bank number changes before the tables do, so for a moment the two disagree; a
            // store that trusted this number after its wait would use the wrong file.
            w->NumBanco = 1;
            LoadBankTables(w.get(), 1);
            changed = true;
        });
        // The change may finish at once or fall asleep on the same lock, and both are accepted.
        // With a limit of 0 the sleep test is left to the outer loop, which repeats it for up to
        // two seconds.
        EXPECT_TRUE(WaitUntil([&] { return changer != 0 && (changed || WaitUntilAsleep(changer, 0)); }, 2000));
        release = true;
        saving.join();
        store.join();
        change.join();
        c.check(root);
        // Slot 12 with C 50 and mode 2 both come from the files of bank 1, so the change took full
        // effect whichever thread went first.
        EXPECT_EQ(LoadTuneValFromTabRam(w.get(), 12, 0).C, 50) << "bank 1 is in use";
        EXPECT_EQ(w->ModeWorkIdx, 2);
    }
}

TEST(Banks, DeleteFileConfOutsideItsRangeDeletesNothing) {
    TempRoot root;
    TestWorks w;
    const char* files[] = {"/opt/set/antenna.txt", "/opt/set/atu_ant1.txt", "/opt/set/atu_ant3.txt"};
    for (const char* f : files) root.Write(f, "x\n");
    // Banks run from 0 to 19 and kinds from 0 to 3. The range has to be checked before a name is
    // made, because bank 20 would otherwise fold onto antenna.txt and delete the table of bank 0.
    const std::pair<int, int> outside[] = {{20, 3}, {-1, 0}, {0, 4}, {0, -1}, {25, 1}};
    for (auto [bank, kind] : outside) DeleteFileConf(w.get(), bank, kind);
    for (const char* f : files) EXPECT_TRUE(root.Exists(f)) << f;
    DeleteFileConf(w.get(), 0, 2);
    EXPECT_FALSE(root.Exists("/opt/set/atu_ant3.txt"));
    DeleteFileConf(w.get(), 0, 2);  // already gone: no harm
}

TEST(Banks, SaveToBankDebugMakesEveryBandNeutral) {
    TempRoot root;
    TestWorks w;
    root.Write(Ant(0), DefaultFile("!Gen\n", "0 3 0 2 1.5"));
    LoadAllBankTable(w.get(), 0);
    int cmd;
    // Loading queues commands of its own; they are removed so that the three checked below are the
    // ones queued by the save.
    while (TakeCmdLinear(w.get(), &cmd)) {
    }
    w->Attenuator = 2;
    w->AntennaIdx = 1;
    SaveToBankDebug(w.get(), 0);
    // The amplifier goes on, antenna 1 is chosen, the tuner is bypassed and the attenuator is 0,
    // while the drive power 1.5 is kept.
    EXPECT_EQ(root.Read(Ant(0)), DefaultFile("!Gen\n", "1 1 1 0 1.5"));
    EXPECT_EQ(w->Attenuator, 0);
    EXPECT_EQ(w->AntennaIdx, 0);
    for (int want : {CMD_AT, CMD_SA, CMD_MT_SET}) {
        ASSERT_TRUE(TakeCmdLinear(w.get(), &cmd));
        EXPECT_EQ(cmd, want);
    }
}

TEST(BankSelect, ChangeBancoWrapsSavesAndLoads) {
    TempRoot root;
    TestWorks w;
    root.Write(Ant(0), "!817\n20m 14000000 14350000 1 2 0 0 0.0\n");
    // The next bank is one higher, and wraps to 0 at the maximum or at 20, whichever is lower:
    // with a maximum of 50, bank 19 still goes to 0. A maximum of 0 and a number already past the
    // end lead to 0 too.
    struct Case {
        int maxBank, from, to;
    } const cases[] = {{3, 0, 1}, {3, 2, 0}, {3, 7, 0}, {0, 0, 0}, {50, 19, 0}, {20, 18, 19}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.from);
        w->MAXbank = c.maxBank;
        w->NumBanco = c.from;
        // Set to a real band so that the -1 afterwards shows the band index was reset; an index
        // into the old table has no meaning in the new one.
        w->IdxBanda = 4;
        ChangeBanco(w.get());
        EXPECT_EQ(w->NumBanco, c.to);
        EXPECT_EQ(w->IdxBanda, -1);
        // Bank 0 has a file with "!817" and gives mode 2; the other banks have no file and give
        // mode 1.
        EXPECT_EQ(w->ModeWorkIdx, c.to == 0 ? 2 : 1);
        EXPECT_NE(root.Read("/opt/set/setup.txt").find("NumBanco: " + std::to_string(c.to) + "\n"), std::string::npos);
    }
}

TEST(BankSelect, InterfaceChangeSwitchesTheLinksAndIsRemembered) {
    TempRoot root;
    TestWorks w;
    w->NumBanco = 1;
    LoadAllBankTable(w.get(), 1);
    int cmd;
    while (TakeCmdLinear(w.get(), &cmd)) {
    }
    w->StatoCP = 0;  // alarms are recorded after the protection handshake
    // Flags already set for the new link, so no link thread is started here.
    struct Case {
        char serial, cat;
        int mode;  // after the change
        char wantSerial, wantCat;
        const char* header;
    } const cases[] = {
        {'1', '1', 2, '0', '1', "!817\n"},
        {'1', '1', 0, '0', '0', "!Gen\n"},
        {'1', '1', 1, '1', '0', "!Vyn\n"},
    };
    // Set once, before the loop: each case starts from the mode the last one ended in, going 1, 2,
    // 0 and back to 1.
    w->ModeWorkIdx = 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        w->setup->EnableSerial = c.serial;
        w->setup->EnableCatSerial = c.cat;
        // Raised before the change to see whether it survives: alarm 8 must be cleared when the
        // serial link goes off and must stay when that link is on.
        AddErrore(w.get(), 8);
        ChangeInterfaceBanco(w.get());
        EXPECT_EQ(w->ModeWorkIdx, c.mode);
        EXPECT_EQ(w->setup->EnableSerial.load(), c.wantSerial);
        EXPECT_EQ(w->setup->EnableCatSerial.load(), c.wantCat);
        EXPECT_EQ(ExistError(w.get(), 8), c.wantSerial == '1' ? 1 : 0);
        // The new interface is written to the bank file at once, so the next load of this bank
        // finds it.
        EXPECT_EQ(root.Read(Ant(1)).substr(0, 5), c.header);
        ASSERT_TRUE(TakeCmdLinear(w.get(), &cmd));
        EXPECT_EQ(cmd, CMD_GS_SET);
        DeleteErrore(w.get(), 8);
    }
}

// The previous run of a link thread: it runs for a while with its switch
// off, unless it sees the switch on again first and would run on. A change
// that waited for it under the save lock would be refused the start, so the
// switch would stay off.
struct OldLink {
    std::atomic<bool> sawOn{false};
};

// Stands in for a link thread that is slow to stop. It ends after 100 ms, or earlier if it sees
// the switch on, and records that; a real one would have gone on running.
void RunOldLink(Flag& sw, OldLink& o) {
    using Clock = std::chrono::steady_clock;
    const auto end = Clock::now() + std::chrono::milliseconds(100);
    while (Clock::now() < end && !o.sawOn) {
        o.sawOn = sw == '1';
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

TEST(BankSelect, ALinkSwitchedOnWaitsForItsOldThreadOutsideTheSaveLock) {
    struct Case {
        const char* name;
        int mode;  // before
        // Pointers to members let one loop cover both links: the switch to watch and the thread
        // handle that belongs to it.
        Flag SetupRecord::*sw;
        std::thread ThreadSet::*handle;
        void (*change)(works*);
    } const cases[] = {
        {"interface to VYN", 0, &SetupRecord::EnableSerial, &ThreadSet::thrSer, ChangeInterfaceBanco},
        {"interface to FT-817", 1, &SetupRecord::EnableCatSerial, &ThreadSet::thrCatSer, ChangeInterfaceBanco},
        {"bank in VYN mode", 0, &SetupRecord::EnableSerial, &ThreadSet::thrSer, ChangeBanco},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempRoot root;
        TestWorks w;
        w->MAXbank = 3;
        w->ModeWorkIdx = c.mode;
        Flag& sw = w->setup->*c.sw;
        // Both links start off, so the change has to switch one on while the old run is still
        // alive.
        w->setup->EnableSerial = '0';
        w->setup->EnableCatSerial = '0';
        OldLink old;
        std::thread& handle = w->threads.*c.handle;
        // The thread goes into the handle the change itself will join. std::ref is needed because
        // std::thread copies its arguments, and a copy of the switch would never be seen to
        // change.
        handle = std::thread(RunOldLink, std::ref(sw), std::ref(old));
        c.change(w.get());
        EXPECT_EQ(sw, '1') << "not switched on: joined under the save lock";
        // Tells apart the two orders: joining first and then switching on leaves this false, while
        // switching on first would be noticed within about a millisecond.
        EXPECT_FALSE(old.sawOn) << "the old thread saw its switch on again and would run on";
        sw = '0';  // the new run tries its missing port until it is switched off
        // The new thread uses w and has to end before w does; destroying a handle that is still
        // joinable would also end the program.
        if (handle.joinable()) handle.join();
    }
}

TEST(BankName, LastLineOfNameTxt) {
    struct Case {
        const char* text;
        std::string name;
    } const cases[] = {
        {"first\nKARVEL 1\n", "KARVEL 1"},
        {"KARVEL 2\r\n", "KARVEL 2"},
        {"only line, no end", "only line, no end"},
        {"name\n\n", ""},
        {nullptr, ""},
    };
    for (const Case& c : cases) {
        TempRoot root;
        TestWorks w;
        // An old name is put in first, so an empty result shows that a missing file clears it.
        std::snprintf(w->NomeKarvel, sizeof w->NomeKarvel, "old");
        if (c.text) root.Write("/opt/set/name.txt", c.text);
        LoadNameKARVEL(w.get());
        EXPECT_EQ(std::string(w->NomeKarvel), c.name) << (c.text ? c.text : "(no file)");
    }
    TempRoot root;
    TestWorks w;
    root.Write("/opt/set/name.txt", std::string(300, 'n') + "\n");
    LoadNameKARVEL(w.get());
    // A name that is too long is cut to the array less one, which leaves room for the terminating
    // zero.
    EXPECT_EQ(std::string(w->NomeKarvel), std::string(sizeof w->NomeKarvel - 1, 'n'));
}

std::string SimSample(const std::string& name) {
    // Three steps up from this source file lead to the top of the source tree, so the test needs
    // that tree where it was compiled. A sample that is not found gives an empty text, which the
    // caller catches.
    const fs::path dir = fs::path(__FILE__).parent_path().parent_path().parent_path() / "sim/root/opt/set";
    std::ifstream in(dir / name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The simulator's banks load cleanly and are written back as they stand; its
// bank 0 follows the amplifier's own frequency counter.
TEST(BankSamples, SimulatorBanksRoundTrip) {
    const struct {
        int bank;
        const char* file;
        int mode;
    } banks[] = {{0, "antenna.txt", 0}, {1, "antenna_b1.txt", 1}, {2, "antenna_b2.txt", 2}};
    for (const auto& b : banks) {
        SCOPED_TRACE(b.file);
        const std::string text = SimSample(b.file);
        ASSERT_FALSE(text.empty());
        TempRoot root;
        TestWorks w;
        root.Write("/opt/set/" + std::string(b.file), text);
        CaptureStderr();
        LoadAllBankTable(w.get(), b.bank);
        // Reports about single rows contain the word followed by a number, so its absence means
        // that no row was refused.
        EXPECT_EQ(GetCapturedStderr().find("line "), std::string::npos);
        EXPECT_EQ(w->ModeWorkIdx, b.mode);
        ExpectDefaultNames(w.get());
        SaveTabConfig(w.get(), b.bank);
        // The comparison is of the whole text, so a sample may hold no comment or unusual number
        // form: the writer would not give it back.
        EXPECT_EQ(root.Read(Ant(b.bank)), text);
    }
    TempRoot root;
    TestWorks w;
    root.Write("/opt/set/name.txt", SimSample("name.txt"));
    LoadNameKARVEL(w.get());
    EXPECT_STRNE(w->NomeKarvel, "");
}

// Readers on other threads see the old table or the new one, never a mix.
TEST(BankTables, ReloadIsNeverSeenHalfDone) {
    TempRoot root;
    TestWorks w;
    // Each table can be recognised from any one of its rows: this one has eleven rows with antenna
    // 2 and power 1, the other three rows with antenna 3 and power 2.
    root.Write(Ant(1), DefaultFile("!Vyn\n", "1 2 0 1 1.0"));
    root.Write(Ant(2),
               "!817\n20m 14000000 14350000 1 3 0 2 2.0\n40m 7000000 7300000 1 3 0 2 2.0\n"
               "80m 3500000 4000000 1 3 0 2 2.0\n");
    const std::string filtersA = "1 2 1\n1 2 1\n1 2 1\n1 2 1\n1 2 1\n1 2 1\n1 2 1\n1 2 1\n";
    const std::string filtersB = "7 9 0\n7 9 0\n7 9 0\n7 9 0\n7 9 0\n7 9 0\n7 9 0\n7 9 0\n";
    root.Write("/opt/set/filter.txt", filtersA);
    LoadTabConfig(w.get(), 1);
    LoadTabFiltri(w.get());

    std::atomic<bool> done{false};
    std::atomic<int> torn{0}, reads{0};
    std::thread reader([&] {
        while (!done) {
            BandTable t;
            GetTabAntenna(w.get(), &t);
            // The row count tells which table was copied, and each row must then agree with it:
            // power 1 goes with antenna 2 and power 2 with antenna 3. One row from the other table
            // is counted as torn.
            const float p = t.count == kMaxTabAntenna ? 1.0f : 2.0f;
            for (int i = 0; i < t.count; i++)
                if (t.rows[i].DrivePower != p || t.rows[i].Antenna != int(p) + 1) torn++;
            if (t.count != kMaxTabAntenna && t.count != 3) torn++;
            FiltroRow f[kNumFiltri];
            GetTabFiltri(w.get(), f);
            // All eight rows of a filter file are alike, so any difference from the first row
            // means a mix of two loads.
            for (const FiltroRow& r : f)
                if (r.Fstart != f[0].Fstart || r.Fstop != f[0].Fstop || r.enabled != f[0].enabled) torn++;
            reads++;
        }
    });
    for (int i = 0; i < 200; i++) {
        // Table and filters change in step, bank 2 with the second filter text on even rounds and
        // bank 1 with the first on odd ones. The files are written on the loading thread, so the
        // tables in memory are what the two threads contend for.
        LoadTabConfig(w.get(), i % 2 ? 1 : 2);
        root.Write("/opt/set/filter.txt", i % 2 ? filtersA : filtersB);
        LoadTabFiltri(w.get());
    }
    done = true;
    reader.join();
    EXPECT_EQ(torn, 0);
    // Without at least one pass of the reader, a count of zero torn tables would prove nothing.
    EXPECT_GT(reads, 0);
}
}  // namespace
