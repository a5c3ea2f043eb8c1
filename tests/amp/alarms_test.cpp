/*
 * Checks the amplifier's alarm list: what each code shows, how codes enter and leave the list, and
 * what the error key does about them. The tests start from a filled alarm table, raise codes by
 * number and then look at the list, FlagErrori or the queued commands. A code's number is its row
 * in the table that the first test checks, and the kind in that row decides how the sweeps and the
 * error key treat it. The recovery test also plays the link: it takes the queued commands one by
 * one, then feeds a status reply to the decoder. The last test runs four threads against one list.
 */
#include "amp/alarms.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <iterator>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "amp/commands.h"
#include "amp/decoder.h"
#include "amp/link.h"
#include "amp/ring.h"
#include "support/state_probe.h"
#include "support/temp_root.h"

namespace {

// Googletest builds a new fixture for each test, so alarms, flags and queued commands do not carry
// over between tests.
class AlarmTest : public ::testing::Test {
protected:
    void SetUp() override {
        w = tw.get();
        // Set before InitTabErrori runs: the text of the serial port alarm is this path, and the
        // Table test looks for it.
        snprintf(tw.setup->SerPort, sizeof tw.setup->SerPort, "/dev/ttyS7");
        InitTabErrori(w);
        // AddErrore drops alarms until the protection handshake is done, so without this line
        // Raise would leave the list empty.
        w->StatoCP = 0;
    }
    void Raise(std::initializer_list<int> codes) {
        for (int c : codes) AddErrore(w, c);
    }
    TestWorks tw;
    works* w = nullptr;
};

// Every named code with the descriptor the panel shows for it: a name that
// points at another code's row is caught here.
TEST_F(AlarmTest, Table) {
    char title[30], text[30];
    struct Case {
        int code;
        const char* title;
        const char* text;
        // Decides the bit an alarm sets in FlagErrori: kind 3 sets 0x01, kind 4 sets 0x04, and
        // kind 1 sets none.
        uint8_t kind;
    } const cases[] = {
        {kAlarmTemp1Cooled, "1-High", "temperature", 2},
        {kAlarmHighSwr, "HI SWR", "error", 3},
        {kAlarmTemp1High, "1-High", "temperature", 1},
        {kAlarmInputPower, "PWR IN", "error", 3},
        {kAlarmComm, "Comm", "warn ", 4},
        {kAlarmRemoteUsb, "Remote warn", "Usb", 4},
        {kAlarmAudioMissing, "Audio", "not found", 4},
        {kAlarmVynModeOff, "VYN mode", "not activated", 4},
        {kAlarmExtIoSilent, "VYN EXTIO", "warning", 4},
        {kAlarmAudioRead, "Audio read", "warning", 0},
        {kAlarmAudioWrite, "Audio write", "warning", 0},
        {kAlarmWebSocket, "Web socket", "warning", 0},
        {kAlarmTuneTimeout, "Auto Tune", "timeout", 4},
        {kAlarmTuneSwr, "Auto Tune", "SWR warning", 4},
        {kAlarmTuneAborted, "Auto Tune", "VYN aborts", 4},
        {kAlarmAmpFault, "Error", "---", 3},
        {kAlarmMicroReset, "Micro Reset", "warning", 4},
        {kAlarmCmdNotAvailable, "CMD not", "available", 4},
        {kAlarmTuneMaxSwr, "Auto Tune", "Max SWR", 4},
        {kAlarmBandStandBy, "Band warn", "StdBy", 6},
        {kAlarmRemoteCat, "Remote warn", "Cat", 4},
        {kAlarmTemp2Cooled, "2-High", "temperature", 2},
        {kAlarmTemp2High, "2-High", "temperature", 1},
        {kAlarmTemp1Warning, "2-Warning", "temperature", 2},
        {kAlarmTemp2Warning, "2-Warning", "temperature", 2},
        {kAlarmSerPortOpen, "Error Open", "/dev/ttyS7", 1},
        {kAlarmSocketClosed, "Error", "Soket Close", 1},
    };
    // A new alarm code stops the build here until it gets a case of its own.
    static_assert(std::size(cases) == kNumAlarms, "every code");
    for (const Case& c : cases) {
        GetErroreText(w, c.code, title, text);
        EXPECT_STREQ(title, c.title) << c.code;
        EXPECT_STREQ(text, c.text) << c.code;
        EXPECT_EQ(w->TabErrori[c.code].kind, c.kind) << c.code;
    }
    // The 60 characters are cut to 29, which with the NUL fill the caller's 30-byte buffer.
    SetErroreText(w, 15, std::string(60, 'x').c_str());
    GetErroreText(w, 15, title, text);
    EXPECT_EQ(std::string(text), std::string(29, 'x'));
    // The buffer still holds the 29 x's, so an empty result shows that the call wrote to it even
    // for a bad code.
    GetErroreText(w, 27, title, text);  // outside the table
    EXPECT_STREQ(text, "");

    // With no setup record there is no port name to copy: the table must still be built, with an
    // empty text for code 25.
    TestWorks bare;
    bare->setup = nullptr;
    InitTabErrori(bare.get());
    GetErroreText(bare.get(), 25, title, text);
    EXPECT_STREQ(text, "");
}

TEST_F(AlarmTest, ListOperations) {
    // A code already listed is not added again.
    Raise({15, 15});
    EXPECT_EQ(Alarms(w), std::vector<int>{15});
    EXPECT_EQ(w->FlagErrori, 0x01) << "protection kind";
    // Code 12 is of kind 4 and adds 0x04 to the 0x01 of code 15; code 2, of kind 1, adds nothing,
    // which makes 0x05.
    Raise({12, 2});
    EXPECT_EQ(w->FlagErrori, 0x05) << "temporary kind";
    DeleteErrore(w, 12);
    DeleteErrore(w, 12);
    EXPECT_EQ(Alarms(w), (std::vector<int>{15, 2}));
    EXPECT_EQ(ExistError(w, 2), 1);
    EXPECT_EQ(ExistError(w, 12), 0);
    EXPECT_EQ(ExistAnError(w), 15);
    // 27 and -1 lie outside the table and are ignored. Code 25 stays listed after DeleteErrore,
    // although code 2, of the same kind, can be removed that way.
    Raise({25, 27, -1});
    DeleteErrore(w, 25);
    EXPECT_EQ(Alarms(w), (std::vector<int>{15, 2, 25}));
    DeleteErrore(w, 15);
    DeleteErrore(w, 2);
    EXPECT_EQ(ExistAnError(w), 25);

    TestWorks early;
    AddErrore(early.get(), 15);  // before the protection handshake
    EXPECT_EQ(early->NumErrori, 0);
    EXPECT_EQ(ExistAnError(early.get()), -1);
}

TEST_F(AlarmTest, SweepsVisitMovedEntries) {
    // Codes to be swept stand side by side on purpose. Removing 4 moves another entry into its
    // slot, and a loop that stepped on regardless would miss it. Kinds 4 and 6 go; 2 and 25, both
    // of kind 1, stay.
    Raise({4, 5, 12, 2, 25, 19});
    VerifyWarningTemporanei(w);
    EXPECT_EQ(Alarms(w), (std::vector<int>{2, 25}));
    // The list is now 2, 25, 9, 0. The sweep after a bias reset also takes over-temperature code 2
    // and leaves just 25.
    Raise({9, 0});
    VerifyWarningTemporaneiDopoResetBias(w);
    EXPECT_EQ(Alarms(w), std::vector<int>{25});
}

TEST_F(AlarmTest, ErrorKeyWithOnlyOverTemperatureDoesNothing) {
    Raise({2});
    ASSERT_EQ(w->FlagErrori, 0);
    // Any index other than -1 will do: -1 makes the display loop's BandFollowUp evaluate the band
    // again, so a key that does nothing must leave the 4 alone.
    w->IdxBanda = 4;
    EXPECT_EQ(GPIO_Errori(w), 0);
    EXPECT_EQ(Alarms(w), std::vector<int>{2});
    EXPECT_TRUE(Drain(w).empty());
    EXPECT_EQ(w->IdxBanda, 4);
}

TEST_F(AlarmTest, ErrorKeyPaths) {
    EXPECT_EQ(GPIO_Errori(w), 0) << "no alarm";

    // A plain alarm: protections reset, alarms cleared.
    Raise({9});
    // The reset sends the bypass state back to the amplifier: 0 gives AB0 here, while 1 gives AB1
    // in the recovery test.
    w->ByPassAmpl = 0;
    EXPECT_EQ(GPIO_Errori(w), 1);
    EXPECT_TRUE(Alarms(w).empty());
    EXPECT_EQ(Drain(w), (std::vector<int>{CMD_MP0, CMD_AB0, CMD_AT}));

    // Temporary warnings only: removed, the mark cleared, band settings re-applied.
    Raise({12, 17});
    // The key queues nothing itself in this case; it leaves -1 in IdxBanda, and BandFollowUp then
    // sends the band settings.
    w->IdxBanda = 4;
    EXPECT_EQ(GPIO_Errori(w), 1);
    EXPECT_TRUE(Alarms(w).empty());
    EXPECT_EQ(w->FlagErrori, 0);
    EXPECT_EQ(w->IdxBanda, -1);
    EXPECT_TRUE(Drain(w).empty());
}

TEST_F(AlarmTest, RecoveryRunsThroughTheLink) {
    Raise({15, 12});
    w->ErroreAmpl = 0x01;
    w->ByPassAmpl = 1;
    w->IdxBanda = 4;
    ASSERT_EQ(GPIO_Errori(w), 1);
    EXPECT_EQ(w->CmdLinearFlush, 1);
    EXPECT_EQ(w->StatoErrSerial, 1);
    EXPECT_EQ(w->IdxBanda, -1);

    // The link sends the queue back to back.
    std::vector<int> sent;
    // When the queue is empty NextCmdPriority falls back to the CMD_ST passed in, which ends the
    // loop. The limit of ten turns keeps a queue that never empties from hanging the test.
    for (int i = 0; i < 10; i++) {
        NextCmdPriority(w, CMD_ST);
        if (w->link.linearProcessStatus == CMD_ST) break;
        sent.push_back(w->link.linearProcessStatus);
    }
    EXPECT_EQ(sent, (std::vector<int>{CMD_CP, CMD_MP0, CMD_AB1, CMD_AT}));
    EXPECT_EQ(w->StatoErrSerial, 2);
    EXPECT_EQ(w->CmdLinearFlush, 0);

    // The next status reply (fault gone) finishes the recovery.
    w->IdxBanda = 4;
    // Two state characters, four power and current fields of 0, two temperatures of 2048, then
    // error digits 00, which report the fault gone. IdxBanda was put back to 4 first, so the -1
    // below can come only from this reply.
    const std::string st = "ST00" + std::string(16, '0') + "20482048" + "000;";
    DecodeCatCmd(w, st.data(), st.size());
    EXPECT_EQ(w->StatoErrSerial, 0);
    EXPECT_TRUE(Alarms(w).empty());
    EXPECT_EQ(w->IdxBanda, -1);
    EXPECT_EQ(w->FlagErrori, 0);
}

// The micro-reset alarm restarts the micro with the start-up burst; with a
// fault alarm too, the protection reset shares that one burst (its CP and MP0
// are already due in it) and adds only what the burst lacks.
TEST_F(AlarmTest, MicroResetAlarmRestartsTheMicroOnce) {
    const std::vector<int> burst = {CMD_VS, CMD_ER0, CMD_ER1,      CMD_ER2, CMD_ER3, CMD_MP0,
                                    CMD_TS, CMD_FN,  CMD_AN,       CMD_SA,  CMD_FS,  CMD_MT_SET,
                                    CMD_PS, CMD_GM,  CMD_GS_QUERY, CMD_CP,  CMD_MR0, CMD_CM};
    struct Case {
        std::vector<int> alarms;
        uint8_t error;
        // Commands expected after the burst: none for the reset alone, 18 in all, and two more
        // when code 15 is listed as well, 20 in all.
        std::vector<int> tail;
    } const cases[] = {
        {{16}, 0x80, {}},
        {{15, 16}, 0x81, {CMD_AB0, CMD_AT}},
    };
    for (const Case& c : cases) {
        TestWorks fresh;
        w = fresh.get();
        InitTabErrori(w);
        w->StatoCP = 0;
        for (int code : c.alarms) AddErrore(w, code);
        w->ErroreAmpl = c.error;
        w->ByPassAmpl = 0;
        EXPECT_EQ(GPIO_Errori(w), 1);
        EXPECT_FALSE(ExistError(w, 16));
        std::vector<int> want = burst;
        want.insert(want.end(), c.tail.begin(), c.tail.end());
        EXPECT_EQ(Drain(w), want) << int(c.error);
    }
}

TEST_F(AlarmTest, AbandonedCommandNamesItself) {
    memcpy(w->LastCmd, "SA", 3);
    w->LastCmdIdx = CMD_SA;
    // Three tries are the limit: GestRetrayCMD now gives up and raises code 4 with the name from
    // LastCmd in its text, instead of sending again.
    w->CntRetray = 3;
    GestRetrayCMD(w);
    char title[30], text[30];
    GetErroreText(w, 4, title, text);
    EXPECT_STREQ(text, "Err SA");
    EXPECT_EQ(Alarms(w), std::vector<int>{4});
}

TEST_F(AlarmTest, RemoteRestartNeedsRemoteOnAndAFailure) {
    for (Flag* f : {&tw.setup->EnableWrite, &tw.setup->EnableRead, &tw.setup->EnableCAT, &tw.setup->EnableFFT})
        *f = '1';
    // The failure is present in both calls, so RemoteOn alone decides whether it is handled and
    // cleared.
    w->RemoteFail = 1;
    w->RemoteOn = 0;
    GestErroreRemote(w);
    EXPECT_EQ(w->RemoteFail, 1);
    w->RemoteOn = 1;
    GestErroreRemote(w);
    EXPECT_EQ(w->RemoteFail, 0);
}

// Threads owning disjoint codes raise and remove them at random while another
// one churns temporary warnings through the sweep; every owner must always see
// its own codes as it left them, and the list must end without duplicates.
TEST_F(AlarmTest, ConcurrentChangesKeepTheListConsistent) {
    // None of these codes is of kind 4 or 6, so the sweep in the fourth thread may not remove
    // them. Code 25 is left out because DeleteErrore does not remove it.
    const std::vector<int> owned[3] = {{0, 1, 2, 3}, {9, 10, 11, 15}, {21, 22, 23, 24, 26}};
    const std::vector<int> temporary = {4, 5, 6, 7, 8, 12, 13, 14};
    // Each element is written by one thread only and read after the joins, so it needs no lock.
    bool present[kNumAlarms] = {};
    std::vector<std::thread> threads;
    for (int t = 0; t < 3; t++) {
        threads.emplace_back([this, t, &owned, &present] {
            std::mt19937 rng(unsigned(t) + 1);
            char title[30], text[30];
            for (int i = 0; i < 3000; i++) {
                const int code = owned[t][rng() % owned[t].size()];
                const bool add = rng() & 1;
                if (add)
                    AddErrore(w, code);
                else
                    DeleteErrore(w, code);
                present[code] = add;
                GetErroreText(w, code, title, text);
                // No other thread touches this code, so the answer must match at once. A failed
                // ASSERT ends this thread's function only.
                ASSERT_EQ(ExistError(w, code), add ? 1 : 0) << code;
            }
        });
    }
    threads.emplace_back([this, &temporary] {
        std::mt19937 rng(99);
        for (int i = 0; i < 3000; i++) {
            AddErrore(w, temporary[rng() % temporary.size()]);
            if (i % 8 == 0) VerifyWarningTemporanei(w);
            if (i % 50 == 0) SetErroreText(w, 4, "Err ST");
        }
        // Clears the warnings added since the last sweep, so that only the owners' codes can
        // remain, provided the owners' threads leave the rest alone.
        VerifyWarningTemporanei(w);
    });
    for (auto& th : threads) th.join();

    std::vector<int> listed = Alarms(w);
    std::set<int> unique(listed.begin(), listed.end());
    EXPECT_EQ(unique.size(), listed.size()) << "no duplicates";
    std::set<int> want;
    for (int c = 0; c < kNumAlarms; c++)
        if (present[c]) want.insert(c);
    EXPECT_EQ(unique, want);
}
}  // namespace
