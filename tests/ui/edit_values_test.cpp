#include <gtest/gtest.h>

#include <functional>
#include <mutex>
#include <string>

#include "amp/commands.h"
#include "support/state_probe.h"
#include "ui/edit_fixture.h"
#include "ui/screens.h"

namespace {
using ::testing::internal::CaptureStderr;
using ::testing::internal::GetCapturedStderr;

constexpr int E = kEditEnter, M = kEditMinus, P = kEditPlus, L = kEditLeft, R = kEditRight;

// The value a settings row edits, read and written as a double.
struct RowValue {
    // Both functions take the record, so one RowValue works for any record, and a global can sit
    // behind the same interface by ignoring the argument.
    std::function<double(works*)> get;
    std::function<void(works*, double)> set;
};

// Builds the accessors from a pointer to an atomic member. Owner is deduced separately from works,
// so a member inherited from a base class is accepted too. The cast to value_type turns the
// table's double into the field's own type.
template <class A, class Owner>
RowValue Of(A Owner::*field) {
    return {[field](works* w) { return double((w->*field).load()); },
            [field](works* w, double v) { (w->*field) = static_cast<typename A::value_type>(v); }};
}

RowValue ValueOfRow(int row) {
    switch (row) {
    case 0:
        return Of(&works::MAXbank);
    case 1:
        return Of(&works::FilterPageSw);
    case 3:
        return Of(&works::TIME_LONG_PRESS);
    case 4:
        return Of(&works::SaveScreenIdx);
    case 5:
        return Of(&works::EnablePwrPeak);
    case 6:
        return Of(&works::TimerPeakSec);
    case 7:
        return Of(&works::AutoTuneMode);
    case 8:
        return Of(&works::AttenuatorTune);
    case 9:
        return Of(&works::SWRescAutoTune);
    case 10:
        return Of(&works::AutoTuneMaxCicli);
    case 11:
        return Of(&works::TUNEenabled);
    case 12:
        return Of(&works::PowerUnits);
    case 13:
        return Of(&works::TempMode);
    case 14:
        return Of(&works::RefLevelPlot);
    case 15:
        return Of(&works::RefPosPlot);
    case 16:
        return Of(&works::PointDivPlot);
    case 17:
        return Of(&works::OffsetPlot);
    case 22:
        return Of(&works::MaxTemperature);
    case 23:
        return Of(&works::MaxTemperature2);
    case 24:
        return Of(&works::FANmode);
    case 25:
        return Of(&works::FreqPeriodTime);
    case 26:
        return Of(&works::FactoryArm);
    case 27:
        return Of(&works::StatoService);
    case 29:
        return Of(&works::StatoService);
    case 30:
        return Of(&works::PowerOffSw);
    default:
        return {};
    }
}

// One key press and its outcome. The cases sit mostly at the edges, where rows differ: MAXbank
// wraps between 20 and 2, RefLevelPlot stops at 100 and -300, and PointDivPlot goes from 1 to 2 to
// 5 instead of by a fixed step.
struct Case {
    int row, action;
    // In the unit of the field, not of the saved line. Row 9 has a gap: Minus takes 1.0 straight
    // to 0 and Plus takes 0 back to 1.0. Row 11 flips only the bit worth 128, so 131 becomes 3 and
    // the low bits stay.
    double before, after;
    // The return value of ModifyParameter, 1 when a held key may repeat. It can depend on the key
    // as well as the row: row 9 answers 1 to Plus and Left but 0 to Enter, while row 6 answers 1
    // even to Enter.
    int repeat;
    // Fractions are saved as scaled whole numbers: 1.5 in row 9 becomes 150, 70.5 in row 22
    // becomes 705 and -2.5 in row 17 becomes -25. Which keys save also differs: row 0 saves on
    // Right, row 4 only on Enter among the keys tried.
    const char* saved;  // the setup line written, or null when nothing is saved
};

// Rows x actions: the value after one key, the repeat answer and the save.
const Case kCases[] = {
    {0, P, 20, 2, 0, nullptr},
    {0, M, 2, 20, 0, nullptr},
    {0, P, 5, 6, 0, nullptr},
    {0, E, 7, 7, 0, "MAXbank: 7"},
    {0, R, 7, 7, 0, "MAXbank: 7"},
    {1, P, 0, 1, 0, nullptr},
    {1, L, 1, 0, 0, nullptr},
    {3, M, 0.3, 0.3, 0, nullptr},
    {3, P, 5.0, 5.0, 0, nullptr},
    {3, P, 0.5, 0.6, 0, nullptr},
    {3, L, 1.2, 1.2, 0, "BTN_longpress_Time: 12"},
    {4, P, 4, 0, 0, nullptr},
    {4, M, 0, 0, 0, nullptr},
    {4, M, 3, 2, 0, nullptr},
    {4, L, 2, 2, 0, nullptr},
    {4, E, 2, 2, 0, "SaveScreenIdx: 2"},
    {5, P, 0, 1, 0, nullptr},
    {5, R, 1, 0, 0, nullptr},
    {5, E, 1, 1, 0, "EnablePwrPeak: 1"},
    {6, P, 4995, 5000, 1, nullptr},
    {6, M, 5, 0, 1, nullptr},
    {6, L, 1230, 1230, 1, "Peak_Time: 1230"},
    {6, E, 3000, 3000, 1, "Peak_Time: 3000"},
    {7, P, 2, 1, 0, nullptr},
    {7, M, 3, 0, 0, nullptr},
    {7, R, 0, 1, 0, nullptr},
    {7, E, 1, 1, 0, "AutoTuneMode: 1"},
    {8, P, 3, 0, 0, nullptr},
    {8, M, 1, 2, 0, nullptr},
    {8, L, 2, 3, 0, nullptr},
    {8, E, 2, 2, 0, "AttenuatorTune: 2"},
    {9, M, 1.0, 0, 1, nullptr},
    {9, P, 0, 1.0, 1, nullptr},
    {9, P, 10.0, 10.0, 1, nullptr},
    {9, P, 1.5, 1.51, 1, nullptr},
    {9, L, 1.5, 1.5, 1, nullptr},
    {9, E, 1.5, 1.5, 0, "SWRescAutoTune: 150"},
    {10, P, 0, 0, 0, nullptr},
    {10, M, 4, 0, 0, nullptr},
    {10, P, 3, 2, 0, nullptr},
    {10, M, 1, 2, 0, nullptr},
    {10, R, 1, 1, 0, nullptr},
    {10, E, 2, 2, 0, "AutoTuneMaxCicli: 2"},
    {11, P, 0, 128, 0, nullptr},
    {11, M, 131, 3, 0, nullptr},
    {11, L, 0, 128, 0, nullptr},
    {11, E, 128, 128, 0, "TUNEenabled: 128"},
    {12, P, 0, 1, 0, nullptr},
    {12, E, 1, 1, 0, "PowerUnits: 1"},
    {13, M, 1, 0, 0, nullptr},
    {13, R, 0, 1, 0, nullptr},
    {14, P, 90, 100, 1, nullptr},
    {14, P, 100, 100, 1, nullptr},
    {14, M, -290, -300, 1, nullptr},
    {14, M, -300, -300, 1, nullptr},
    {14, R, -30, -30, 1, "RefLevelPlot: -30"},
    {15, P, 9, 10, 0, nullptr},
    {15, P, 10, 10, 0, nullptr},
    {15, M, 0, 0, 0, nullptr},
    {15, E, 4, 4, 0, "RefPosPlot: 4"},
    {16, P, 1, 2, 1, nullptr},
    {16, P, 2, 5, 1, nullptr},
    {16, P, 10, 20, 1, nullptr},
    {16, P, 20, 20, 1, nullptr},
    {16, M, 5, 2, 1, nullptr},
    {16, M, 1, 1, 1, nullptr},
    {16, L, 5, 5, 1, "PointDivPlot: 5"},
    {17, P, 1.0, 1.1, 1, nullptr},
    {17, P, 200.0, 200.0, 1, nullptr},
    {17, M, -200.0, -200.0, 1, nullptr},
    {17, E, -2.5, -2.5, 1, "OffsetPlot: -25"},
    {22, P, 70.0, 70.1, 1, nullptr},
    {22, P, 75.0, 75.0, 1, nullptr},  // the allowed maximum
    {22, M, 20.0, 20.0, 1, nullptr},
    {22, L, 70.0, 70.0, 1, nullptr},
    {22, E, 70.5, 70.5, 0, "MaxTemperature: 705"},
    {23, P, 85.0, 85.0, 1, nullptr},
    {23, M, 80.0, 79.9, 1, nullptr},
    {24, P, 0, 1, 0, nullptr},
    {24, P, 1, 0, 0, nullptr},
    {24, M, 2, 1, 0, nullptr},
    {24, M, 0, 0, 0, nullptr},
    {24, E, 1, 1, 0, "FANmode: 1"},
    {24, L, 1, 1, 0, "FANmode: 1"},
    {25, P, 100, 110, 1, nullptr},
    {25, P, 10000, 10000, 1, nullptr},
    {25, M, 10, 10, 1, nullptr},
    {25, L, 50, 50, 0, nullptr},
    {25, E, 50, 50, 0, "FreqPeriodTime: 50"},
    {26, P, 0, 1, 0, nullptr},
    {26, L, 1, 0, 0, nullptr},
    {27, M, 0, 2, 0, nullptr},
    {27, R, 3, 1, 0, nullptr},
    {29, P, 0, 1, 0, nullptr},
    {29, L, 9, 8, 0, nullptr},
    {30, P, 0, 1, 0, nullptr},
    {30, R, 1, 0, 0, nullptr},
};
}  // namespace

