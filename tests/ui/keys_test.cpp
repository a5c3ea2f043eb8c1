// The key dispatcher: the way between the screen states, the operating
// screen's keys, notices, the error key and the status page.

#include <filesystem>
#include <functional>
#include <string>

#include "amp/alarms.h"
#include "config/network.h"
#include "config/save.h"
#include "config/setup.h"
#include "core/paths.h"
#include "ui/keys_fixture.h"
#include "ui/meters.h"
#include "ui/timer.h"

namespace {
using Prep = void (*)(works*);
// The prep for the rows that need no extra set-up; with it the loop can call c.prep without
// testing for null.
void Nothing(works*) {}
}  // namespace

// Each row puts the panel in state `from`, gives it one key and compares the state it ends in with
// `to`. A row whose `to` equals `from` proves that the key is refused or changes something other
// than the state.
TEST_F(KeysTest, ScreenStatesFollowTheirKeys) {
    struct Case {
        const char* name;
        int from, key;
        // Selects Hold instead of Press. The same key can lead elsewhere when held: key 1 in Main
        // stays in Main when short and opens the memory table when long.
        bool held;
        int to;
        Prep prep;
    } const cases[] = {
        {"Main TUNE", kStateMain, 4, false, kStateTune, Nothing},
        {"Main SET", kStateMain, 5, false, kStateMenu, Nothing},
        {"Main MEM long", kStateMain, 1, true, kStateMemoryTable, Nothing},
        {"Main VIEW long", kStateMain, 6, true, kStateStatus, Nothing},
        {"Main MEM short changes the bank only", kStateMain, 1, false, kStateMain, Nothing},
        {"Menu BACK", kStateMenu, 1, false, kStateMain, Nothing},
        {"Menu BACK with an update armed", kStateMenu, 1, false, kStateMenu, [](works* r) { r->StatoService = 0x08; }},
        {"Menu ENTER", kStateMenu, 6, false, kStateEdit, Nothing},
        {"Menu ENTER on a locked row", kStateMenu, 6, false, kStateMenu, [](works*) { menuPar[0].sub[0].locked = 1; }},
        {"Edit ENTER", kStateEdit, 6, false, kStateMenu, Nothing},
        {"Edit ENTER, memory table open", kStateEdit, 6, false, kStateMemoryTable,
         [](works* r) { r->ViewFlags = kViewMemoryTable; }},
        {"Edit ENTER, filter page open", kStateEdit, 6, false, kStateFilterSettings,
         [](works* r) { r->ViewFlags = kViewFilters; }},
        {"Edit ENTER, filter-file page open", kStateEdit, 6, false, kStateFilterFiles,
         [](works* r) { r->ViewFlags = kViewFilterFile; }},
        {"Edit ENTER with an update armed", kStateEdit, 6, false, kStateEdit, [](works* r) { r->StatoService = 0x08; }},
        {"Edit key 1", kStateEdit, 1, false, kStateEdit, Nothing},
        {"Edit +", kStateEdit, 5, true, kStateEdit, Nothing},
        {"Tune BACK", kStateTune, 1, false, kStateMain, Nothing},
        {"Tune BACK while a tune runs", kStateTune, 1, false, kStateTune, [](works* r) { r->StatoTune = 1; }},
        {"Tune MANUAL", kStateTune, 6, false, kStateManualTune, [](works* r) { r->AutoTuneMode = 1; }},
        {"Tune MANUAL after SaveTune", kStateTune, 6, false, kStateTune,
         [](works* r) {
             // Both fields matter here: AutoTuneMode 1 lets MANUAL work at all, and ManualMode 1
             // makes the key stay in Tune, where the row above it goes on to ManualTune.
             r->AutoTuneMode = 1;
             r->ManualMode = 1;
         }},
        {"Tune MANUAL without tuning", kStateTune, 6, false, kStateTune, [](works* r) { r->AutoTuneMode = 0; }},
        {"ManualTune BACK", kStateManualTune, 1, false, kStateSaveTune, Nothing},
        {"ManualTune BACK long", kStateManualTune, 1, true, kStateManualTune, Nothing},
        {"MemoryTable BACK", kStateMemoryTable, 1, false, kStateMain, Nothing},
        {"MemoryTable UTIL", kStateMemoryTable, 5, false, kStateMemoryUtil, Nothing},
        {"MemoryTable ENTER", kStateMemoryTable, 6, false, kStateMemoryEdit, Nothing},
        {"MemoryEdit BACK", kStateMemoryEdit, 1, false, kStateMemoryTable, Nothing},
        {"MemoryEdit SAVE", kStateMemoryEdit, 6, false, kStateMemoryEdit, Nothing},
        {"SaveTune ESC", kStateSaveTune, 1, false, kStateMain, Nothing},
        {"SaveTune SAVE", kStateSaveTune, 6, false, kStateTune, Nothing},
        {"MemoryUtil BACK", kStateMemoryUtil, 1, false, kStateMemoryTable, Nothing},
        {"MemoryUtil COPY", kStateMemoryUtil, 2, false, kStateCopyBank, Nothing},
        {"MemoryUtil RESET", kStateMemoryUtil, 3, false, kStateResetBank, Nothing},
        {"CopyBank BACK", kStateCopyBank, 1, false, kStateMemoryTable, Nothing},
        {"CopyBank START", kStateCopyBank, 6, false, kStateMemoryTable, Nothing},
        {"ResetBank BACK", kStateResetBank, 1, false, kStateMemoryTable, Nothing},
        {"ResetBank START", kStateResetBank, 6, false, kStateMemoryTable, Nothing},
        {"FilterSettings ESC", kStateFilterSettings, 1, false, kStateMain,
         [](works* r) { r->ViewFlags = kViewFilters; }},
        {"Status BACK", kStateStatus, 1, false, kStateMain, [](works* r) { r->ViewFlags = kViewStatus; }},
        {"filter files BACK", kStateFilterFiles, 1, false, kStateMain,
         [](works* r) { r->ViewFlags = kViewFilterFile; }},
        {"filter confirm NO", kStateFilterConfirm, 5, false, kStateFilterFiles, Nothing},
        {"filter confirm YES", kStateFilterConfirm, 6, false, kStateMain, Nothing},
        {"the failed-link dialog has no keys", kStateLinkFailed, 5, false, kStateLinkFailed, Nothing},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Run for each row because the locked-row prep writes into the menu table and not into w,
        // so clearing w's fields would not undo it.
        InitMenuNova(w.get());
        w->MenuState = c.from;
        w->ViewFlags = 0;
        w->StatoService = 0;
        w->StatoTune = 0;
        w->ManualMode = 0;
        // Must follow the assignments above: run earlier, a prep's StatoService of 0x08 or its
        // ViewFlags would be wiped before the key is pressed.
        c.prep(w.get());
        // The return value asks for repeats while a key is held. It is 0 in all these rows, also
        // for the held + in Edit; the held L and C steps of ManualTune are the ones that return 1.
        EXPECT_EQ(c.held ? Hold(c.key) : Press(c.key), 0);
        EXPECT_EQ(w->MenuState, c.to);
        // Called to empty the command queue, with the result dropped, so that commands from one
        // row do not pile up in the ring during the rows that follow.
        Queued();
    }
}

