// The tuner screens' keys: automatic tunes, bypass, the set-up burst, the
// manual steps and the transmit request, and storing a tune in a bank.

#include <string>

#include "tuner/memory.h"
#include "tuner/tune.h"
#include "tuner/tuneword.h"
#include "ui/keys_fixture.h"

namespace {
// The network number used for the L and C steps and the stored tunes. The same field also takes 1
// and 3; SaveTune refuses a word with 3 as bypassed.
constexpr int kLC = 2;

class TuneKeys : public KeysTest {
protected:
    // AutoTuneMode must not be 0 here, since the tuner keys would then be refused with "TUNE not
    // Enabled.".
    TuneKeys() {
        w->AutoTuneMode = 1;
        w->MenuState = kStateTune;
    }
    // Sets the separate values and the packed word together, because the keys change both and the
    // tests compare both. Mind the order: Word takes L first, MakeTuneWord takes C first.
    void Word(int l, int c, int mode) {
        w->ValL = l;
        w->ValC = c;
        w->ModoTune = uint8_t(mode);
        w->TuneVal = MakeTuneWord(c, l, mode);
    }
    // The memory line of the present frequency for a word, as the files hold it.
    std::string MemoryLine(int l, int c, int mode) {
        // Just the slot number is wanted, so the four optional results are passed as null.
        const int idx = AtuIdxSearch(w->Frequenza, nullptr, nullptr, nullptr, nullptr);
        // The line holds the slot, the slot's own frequency (not the operating one), 1, the
        // network, L and C. For Word(300, 17, kLC) it ends in "1 2 300 17".
        return std::to_string(idx) + " " + std::to_string(AtuFreqfromIdx(idx)) + " 1 " + std::to_string(mode) + " " +
               std::to_string(l) + " " + std::to_string(c) + "\n";
    }
};
}  // namespace

// Key 2 starts the fine tune and key 3 the complete one. With the tuner bypassed both still print
// their trace, but start nothing and raise a notice.
TEST_F(TuneKeys, AutomaticTunesStartFromTheirKeysUnlessBypassed) {
    struct Case {
        int key;
        uint8_t bypassed;
        bool started;
        int fine;
        const char* trace;
    } const cases[] = {
        {2, 0, true, 1, "xxxxx FINE AUTO TUNE_ByPass 0\n"},
        {3, 0, true, 0, "xxxxx COMPLETE AUTO TUNE_ByPass 0\n"},
        {2, 1, false, 0, "xxxxx FINE AUTO TUNE_ByPass 1\n"},
        {3, 1, false, 0, "xxxxx COMPLETE AUTO TUNE_ByPass 1\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.trace);
        // Cleared for each row, or the tune started by the row before would count as started here.
        w->StatoTune = 0;
        w->TuneFine = 0;
        w->ByPassATU = c.bypassed;
        // A notice left over from before: a started tune clears it, while a refused one keeps it
        // and adds 0x40, giving 0x42.
        w->AlertFlags = 0x02;
        testing::internal::CaptureStderr();
        Press(c.key);
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(err.rfind(c.trace, 0), 0u) << err;
        EXPECT_EQ(w->StatoTune != 0, c.started);
        EXPECT_EQ(w->TuneFine, c.fine);
        EXPECT_EQ(w->AlertFlags, c.started ? 0x00 : 0x42) << "\"ByPass active.\"";
        EXPECT_EQ(w->MenuState, kStateTune);
        Queued();
    }
}

TEST_F(TuneKeys, AtuKeyTogglesTheBypassAndRemembersIt) {
    // The first press bypasses the tuner; the third figure after the band limits in the file, the
    // tuner's, becomes 1.
    Press(4);
    EXPECT_EQ(w->ByPassATU, 1);
    EXPECT_EQ(Queued(), std::vector<int>{CMD_MT_BYPASS});
    EXPECT_NE(BandFile().find("20m 14000000 14350000 1 1 1 "), std::string::npos) << BandFile();

    // Back in line: the stored tuning of the frequency is recalled (none: the tuner is reset).
    Press(4);
    EXPECT_EQ(w->ByPassATU, 0);
    EXPECT_NE(BandFile().find("20m 14000000 14350000 1 1 0 "), std::string::npos) << BandFile();
    Queued();

    // With tuning disabled the same key must leave the bypass at 0, queue nothing and raise notice
    // 0x20.
    w->AutoTuneMode = 0;
    Press(4);
    EXPECT_EQ(w->ByPassATU, 0);
    EXPECT_EQ(w->AlertFlags, 0x20) << "\"TUNE not Enabled.\"";
    EXPECT_TRUE(Queued().empty());
    Press(1);
    EXPECT_EQ(w->AlertFlags, 0) << "BACK clears the tuner notices";
}

// A long MANUAL stays in Tune and queues the set-up commands in a fixed order. Mode 1 differs from
// mode 0 by one more command, CMD_FA after CMD_CP.
TEST_F(TuneKeys, LongManualSendsTheWholeSetUpAgain) {
    struct Case {
        int mode;
        std::vector<int> cmds;
    } const cases[] = {
        {0, {CMD_MP0, CMD_CP, CMD_TS, CMD_AB0, CMD_AN, CMD_SA, CMD_AT}},
        {1, {CMD_MP0, CMD_CP, CMD_FA, CMD_TS, CMD_AB0, CMD_AN, CMD_SA, CMD_AT}},
    };
    for (const Case& c : cases) {
        w->ModeWorkIdx = c.mode;
        testing::internal::CaptureStderr();
        EXPECT_EQ(Hold(6), 0);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "-------------RESET MACCHINA \n");
        EXPECT_EQ(Queued(), c.cmds);
        EXPECT_EQ(w->MenuState, kStateTune);
    }
}