TEST(EditRows, EachRowStepsWrapsSavesAndRepeats) {
    for (const Case& c : kCases) {
        SCOPED_TRACE("row " + std::to_string(c.row) + " action " + std::to_string(c.action));
        // A new record for each case means a new root without a setup file, so a file found
        // afterwards can only come from this key press.
        EditRecord e;
        const RowValue v = ValueOfRow(c.row);
        v.set(e.w.get(), c.before);
        EXPECT_EQ(e.Edit(c.row, c.action), c.repeat);
        // The tolerance absorbs float rounding, as in 0.5 to 0.6, and is still far below the
        // smallest step in the table, 0.01.
        EXPECT_NEAR(v.get(e.w.get()), c.after, 1e-4);
        // The text before the colon is the key to look up: "MAXbank: 7" searches for MAXbank and
        // then compares the whole line. Without an expected line the file itself must be absent,
        // which also catches a save under the wrong key.
        if (c.saved)
            EXPECT_EQ(e.SavedLine(std::string(c.saved).substr(0, std::string(c.saved).find(':'))), c.saved);
        else
            EXPECT_FALSE(e.root.Exists("/opt/set/setup.txt"));
    }
}

TEST(EditRows, HeldKeyRepeatsUpToTheLimit) {
    EditRecord e;
    e.w->RefLevelPlot = 40;
    // Steps of 10 from 40 reach 100 after six presses. The other four change nothing but still
    // answer 1, so the repeat answer does not depend on whether the value moved.
    for (int i = 0; i < 10; i++) EXPECT_EQ(e.Edit(14, P), 1);
    EXPECT_EQ(e.w->RefLevelPlot, 100);
    e.w->RefPosPlot = 3;
    EXPECT_EQ(e.Edit(15, P), 0);  // steps once per press
    EXPECT_EQ(e.w->RefPosPlot, 4);
}