// Checks two ways a key can have no effect of its own: a number outside the range leaves even the
// screen saver on, while a real key ends the saver and is used up by that.
TEST_F(KeysTest, KeysOutsideOneToSixAndTheScreenSaverWakeDoNothingElse) {
    w->SaveScreenOn = 1;
    w->ViewFlags = kViewStatus;
    // 7 and 0 are the nearest numbers on either side of the valid 1 to 6. They go straight to
    // DecodeTasto.
    EXPECT_EQ(DecodeTasto(w.get(), 7, 0), 0);
    EXPECT_EQ(DecodeTasto(w.get(), 0, 0), 0);
    EXPECT_EQ(w->SaveScreenOn, 1) << "an unknown key is no key";
    EXPECT_EQ(w->TempoUltimoTasto, 0);

    // The captured text is compared as a whole, so any further trace line from the waking key
    // fails the test as well.
    testing::internal::CaptureStderr();
    // Key 4 is TUNE in Main, so a key that was not swallowed would show up as kStateTune.
    Press(4);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "----------> DISATTIVO SAVE SCREEN\n");
    EXPECT_EQ(w->SaveScreenOn, 0);
    EXPECT_EQ(w->ViewFlags, 0);
    EXPECT_EQ(w->MenuState, kStateMain) << "the waking key has no other effect";
    EXPECT_GT(w->TempoUltimoTasto, 0) << "the screen saver counts again from this key";
    // The same key again, now with the saver off, has its normal effect; this shows that it was
    // the saver that held the first one back.
    Press(4);
    EXPECT_EQ(w->MenuState, kStateTune);
}