// Keys 2 and 3 lower and raise L, keys 4 and 5 do the same for C, within 0 to 511. At either end
// the value stays and no command goes out, yet a held key still returns 1 to ask for repeats.
TEST_F(TuneKeys, ManualStepsStayInRangeAndRepeatWhileHeld) {
    struct Case {
        int key;
        bool held;
        int l, c;  // before
        int wantL, wantC, repeat;
    } const cases[] = {
        {2, false, 10, 20, 9, 20, 0},  {3, false, 10, 20, 11, 20, 0}, {4, false, 10, 20, 10, 19, 0},
        {5, false, 10, 20, 10, 21, 0}, {3, true, 10, 20, 11, 20, 1},  {5, true, 10, 20, 10, 21, 1},
        {3, true, 511, 0, 511, 0, 1},  {2, true, 0, 0, 0, 0, 1},      {5, false, 0, 511, 0, 511, 0},
        {4, true, 511, 0, 511, 0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "key " << c.key << " L " << c.l << " C " << c.c);
        w->MenuState = kStateManualTune;
        Word(c.l, c.c, kLC);
        EXPECT_EQ(c.held ? Hold(c.key) : Press(c.key), c.repeat);
        EXPECT_EQ(w->ValL, c.wantL);
        EXPECT_EQ(w->ValC, c.wantC);
        EXPECT_EQ(w->TuneVal, MakeTuneWord(c.wantC, c.wantL, kLC));
        // Decides whether a command is expected: from L 10 to 11 one CMD_MT_SET goes out, from L
        // 511 held at 511 none.
        const bool moved = c.wantL != c.l || c.wantC != c.c;
        EXPECT_EQ(Queued(), moved ? std::vector<int>{CMD_MT_SET} : std::vector<int>{});
        // The flag that guards the word must be free again after the key, also when nothing moved.
        EXPECT_EQ(w->SemaforoTuneval, 0);
        EXPECT_EQ(w->MenuState, kStateManualTune);
    }

    // A step the ring refuses is taken back: the word shown is the word sent.
    FillRing(w.get(), CMD_MT_SET);
    Word(10, 20, kLC);
    Press(3);
    EXPECT_EQ(w->ValL, 10);
    EXPECT_EQ(w->TuneVal, MakeTuneWord(20, 10, kLC));
}