TEST(EditRows, SaveSideEffects) {
    EditRecord e;
    e.w->VentolaForza = 0;
    e.Edit(24, R);
    EXPECT_EQ(e.w->VentolaForza, 1);  // the fan command for the new mode goes out
    // Empties the queue of what the fan row sent, so the next two checks see only the commands of
    // row 25.
    Drain(e.w.get());
    // Left moves nothing on this row and sends nothing. Only Enter, which saves the value, also
    // sends CMD_FS.
    e.Edit(25, L);
    EXPECT_TRUE(Drain(e.w.get()).empty());
    e.Edit(25, E);
    EXPECT_EQ(Drain(e.w.get()), std::vector<int>{CMD_FS});
    CaptureStderr();
    // Starting from 0, Plus sets the bit worth 128, which is the 0x80 in the console line. The
    // line appears on the change itself, although this key does not save the setting.
    e.w->TUNEenabled = 0;
    e.Edit(11, P);
    EXPECT_NE(GetCapturedStderr().find("----------> SAVE ATU: 0x80\n"), std::string::npos);
}

TEST(EditRows, RowsOutsideTheMenuOrOnAnotherSubItemDoNothing) {
    EditRecord e;
    e.w->EnablePwrPeak = 0;
    e.w->MenuCol = 1;
    EXPECT_EQ(e.Edit(5, P), 0);
    EXPECT_EQ(e.w->EnablePwrPeak, 0);
    e.w->MAXbank = 5;
    EXPECT_EQ(e.Edit(0, P), 0);  // not limited to the first sub-item
    EXPECT_EQ(e.w->MAXbank, 6);
    // Back to the first sub-item, so the refusals below are due to the row or the action and not
    // to the column.
    e.w->MenuCol = 0;
    EXPECT_EQ(e.Edit(kRowFileLoad, P), 0);  // not shown with 31 rows
    EXPECT_EQ(e.w->FileLoadSw, 0);
    EXPECT_EQ(e.Edit(-1, P), 0);
    EXPECT_EQ(e.Edit(5, 7), 0);
    EXPECT_EQ(e.w->EnablePwrPeak, 0);
    EXPECT_FALSE(e.root.Exists("/opt/set/setup.txt"));
}