// Bits 0x01, 0x02 and 0x04 of StatoAmpl2 and bit 0x08 of StatoAmpl3 each lock the bank on their
// own. The last row sets all the other bits, 0xF8 being the complement of 0x07 and 0xF7 that of
// 0x08, and the bank must still change.
TEST_F(KeysTest, BankChangeIsLockedWhileTheAmplifierTransmitsOrIsBusy) {
    // With several banks the step from bank 0 leads to bank 1, so a change can be told from a
    // refusal.
    w->MAXbank = 3;
    struct Case {
        uint8_t status2, status3;
        bool locked;
    } const cases[] = {{0x00, 0x00, false}, {0x01, 0x00, true}, {0x02, 0x00, true},
                       {0x04, 0x00, true},  {0x00, 0x08, true}, {0xF8, 0xF7, false}};
    for (const Case& c : cases) {
        // Puts both status bytes in one number for the failure message: 0xF8 and 0xF7 give 248 *
        // 256 + 247 = 63735.
        SCOPED_TRACE(int(c.status2) * 256 + c.status3);
        w->NumBanco = 0;
        w->StatoAmpl2 = c.status2;
        w->StatoAmpl3 = c.status3;
        w->AlertFlags = 0x01;  // the long-press notice, answered by every key
        testing::internal::CaptureStderr();
        Press(1);
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(w->NumBanco, c.locked ? 0 : 1);
        // The old notice 0x01 is gone in both cases; a refusal puts 0x10 in its place, so the
        // flags are compared whole and not bit by bit.
        EXPECT_EQ(w->AlertFlags, c.locked ? 0x10 : 0x00);
        // rfind with position 0 can match at the very start alone, which makes this a "starts
        // with" test. A refused key must not print the bank line.
        EXPECT_EQ(err.rfind("BANCO ", 0) == 0, !c.locked) << err;
        Queued();
    }

    // The notice shows on the operating screen until the next key.
    w->StatoAmpl2 = 0x01;
    // StatoAmpl3 still holds 0xF7 from the last row, which locks nothing, so the refusal comes
    // from the 0x01 just set.
    Press(1);
    // The full-width strip around the text baseline at 350, so stray drawing beside the notice
    // would also be found.
    const ScreenRegion line{0, 333, kW, 360};
    const std::vector<uint8_t> ref = Reference(kFont20, 5, 350, "Locked operation.", kSoftWhite);
    DrawParameters(w.get());
    EXPECT_TRUE(SameRegion(ref, line));
    Press(2);
    EXPECT_EQ(w->AlertFlags & 0x10, 0);
}