TEST_F(TuneKeys, LongBackStepsTheNetworkWhenNoTuneRuns) {
    w->MenuState = kStateManualTune;
    Word(5, 6, 1);
    // Starting from network 1, three long presses give 2, 3 and 1 again, and each time the packed
    // word must decode to the same number as ModoTune.
    for (int want : {2, 3, 1}) {
        EXPECT_EQ(Hold(1), 0);
        EXPECT_EQ(w->ModoTune, want);
        EXPECT_EQ(DecodeModoFromTuneval(w->TuneVal), want);
        EXPECT_EQ(Queued(), std::vector<int>{CMD_MT_SET});
    }
    // With a tune running the key does nothing at all: the network stays 1 and no command is
    // queued.
    w->StatoTune = 1;
    Hold(1);
    EXPECT_EQ(w->ModoTune, 1);
    EXPECT_TRUE(Queued().empty());
    EXPECT_EQ(w->MenuState, kStateManualTune);
}

TEST_F(TuneKeys, StartTxAsksTheTransceiverAndBackStopsIt) {
    Press(6);
    EXPECT_EQ(w->MenuState, kStateManualTune);
    EXPECT_EQ(w->ManualMode, 1);
    // Drops the command queued on entering ManualTune, so that the loop sees its own commands
    // alone.
    Queued();

    for (uint8_t coax : {uint8_t(0), uint8_t(1)}) {
        SCOPED_TRACE(int(coax));
        w->StatoAmpl1 = coax;
        w->AntennaRx = 2;
        w->TxRequest = 0;
        Press(6);
        // With the coax bit set, StartTX also puts the receive antenna to 0 and marks this with
        // 0x10, so 0x03 becomes 0x13. Without it the antenna stays 2 and nothing is sent.
        EXPECT_EQ(w->TxRequest, coax ? 0x13 : 0x03);
        EXPECT_EQ(w->AntennaRx, coax ? 0 : 2);
        EXPECT_EQ(Queued(), coax ? std::vector<int>{CMD_AN} : std::vector<int>{});
        EXPECT_STREQ(Label(kStateManualTune, TopLabel(6)), "StopTX");
        w->TxRequest |= coax ? 0x20 : 0x00;  // the amplifier answered the antenna change
        Press(6);
        // Stopping clears every request bit but 0x01: 0x33 and 0x03 both end there.
        EXPECT_EQ(w->TxRequest, 0x01);
        EXPECT_STREQ(Label(kStateManualTune, TopLabel(6)), "StartTX");
    }

    // Leaving for SaveTune stops the transmission and the antenna hold with it.
    w->NumBanco = 2;
    w->AntennaIdx = 1;
    // The coax bit is still set from the last round, so this request holds the antenna too and
    // BACK has both to undo.
    Press(6);
    w->TxRequest |= 0x20;
    Press(1);
    EXPECT_EQ(w->TxRequest, 0x01);
    EXPECT_STREQ(Label(kStateManualTune, TopLabel(6)), "StartTX");
    EXPECT_EQ(w->MenuState, kStateSaveTune);
    // SaveTune opens on the bank and antenna in use, here 2 and 1, as the suggested place to
    // store.
    EXPECT_EQ(w->SaveBank, 2);
    EXPECT_EQ(w->SaveAnt, 1);

    // The next MANUAL only clears ManualMode; the one after enters again.
    Press(1);
    EXPECT_EQ(w->MenuState, kStateMain);
    w->MenuState = kStateTune;
    Press(6);
    EXPECT_EQ(w->MenuState, kStateTune);
    Press(6);
    EXPECT_EQ(w->MenuState, kStateManualTune);
}

