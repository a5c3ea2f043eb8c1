// Keys of the selection lists (settings, band table, filters) and of the
// bank memory screens.

#include <string>

#include "config/filters.h"
#include "input/buttons.h"
#include "ui/keys_fixture.h"

namespace {
// Presses `key` in `state` and returns the selection read by `field`.
template <typename Field>
std::vector<int> Steps(works* w, int state, int key, int presses, Field field) {
    std::vector<int> out;
    for (int i = 0; i < presses; ++i) {
        // The state is set again before each press because a key can leave it: key 2 in
        // kStateMemoryUtil, for one, goes on to kStateCopyBank.
        w->MenuState = state;
        DecodeTasto(w, key, 0);
        out.push_back(field(w));
    }
    return out;
}
}  // namespace

TEST_F(KeysTest, SelectionsWrapAtBothEnds) {
    w->MAXbank = 3;
    w->MenuRow = 1;
    w->MenuCol = 4;
    using V = std::vector<int>;
    auto menuRow = [](works* r) { return int(r->MenuRow); };
    EXPECT_EQ(Steps(w.get(), kStateMenu, 3, 3, menuRow), (V{0, 30, 29}));
    EXPECT_EQ(w->MenuCol, 0);
    EXPECT_EQ(Steps(w.get(), kStateMenu, 4, 2, menuRow), (V{30, 0}));

    auto antRow = [](works* r) { return int(r->AntRow); };
    EXPECT_EQ(Steps(w.get(), kStateMemoryTable, 3, 2, antRow), (V{10, 9}));
    EXPECT_EQ(Steps(w.get(), kStateMemoryTable, 4, 2, antRow), (V{10, 0}));

    w->AntCol = 0;
    auto antCol = [](works* r) { return int(r->AntCol); };
    EXPECT_EQ(Steps(w.get(), kStateMemoryEdit, 2, 2, antCol), (V{4, 3}));
    EXPECT_EQ(Steps(w.get(), kStateMemoryEdit, 3, 2, antCol), (V{4, 0}));

    auto filterRow = [](works* r) { return int(r->FilterRow); };
    EXPECT_EQ(Steps(w.get(), kStateFilterSettings, 2, 2, filterRow), (V{7, 6}));
    EXPECT_EQ(Steps(w.get(), kStateFilterSettings, 3, 3, filterRow), (V{7, 0, 1}));

    auto copyFrom = [](works* r) { return int(r->CopyFrom); };
    auto copyTo = [](works* r) { return int(r->CopyTo); };
    w->NumBanco = 1;
    w->CopyTo = 2;
    EXPECT_EQ(Steps(w.get(), kStateMemoryUtil, 2, 1, copyFrom), (V{1}));
    EXPECT_EQ(w->CopyTo, 2) << "the destination is kept from the last copy";
    EXPECT_EQ(Steps(w.get(), kStateCopyBank, 2, 3, copyFrom), (V{2, 0, 1}));
    EXPECT_EQ(Steps(w.get(), kStateCopyBank, 3, 2, copyTo), (V{0, 1}));

    // One past the last bank stands for all of them.
    auto resetBank = [](works* r) { return int(r->ResetBank); };
    EXPECT_EQ(Steps(w.get(), kStateMemoryUtil, 3, 1, resetBank), (V{1}));
    EXPECT_EQ(Steps(w.get(), kStateResetBank, 2, 3, resetBank), (V{2, 3, 0}));
    w->ResetBank = 3;
    LblRESET(w.get());
    EXPECT_STREQ(Label(kStateResetBank, BottomLabel(2)), "  ALL");
}