TEST(EditRows, FilterPagesOpenAndClose) {
    EditRecord e;
    e.w->MenuCount = kMenuStore;  // the "Load File" row exposed
    // Created in reverse order, so finding a.txt first shows that the list is sorted by name.
    e.root.Write("/mnt/b.txt", "");
    e.root.Write("/mnt/a.txt", "");
    e.w->FilterPageSw = 1;
    e.Edit(1, E);
    EXPECT_EQ(e.w->ViewFlags, kViewFilters);
    EXPECT_STREQ(e.w->ImgName, "statusB");
    // Plus turns the switch off again, and the page closes only with the Enter that follows: the
    // step key chooses and Enter applies.
    e.Edit(1, P);
    e.Edit(1, E);
    EXPECT_EQ(e.w->ViewFlags, 0);
    e.Edit(kRowFileLoad, R);
    e.Edit(kRowFileLoad, E);
    EXPECT_EQ(e.w->ViewFlags, kViewFilterFile);
    EXPECT_EQ(e.w->FileCount, 2);
    EXPECT_STREQ(e.w->FilterFileList[0].name, "a.txt");
    EXPECT_FALSE(e.root.Exists("/opt/set/setup.txt"));
}

TEST(EditAddress, ModifyIPStepsAndMovesWithWrap) {
    struct IpCase {
        int action, cursor;
        uint8_t octet;  // the octet under the cursor before
        int cursorAfter;
        uint8_t octetAfter;
    };
    const IpCase cases[] = {
        {M, 0, 0, 0, 255}, {P, 2, 255, 2, 0}, {P, 1, 7, 1, 8}, {L, 0, 9, 3, 9},   {L, 2, 9, 1, 9}, {R, 3, 9, 0, 9},
        {R, 1, 9, 2, 9},   {E, 1, 9, 1, 9},   {P, 4, 9, 4, 9}, {M, -1, 9, -1, 9}, {R, 9, 9, 0, 9}, {L, -5, 9, 3, 9},
    };
    for (const IpCase& c : cases) {
        SCOPED_TRACE(std::to_string(c.action) + " at " + std::to_string(c.cursor));
        std::atomic<uint8_t> octets[6] = {9, 9, 9, 9, 9, 9};  // one guard octet each side
        std::atomic<uint8_t>* addr = octets + 1;
        if (c.cursor >= 0 && c.cursor < 4) addr[c.cursor] = c.octet;
        EXPECT_EQ(ModifyIP(c.action, c.cursor, addr), c.cursorAfter);
        for (int i = -1; i < 5; i++) {
            const uint8_t want = i == c.cursor && i >= 0 && i < 4 ? c.octetAfter : 9;
            EXPECT_EQ(addr[i], want) << "octet " << i;
        }
    }
}

TEST(EditAddress, RowsEditTheirOwnAddressAndEnterWritesAllFour) {
    EditRecord e;
    const std::string head = "auto eth0\niface eth0 inet static\n";
    e.root.Write("/etc/network/interfaces",
                 head + "address 10.0.0.5\nnetmask 0.0.0.0\ngateway 10.0.0.1\nnameserver 10.0.0.1\n");
    for (auto& o : e.w->NetMask_v) o = 255;
    for (auto& o : e.w->IP_v) o = 10;
    EXPECT_EQ(e.Edit(kRowSubnet, L), 1);
    EXPECT_EQ(e.w->CntNetMask, 2);
    EXPECT_EQ(e.Edit(kRowSubnet, P), 1);
    EXPECT_EQ(e.w->NetMask_v[2], 0);
    EXPECT_EQ(e.w->NetMask_v[3], 255);
    EXPECT_EQ(e.w->IP_v[2], 10);
    EXPECT_EQ(e.w->CntIP, 3);
    EXPECT_EQ(e.Edit(kRowDNS, M), 1);
    EXPECT_EQ(e.w->DNS_v[3], 255);
    e.w->Gateway_none = 1;
    EXPECT_EQ(e.Edit(kRowSubnet, E), 0);
    JoinConnectionCheck(e.w.get());
    EXPECT_EQ(e.root.Read("/etc/network/interfaces"),
              head + "address 10.10.10.10\nnetmask 255.255.0.255\ngateway \nnameserver 0.0.0.255\n");
    EXPECT_FALSE(e.root.Exists("/opt/set/setup.txt"));
}