// The steps form one sequence, each starting from the label the one before it left. Receiving, the
// label goes 1, 2, 3, 4 (stand-by) and 0; transmitting, it goes from 3 straight to 0, so stand-by
// is never entered with RF present.
TEST_F(KeysTest, AttenuatorCyclesWithStandByOnlyWhileReceiving) {
    struct Step {
        bool tx;
        uint8_t bypassed;  // as the amplifier reports it before the key
        // The two differ at stand-by alone: the label becomes 4 while the attenuator keeps 3, and
        // just CMD_AB1 is sent.
        int label, att;
        std::vector<int> cmds;
        const char* saved;  // the 20 m row: amplifier on, antenna, tuner, attenuator
    } const steps[] = {
        {false, 0, 1, 1, {CMD_AT}, "20m 14000000 14350000 1 1 0 1"},
        {false, 0, 2, 2, {CMD_AT}, "20m 14000000 14350000 1 1 0 2"},
        {false, 0, 3, 3, {CMD_AT}, "20m 14000000 14350000 1 1 0 3"},
        {false, 0, 4, 3, {CMD_AB1}, "20m 14000000 14350000 0 1 0 3"},
        {false, 1, 0, 0, {CMD_AT, CMD_AB0}, "20m 14000000 14350000 1 1 0 0"},
        {true, 0, 1, 1, {CMD_AT}, "20m 14000000 14350000 1 1 0 1"},
        {true, 0, 2, 2, {CMD_AT}, nullptr},
        {true, 0, 3, 3, {CMD_AT}, nullptr},
        {true, 0, 0, 0, {CMD_AT}, "20m 14000000 14350000 1 1 0 0"},
    };
    // The order of the table matters, since the label is not reset between steps.
    for (const Step& s : steps) {
        SCOPED_TRACE(testing::Message() << "tx " << s.tx << " to " << s.label);
        w->StatoAmpl2 = s.tx ? 0x01 : 0x00;
        // Set by hand before each key, because the code under test takes the bypass from this
        // field: with 1 there, the key after stand-by sends CMD_AB0 after CMD_AT and returns to 0.
        w->ByPassAmpl = s.bypassed;
        testing::internal::CaptureStderr();
        EXPECT_EQ(Press(2), 0);
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(w->AttenuatorLbl, s.label);
        EXPECT_EQ(w->Attenuator, s.att);
        // Compares the order too: on leaving stand-by the attenuator command goes ahead of the one
        // that ends the bypass.
        EXPECT_EQ(Queued(), s.cmds);
        EXPECT_EQ(err.find("------------- 2 SET AB0!!\n") != std::string::npos, s.bypassed == 1);
        // Null means that the file is not checked for this step, as for attenuator 2 and 3 while
        // transmitting.
        if (s.saved) {
            EXPECT_NE(BandFile().find(s.saved), std::string::npos) << BandFile();
        }
    }
    EXPECT_TRUE(Alarms(w.get()).empty());

    // Bypassed while RF is present: refused with its alarm, nothing switched.
    w->StatoAmpl2 = 0x01;
    // Together with the transmit bit this is the refused case: the label stays 0, no command is
    // queued and alarm 17 is raised.
    w->ByPassAmpl = 1;
    Press(2);
    EXPECT_EQ(w->AttenuatorLbl, 0);
    EXPECT_TRUE(Queued().empty());
    EXPECT_EQ(Alarms(w.get()), std::vector<int>{17});

    // A long press does nothing.
    w->StatoAmpl2 = 0;
    // Transmit and bypass are both cleared first, so the length of the press is the one remaining
    // reason for nothing to happen.
    w->ByPassAmpl = 0;
    Hold(2);
    EXPECT_EQ(w->AttenuatorLbl, 0);
    EXPECT_TRUE(Queued().empty());
}