TEST_F(KeysTest, MemoryEditSavesOrDiscardsTheBandTable) {
    w->MenuState = kStateMemoryTable;
    w->AntRow = 5;
    Press(6);
    EXPECT_EQ(w->AntCol, 0);
    EXPECT_EQ(w->MenuState, kStateMemoryEdit);

    // Changes row 5 in the record only, under the table's lock and without the edit keys, so the
    // file still holds the old value until key 6 saves it.
    auto setDrive = [&](float watts) {
        std::lock_guard<std::recursive_mutex> lock(w->tableMut);
        w->tabAntenna[5].DrivePower = watts;
    };
    setDrive(2.5f);
    Press(6);
    EXPECT_NE(BandFile().find("20m 14000000 14350000 0 1 1 0 2.5"), std::string::npos) << BandFile();
    EXPECT_EQ(w->MenuState, kStateMemoryEdit);

    setDrive(4.0f);
    Press(1);
    BandTable t;
    GetTabAntenna(w.get(), &t);
    EXPECT_EQ(t.rows[5].DrivePower, 2.5f) << "BACK discards what was not saved";
    EXPECT_EQ(w->AntCol, -1);
    EXPECT_EQ(w->MenuState, kStateMemoryTable);
}

namespace {
// Button n held for `seconds` through the button logic of the GPIO loop
// (2 ms passes on a test clock), with the dispatcher behind it, then released.
void HoldButton(works* w, int n, double seconds) {
    using namespace std::chrono_literals;
    ButtonState st;
    ButtonClock::time_point now = ButtonClock::time_point{} + 1h;
    const KeyCall key = [w](int k, uint8_t held) { return DecodeTasto(w, k, held); };
    const auto passes = [&](int count, bool down) {
        const uint32_t level = (0x3Fu << 22) & ~(down ? 1u << (21 + n) : 0u);
        for (int i = 0; i < count; i++, now += 2ms)
            ButtonPass(
                w, st, level, [&] { return now; }, key);
    };
    passes(int(seconds / 0.002), true);
    passes(50, false);
}
}  // namespace

// Where no long press has a function of its own, a held key steps on with
// the repeat schedule of the Edit screen; switches still flip once a press.
TEST_F(KeysTest, HeldKeysScrollTheListAndStepTheDrivePower) {
    w->MenuState = kStateMenu;
    w->MenuRow = 0;
    HoldButton(w.get(), 4, 1.5);
    EXPECT_GE(w->MenuRow, 10) << "DOWN scrolls while held";
    const int row = w->MenuRow;
    HoldButton(w.get(), 3, 1.5);
    EXPECT_LE(w->MenuRow, row - 10) << "and UP back";

    auto cell = [&](auto field) {
        std::lock_guard<std::recursive_mutex> lock(w->tableMut);
        return w->tabAntenna[5].*field;
    };
    w->MenuState = kStateMemoryEdit;
    w->AntRow = 5;
    w->AntCol = 0;
    {
        std::lock_guard<std::recursive_mutex> lock(w->tableMut);
        w->tabAntenna[5].DrivePower = 0;
    }
    HoldButton(w.get(), 5, 3.0);
    EXPECT_EQ(cell(&AntennaBand::DrivePower), 5.0f) << "0 to 5 W in one hold of +";
    HoldButton(w.get(), 4, 0.6);
    EXPECT_LT(cell(&AntennaBand::DrivePower), 4.85f) << "and - steps down while held";
    w->AntCol = 2;
    const uint8_t amp = cell(&AntennaBand::AmpOn);
    HoldButton(w.get(), 5, 3.0);
    EXPECT_NE(cell(&AntennaBand::AmpOn), amp) << "a switch flips once";
}

TEST_F(KeysTest, InterfaceKeySwitchesTheBankInterface) {
    w->MenuState = kStateMemoryTable;
    w->ModeWorkIdx = 1;
    w->setup->EnableSerial = '1';
    Press(2);
    EXPECT_EQ(w->ModeWorkIdx, 2);
    // rfind with position 0 can match only at the start, so the interface line has to be the first
    // one in the file.
    EXPECT_EQ(BandFile().rfind("!817\n", 0), 0u) << BandFile();
    EXPECT_EQ(w->setup->EnableSerial, '0');
    EXPECT_STREQ(Label(kStateMemoryTable, BottomLabel(2)), " FT-817");
    EXPECT_EQ(Queued(), std::vector<int>{CMD_GS_SET});
}