TEST(EditBands, EachColumnStepsWithinItsLimits) {
    struct BandCase {
        int col, down;
        double before, after;
    };
    const BandCase cases[] = {
        {0, 0, 4.95, 5.0}, {0, 0, 5.0, 5.0}, {0, 1, 1.0, 0.9}, {0, 1, 0.05, 0.0}, {1, 1, 0, 0},  {1, 0, 3, 0},
        {1, 0, 1, 2},      {1, 1, 2, 1},     {2, 0, 1, 0},     {2, 1, 0, 1},      {3, 1, 1, 3},  {3, 0, 3, 1},
        {3, 0, 1, 2},      {3, 1, 3, 2},     {4, 0, 0, 1},     {4, 1, 1, 0},      {-1, 0, 2, 2}, {5, 1, 2, 2},
    };
    auto cell = [](const AntennaBand& r, int col) -> double {
        switch (col) {
        case 0:
            return r.DrivePower;
        case 1:
            return r.AttStep;
        case 2:
            return r.AmpOn;
        case 3:
            return r.Antenna;
        default:
            return r.AtuBypass;
        }
    };
    auto setCell = [](AntennaBand& r, int col, double v) {
        switch (col) {
        case 0:
            r.DrivePower = float(v);
            break;
        case 1:
            r.AttStep = uint8_t(v);
            break;
        case 2:
            r.AmpOn = uint8_t(v);
            break;
        case 3:
            r.Antenna = uint8_t(v);
            break;
        default:
            r.AtuBypass = uint8_t(v);
            break;
        }
    };
    for (const BandCase& c : cases) {
        SCOPED_TRACE("column " + std::to_string(c.col) + " down " + std::to_string(c.down));
        EditRecord e;
        const AntennaBand start{"20m", 14000000, 14350000, 1, 2, 0, 1, 2.0f};
        e.w->tabAntenna[0] = e.w->tabAntenna[1] = start;
        e.w->NumTabAntenna = 2;
        e.w->AntRow = 1;
        e.w->AntCol = c.col;
        const int col = c.col < 0 || c.col > 4 ? 4 : c.col;
        setCell(e.w->tabAntenna[1], col, c.before);
        ModifytabAntenna(e.w.get(), c.down);
        EXPECT_NEAR(cell(e.w->tabAntenna[1], col), c.after, 1e-5);
        for (int k = 0; k < 5; k++) EXPECT_EQ(cell(e.w->tabAntenna[0], k), cell(start, k));
    }
}

TEST(EditBands, RowOutsideTheTableIsLeftAlone) {
    EditRecord e;
    e.w->tabAntenna[2].Antenna = 2;
    e.w->NumTabAntenna = 2;
    // Valid rows are 0 and 1, which makes row 2 the first one past the end. Its cell holds 2 in
    // the antenna column, so an edit that ignored the count would move it to 3 and be seen.
    e.w->AntRow = 2;
    e.w->AntCol = 3;
    ModifytabAntenna(e.w.get(), 0);
    EXPECT_EQ(e.w->tabAntenna[2].Antenna, 2);
    e.w->AntRow = -1;
    ModifytabAntenna(e.w.get(), 0);
    EXPECT_FALSE(e.root.Exists("/opt/set/antenna.txt"));
}

// Held from 0, the offset climbs in tenths and stops at the limit exactly,
// however the binary sum of the steps would have drifted.
TEST(EditRows, HeldOffsetStopsExactlyAtItsLimits) {
    for (const int action : {P, M}) {
        SCOPED_TRACE(action == P ? "+" : "-");
        EditRecord e;
        e.w->OffsetPlot = 0.0;
        for (int i = 0; i < 2010; i++) EXPECT_EQ(e.Edit(17, action), 1);
        EXPECT_EQ(e.w->OffsetPlot, action == P ? 200.0 : -200.0);
        e.Edit(17, E);
        EXPECT_EQ(e.SavedLine("OffsetPlot"), action == P ? "OffsetPlot: 2000" : "OffsetPlot: -2000");
    }
}