// The key steps AntennaIdx through 1, 2 and 0, sends it and writes the band file, in which the
// antenna counts from 1. Sending decides: with the ring full neither the index nor the file may
// change.
TEST_F(KeysTest, AntennaIsSentAndRememberedInTheBank) {
    for (int want : {1, 2, 0}) {
        Press(3);
        EXPECT_EQ(w->AntennaIdx, want);
        EXPECT_EQ(Queued(), std::vector<int>{CMD_SA});
        // The file holds the index plus one: index 2 is looked for as "20m 14000000 14350000 1 3 0
        // 0".
        EXPECT_NE(BandFile().find("20m 14000000 14350000 1 " + std::to_string(want + 1) + " 0 0"), std::string::npos)
            << BandFile();
    }
    // An antenna that cannot be sent is neither changed nor saved.
    const std::string before = BandFile();
    // Leaves no room in the ring, so that the CMD_SA of the next key is refused.
    FillRing(w.get(), CMD_SA);
    Press(3);
    EXPECT_EQ(w->AntennaIdx, 0);
    EXPECT_EQ(BandFile(), before);
}

// The key changes and saves the view; the meters' held values are cleared by the display pass that
// follows, so the checks on them come after TimerPass. Starting from view 5 also covers the wrap
// to 1.
TEST_F(KeysTest, ViewStepsSavesAndRestartsTheMeters) {
    w->fb = nullptr;  // the passes follow the view without a screen to show
    PassClock clock;
    clock.fixed = true;
    clock.wall = 1700000000;
    // The last key is set to the clock's own time, so no idle time has passed that could start the
    // screen saver.
    w->TempoUltimoTasto = clock.wall;
    w->LANInfoBusy = 1;
    w->ViewType = 5;
    // A first pass with view 5 in place, so that the pass after the key meets a view that has
    // changed.
    TimerPass(w.get(), &clock);

    // A held peak on both meters, smoothed values and needles.
    w->PeakFwd = 40;
    w->PeakDx = 7;
    w->TimerPeak = 2500;
    w->TimerPeak2 = 2500;
    w->TickPeak = 1;
    w->TickPeak2 = 1;
    w->AngoloPeakFwd = 0.3;
    w->AngoloPeakDx = 0.3;
    // View 5 is the last, so this step wraps to 1, which the setup file must hold straight away.
    Press(6);
    EXPECT_EQ(w->ViewType, 1);
    EXPECT_EQ(w->ViewFlags, 0);
    EXPECT_NE(root.Read("/opt/set/setup.txt").find("ViewType: 1\n"), std::string::npos);
    TimerPass(w.get(), &clock);
    EXPECT_EQ(w->PeakFwd, 0);
    EXPECT_EQ(w->PeakDx, 0);
    EXPECT_EQ(w->TimerPeak, 0);
    EXPECT_EQ(w->TimerPeak2, 0);
    EXPECT_EQ(w->TickPeak, 0);
    EXPECT_EQ(w->TickPeak2, 0);
    EXPECT_EQ(w->AngoloPeakFwd, 0);
    EXPECT_EQ(w->AngoloPeakDx, 0);
    // One full round: four steps up to 5 and a fifth back to 1.
    for (int want : {2, 3, 4, 5, 1}) {
        Press(6);
        EXPECT_EQ(w->ViewType, want);
    }
}