TEST_F(KeysTest, CopyAndResetRunOnTheChosenBanks) {
    w->MAXbank = 3;
    w->NumBanco = 0;
    root.Write("/opt/set/atu_ant1.txt", "900 1800000 1 1 2 3\n");
    w->MenuState = kStateMemoryUtil;
    Press(2);
    // The source stays at the current bank, 0, whose file has no suffix; the two presses move the
    // destination from 0 to 1 and 2, which gives the _b2 file.
    Press(3);
    Press(3);  // to bank 2
    Press(6);
    EXPECT_EQ(root.Read("/opt/set/atu_ant1_b2.txt"), "900 1800000 1 1 2 3\n");
    EXPECT_EQ(w->MenuState, kStateMemoryTable);

    // A file for bank 1 shows that resetting bank 2 leaves the other banks alone.
    root.Write("/opt/set/atu_ant1_b1.txt", "900 1800000 1 1 2 3\n");
    w->MenuState = kStateMemoryUtil;
    Press(3);
    Press(2);
    Press(2);  // bank 2
    Press(6);
    EXPECT_FALSE(root.Exists("/opt/set/atu_ant1_b2.txt"));
    EXPECT_TRUE(root.Exists("/opt/set/atu_ant1_b1.txt"));
    EXPECT_EQ(w->MenuState, kStateMemoryTable);

    w->MenuState = kStateMemoryUtil;
    Press(3);
    // The choice starts again at the current bank, 0, and goes 1, 2, 3, where 3 equals MAXbank.
    // Had it gone on from the last choice, 2, it would end on 1.
    for (int i = 0; i < 3; ++i) Press(2);  // ALL
    Press(6);
    EXPECT_FALSE(root.Exists("/opt/set/atu_ant1_b1.txt"));
    EXPECT_FALSE(root.Exists("/opt/set/atu_ant1.txt"));
}

TEST_F(KeysTest, FilterKeysEnableAndDisableTheSelectedFilter) {
    w->MenuState = kStateFilterSettings;
    w->FilterRow = 3;
    Press(5);
    FiltroRow rows[kNumFiltri];
    GetTabFiltri(w.get(), rows);
    EXPECT_EQ(rows[3].enabled, 1);
    // Checked before key 6 is pressed, so it is the enabling key itself that writes the file.
    EXPECT_TRUE(root.Exists("/opt/set/filter.txt"));
    Press(6);
    GetTabFiltri(w.get(), rows);
    EXPECT_EQ(rows[3].enabled, 0);
}

TEST_F(KeysTest, FilterFilePageListsChecksAndAsks) {
    root.Write("/mnt/bad.txt", "1000 2000 7\n");
    root.Write("/mnt/good.txt", "1000 2000 1\n");
    w->MenuState = kStateFilterFiles;
    w->ViewFlags = kViewFilterFile;
    w->FileLoadSw = 1;
    Press(4);
    EXPECT_EQ(w->FileCount, 2);
    Press(6);
    EXPECT_EQ(w->FileLoadStatus, 1) << "bad.txt is rejected";
    EXPECT_EQ(w->MenuState, kStateFilterFiles);
    Press(3);
    EXPECT_EQ(w->FileIdx, 1);
    // The status is 0 for a file not yet checked, 1 for a rejected one and 2 for an accepted one.
    // Moving the selection clears it, so the result of bad.txt is not carried over to good.txt.
    EXPECT_EQ(w->FileLoadStatus, 0);
    Press(6);
    EXPECT_EQ(w->FileLoadStatus, 2);
    EXPECT_EQ(w->MenuState, kStateFilterConfirm);
    Press(5);
    EXPECT_EQ(w->MenuState, kStateFilterFiles);
    Press(3);
    EXPECT_EQ(w->FileIdx, 0) << "wraps over the listed files";
    Press(1);
    EXPECT_EQ(w->MenuState, kStateMain);
    EXPECT_EQ(w->ViewFlags, 0);
    EXPECT_EQ(w->FileCount, 0);
    EXPECT_EQ(w->FileLoadSw, 0);
}