TEST_F(TuneKeys, SaveTuneStoresInTheChosenBankAndAntenna) {
    w->MAXbank = 3;
    w->MenuState = kStateSaveTune;
    w->SaveBank = 2;
    w->SaveAnt = 2;
    // With three banks and three antennas, 2 is the last of each, so one press of each key wraps
    // to 0.
    Press(2);
    Press(3);
    EXPECT_EQ(w->SaveBank, 0);
    EXPECT_EQ(w->SaveAnt, 0);

    // A bypassed tuner is not stored.
    Word(0, 0, 3);
    Press(6);
    EXPECT_EQ(w->AlertFlags, 0x02) << "\"ATU ByPass not saved!\"";
    // A refused save still leaves SaveTune for Tune.
    EXPECT_EQ(w->MenuState, kStateTune);
    EXPECT_FALSE(root.Exists("/opt/set/atu_ant1.txt"));

    // Another bank: its file gets the setting, the tables in use keep the current bank.
    const int slot = AtuIdxSearch(w->Frequenza, nullptr, nullptr, nullptr, nullptr);
    Word(300, 17, kLC);
    w->MenuState = kStateSaveTune;
    w->SaveBank = 1;
    w->SaveAnt = 1;
    // A line already in the file, which must be kept, with the new tune after it.
    root.Write("/opt/set/atu_ant2_b1.txt", "900 1800000 1 1 2 3\n");
    Press(6);
    EXPECT_EQ(root.Read("/opt/set/atu_ant2_b1.txt"), "900 1800000 1 1 2 3\n" + MemoryLine(300, 17, kLC));
    // Bank 1 is not in use, so the table in memory for this antenna must not have gained the tune.
    EXPECT_EQ(LoadTuneValFromTabRam(w.get(), slot, 1).valid, 0);
    EXPECT_EQ(w->MenuState, kStateTune);

    // The current bank: stored in its table in use and its file.
    w->MenuState = kStateSaveTune;
    w->SaveBank = 0;
    w->SaveAnt = 2;
    Press(6);
    // Files count antennas from 1, so index 2 is atu_ant3; bank 0 has no suffix, while bank 1
    // above has _b1.
    EXPECT_EQ(root.Read("/opt/set/atu_ant3.txt"), MemoryLine(300, 17, kLC));
    EXPECT_EQ(LoadTuneValFromTabRam(w.get(), slot, 2).L, 300);
    EXPECT_TRUE(Queued().empty());
}

// A memory file with more lines than slots: SAVE still stores the tune, after
// the whole file has been kept aside; this bank's and another bank's alike.
TEST_F(TuneKeys, SaveTuneIntoAnOverfullMemoryKeepsTheFileAside) {
    std::string many;
    // Slots 0 to 3999 and then 0 to 999 once more: 5000 lines, none of them for slot 4500.
    for (int i = 0; i < 5000; ++i) many += std::to_string(i % 4000) + " 0 1 1 1 1\n";
    many += "4500 0 1 1 1 1\n";
    Word(300, 17, kLC);
    const struct {
        int bank;
        const char* file;
    } cases[] = {{0, "/opt/set/atu_ant2.txt"}, {1, "/opt/set/atu_ant2_b1.txt"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        root.Write(c.file, many);
        // For the bank in use SAVE works from the table in memory, so the file just written has to
        // be loaded into it first.
        if (c.bank == 0) LoadTabAtu(w.get(), 0, 1);
        w->MenuState = kStateSaveTune;
        w->SaveBank = c.bank;
        w->SaveAnt = 1;
        Press(6);
        // Compared whole: the copy must also hold the line that the new file no longer has.
        EXPECT_EQ(root.Read(std::string(c.file) + ".bak"), many);
        EXPECT_NE(root.Read(c.file).find(MemoryLine(300, 17, kLC)), std::string::npos) << "stored";
        EXPECT_EQ(root.Read(c.file).find("\n4500 "), std::string::npos) << "the first 5000 lines and the tune";
    }
}