// Key 6 is VIEW in Main and MANUAL in Tune. While an alarm waits for an answer the key
// acknowledges it and leaves state and view alone; without one, or with a temperature warning
// already answered, it does its usual work.
TEST_F(KeysTest, ErrorKeyAcknowledgesAlarmsInsteadOfItsOwnAction) {
    const std::vector<int> reset{CMD_MP0, CMD_AB0, CMD_AT};  // the protection reset
    struct Case {
        const char* name;
        int state;
        std::vector<int> alarms;
        bool alreadyReset;  // only a warning that lasts while it is hot is left
        int wantState, wantView, wantFine;
        std::vector<int> wantCmds, wantAlarms;
    } const cases[] = {
        {"VIEW, protection alarm", kStateMain, {3}, false, kStateMain, 1, 0, reset, {3}},
        {"VIEW, passing warning", kStateMain, {4}, false, kStateMain, 1, 0, {}, {}},
        {"VIEW, temperature warning", kStateMain, {23}, true, kStateMain, 2, 1, {}, {23}},
        {"MANUAL, protection alarm", kStateTune, {3}, false, kStateTune, 1, 0, reset, {3}},
        {"MANUAL, no alarm", kStateTune, {}, false, kStateManualTune, 1, 0, {CMD_MT_QUERY}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The rows with alarms 3 and 23 leave them standing, and the rows after them do not expect
        // them, so the leftovers have to go before the new alarms are added.
        VerifyWarningTemporaneiDopoResetBias(w.get());
        w->FlagErrori = 0;
        w->MenuState = c.state;
        w->ViewType = 1;
        w->AutoTuneMode = 1;
        w->ManualMode = 0;
        // Starts at 1 so that a change to 0 can be seen; it stays 1 in the temperature row alone.
        w->TuneFine = 1;
        for (int code : c.alarms) AddErrore(w.get(), code);
        // Has to come after AddErrore. It leaves alarm 23 in the list with no flag waiting, and so
        // VIEW steps from 1 to 2.
        if (c.alreadyReset) w->FlagErrori = 0;
        Press(6);
        EXPECT_EQ(w->TuneFine, c.wantFine);
        EXPECT_EQ(Queued(), c.wantCmds);
        EXPECT_EQ(Alarms(w.get()), c.wantAlarms);
        EXPECT_EQ(w->MenuState, c.wantState);
        EXPECT_EQ(w->ViewType, c.wantView);
    }
}

TEST_F(KeysTest, StatusPageOpensByLongViewAndCloses) {
    for (uint8_t debug : {uint8_t(0), uint8_t(1)}) {
        // A uint8_t would be printed as a character, here an unprintable one; int gives the
        // number.
        SCOPED_TRACE(int(debug));
        w->EnableDebug = debug;
        w->MenuState = kStateMain;
        EXPECT_EQ(Hold(6), 0);
        EXPECT_EQ(w->MenuState, kStateStatus);
        EXPECT_EQ(w->ViewFlags, kViewStatus);
        EXPECT_STREQ(w->ImgName, "status");
        EXPECT_STREQ(Label(kStateStatus, TopLabel(5)), debug ? "SET 0att" : " ");

        // SET 0att puts every band of the bank back to neutral, in debug mode only.
        w->Attenuator = 2;
        // Key 5 must bring the 2 down to 0 in debug mode and leave it alone otherwise, in step
        // with the label, which is blank without debug.
        Press(5);
        EXPECT_EQ(w->Attenuator, debug ? 0 : 2);
        Queued();
        // Without debug the 2 is still there, so it is cleared by hand for the next round.
        w->Attenuator = 0;

        Press(1);
        EXPECT_EQ(w->MenuState, kStateMain);
        EXPECT_EQ(w->ViewFlags, 0);
    }

    // Back in Main with the page still open (the state was reset under it):
    // the first key only closes the page.
    w->MenuState = kStateMain;
    w->ViewFlags = kViewStatus;
    // Key 3 would normally move the antenna to 1 and queue CMD_SA; neither may happen here.
    Press(3);
    EXPECT_EQ(w->ViewFlags, 0);
    EXPECT_EQ(w->AntennaIdx, 0);
    EXPECT_TRUE(Queued().empty());
}

TEST_F(KeysTest, MemKeyOpensTheMemoryTableAndClosesALeftoverOne) {
    w->ModeWorkIdx = 2;
    Hold(1);
    EXPECT_EQ(w->ViewFlags, kViewMemoryTable);
    EXPECT_STREQ(w->ImgName, "statusB");
    EXPECT_STREQ(Label(kStateMemoryTable, BottomLabel(2)), " FT-817");

    // Puts the state back to Main while the table's view flag is still set, which is the leftover
    // page the next key has to close.
    w->MenuState = kStateMain;
    w->NumBanco = 0;
    Press(1);
    EXPECT_EQ(w->ViewFlags, 0);
    EXPECT_EQ(w->NumBanco, 0) << "closing the page is all the key does";
}

// A save the operator asked for that does not reach its file shows "Save
// failed" on the page the key leads to, until the next key.
TEST_F(KeysTest, ASaveThatDoesNotReachItsFileShowsSaveFailed) {
    namespace fs = std::filesystem;
    struct Case {
        const char* name;
        std::function<void(const TempRoot&)> prep;
        int state, row, key;  // the key pressed in that state (and settings row)
        int noticeY;          // the line it shows on; 0: no notice
    } const cases[] = {
        {"saved", [](const TempRoot&) {}, kStateMain, 0, 6, 0},
        {"settings not remounted", [](const TempRoot& r) { r.FailCommand("mount -o remount defaults,rw"); }, kStateMain,
         0, 6, 350},
        {"a directory in place of the setup file",
         [](const TempRoot& r) { fs::create_directories(r.At("/opt/set/setup.txt")); }, kStateMain, 0, 6, 350},
        {"band table not remounted", [](const TempRoot& r) { r.FailCommand("mount -o remount defaults,rw"); },
         kStateMemoryEdit, 0, 6, 400},
        {"root not remounted for the address",
         [](const TempRoot& r) {
             // The file is written first so that it can be read and the refused remount is what
             // fails; the next row makes the reading itself fail.
             r.Write(kInterfacesPath, "address 10.0.0.1\n");
             r.FailCommand("mount -o remount defaults,rw " + RootPath("/"));
         },
         kStateEdit, 18, 6, 400},
        {"interface file not readable", [](const TempRoot& r) { fs::create_directories(r.At(kInterfacesPath)); },
         kStateEdit, 18, 6, 400},
    };
    ShowSaveFailures(w.get());
    // The handler holds this record: it goes with the test, whatever ends it.
    struct Unhook {
        ~Unhook() { OnSaveFailure(nullptr); }
    } unhook;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // remove_all is needed because some rows put a directory where a file belongs, and it
        // accepts a path that does not exist. The list of commands to fail goes too, so a row
        // fails through its own prep alone.
        for (const char* p : {"/run/fail-commands", "/opt/set/setup.txt", kInterfacesPath}) fs::remove_all(root.At(p));
        c.prep(root);
        w->AlertFlags = 0;
        // Saving from MemoryEdit happens with the memory table open, so its view flag is set to
        // match the state.
        w->ViewFlags = c.state == kStateMemoryEdit ? kViewMemoryTable : 0;
        w->MenuState = c.state;
        w->MenuRow = c.row;
        testing::internal::CaptureStderr();
        Press(c.key);
        const std::string err = testing::internal::GetCapturedStderr();
        // Waits for a connection check the key may have started, so that it does not run on into
        // the next row.
        JoinConnectionCheck(w.get());
        Queued();
        EXPECT_EQ((w->AlertFlags & kAlertSaveFailed) != 0, c.noticeY != 0) << err;
        // The row without a notice is checked at 350, the line the notice would use on the
        // operating screen.
        const int y = c.noticeY ? c.noticeY : 350;
        // The text is placed so that it ends at 795: with a width of 100 it would start at 695.
        const int x = 795 - getStringSpace(kFont20, "Save failed");
        const std::vector<uint8_t> ref = Reference(kFont20, x, y, "Save failed", Rgb{255, 0, 0});
        Clear();
        // An empty screen to compare with, so that the row without a notice is shown to draw
        // nothing there, and not merely something different.
        const std::vector<uint8_t> blank = Snapshot();
        DrawParameters(w.get());
        // Starts at 560 to leave out whatever the page draws further left on the same line; for a
        // baseline of 350 it covers rows 335 to 356.
        const ScreenRegion line{560, y - 15, kW, y + 6};
        EXPECT_EQ(SameRegion(ref, line), c.noticeY != 0);
        EXPECT_EQ(SameRegion(blank, line), c.noticeY == 0) << "nothing else is drawn there";
        // The next key answers it (TUNE, which saves nothing).
        w->MenuState = kStateMain;
        w->ViewFlags = 0;
        Press(4);
        EXPECT_EQ(w->AlertFlags & kAlertSaveFailed, 0);
    }
}
