#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "amp/alarms.h"
#include "amp/commands.h"
#include "core/threads.h"
#include "support/process.h"
#include "support/remote_threads.h"
#include "support/sim_root.h"
#include "support/state_probe.h"
#include "support/vynemu.h"
#include "trx/cat_bridge.h"
#include "ui/edit_fixture.h"

namespace {
using ::testing::internal::CaptureStderr;
using ::testing::internal::GetCapturedStderr;

constexpr int kRowRemote = 2, kRowFactory = 26, kRowRemoteSrv = 27, kRowSwUpdate = 28, kRowFwUpdate = 29,
              kRowPowerOff = 30;

// Read when AnswerProbe is called, not when it is installed, so a test may set it after
// SetRemoteProbe as long as that is before the key press.
int probeAnswer = 0;
int AnswerProbe(works*) { return probeAnswer; }

bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// What a board command left behind: the scripts below append their name to run/ran.
std::string Ran(const EditRecord& e) { return e.root.Read("/run/ran"); }
void RecordingScript(const EditRecord& e, const std::string& name, const std::string& output = "") {
    e.Script(name,
             "mkdir -p \"$KARVEL_ROOT/run\"\necho " + name + " >> \"$KARVEL_ROOT/run/ran\"\nprintf '" + output + "'\n");
}
}  // namespace

TEST(EditRemote, SwitchToRemoteNeedsEveryPrerequisite) {
    struct RemoteCase {
        int probe;          // -1: no probe installed
        const char* lsusb;  // output of the device list
        char serial;        // EnableSerial
        int remoteOn;
        std::vector<int> alarms;
    };
    const char* radio = "Bus 001 Device 004: ID 0d8c:01af audio\\n";
    const char* other = "Bus 001 Device 002: ID 1d6b:0002 hub\\n";
    const RemoteCase cases[] = {
        {0, radio, '1', 1, {}},  {1, radio, '1', 0, {5}}, {2, radio, '1', 0, {20}}, {3, other, '1', 0, {9, 6}},
        {0, radio, '0', 0, {7}}, {0, other, '1', 0, {6}}, {-1, radio, '1', 0, {}},
    };
    for (const RemoteCase& c : cases) {
        SCOPED_TRACE("probe " + std::to_string(c.probe) + " serial " + c.serial);
        EditRecord e;
        if (c.probe >= 0) SetRemoteProbe(e.w.get(), AnswerProbe);
        probeAnswer = c.probe;
        RecordingScript(e, "lsusb", c.lsusb);
        e.w->setup->EnableFFT = '0';
        e.w->setup->EnableSerial = c.serial;
        e.w->RemoteFail = c.remoteOn ? 1 : 0;  // a switch that works clears the latch
        CaptureStderr();
        EXPECT_EQ(e.Edit(kRowRemote, kEditPlus), 0);
        const std::string err = GetCapturedStderr();
        EXPECT_EQ(e.w->RemoteOn, c.remoteOn);
        EXPECT_EQ(e.w->RemoteFail, c.remoteOn ? 0 : 1);
        EXPECT_EQ(Alarms(e.w.get()), c.alarms);
        EXPECT_TRUE(Has(err, c.remoteOn ? "Remote GO!\n" : "Remote ERROR!\n")) << err;
        EXPECT_EQ(Ran(e), "lsusb\n");
        EXPECT_FALSE(e.root.Exists("/opt/set/setup.txt"));  // choosing is not applying
    }
}

// The real prerequisite test against the simulated bus (the lsusb stand-in
// and the USB transport both read sim/usb.txt) and the transceiver
// emulator's CAT port.
TEST(EditRemote, SwitchToRemoteProbesTheSimulatedTransceiver) {
    const std::string hub = "Bus 001 Device 001: ID 1d6b:0002 root hub\n";
    const std::string radio = "Bus 001 Device 003: ID 1209:7a55 VYN transceiver\n";
    const std::string sound = "Bus 001 Device 004: ID 0d8c:01af USB audio device\n";
    struct Case {
        const char* what;
        std::string usb;
        bool catMute;
        int probe;
        std::vector<int> alarms;
    } const cases[] = {
        {"all there", hub + radio + sound, false, 0, {}},
        {"transceiver unplugged", hub + sound, false, 1, {5}},
        {"CAT port silent", hub + radio + sound, true, 2, {20}},
        {"no sound device", hub + radio, false, 3, {9, 6}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EditRecord e;
        CopySimFiles(e.root, {"usr/local/bin", "sim"});
        e.root.Write("/sim/usb.txt", c.usb);
        VynEmu trx(e.root.path(), "/sim/vyn.extio", {"/dev/QUEXCAT0"});
        ASSERT_TRUE(trx.running());
        if (c.catMute) trx.Control("catmute 1");
        EXPECT_EQ(Find_Remote_Settings(e.w.get()), c.probe);
        if (e.w->catFD > 0) close(e.w->catFD);
        e.w->catFD = -1;

        SetRemoteProbe(e.w.get(), Find_Remote_Settings);
        e.w->setup->EnableFFT = '0';
        e.w->setup->EnableSerial = '1';
        CaptureStderr();
        e.Edit(kRowRemote, kEditPlus);
        const std::string err = GetCapturedStderr();
        EXPECT_EQ(e.w->RemoteOn, c.probe == 0 ? 1 : 0) << err;
        EXPECT_EQ(e.w->RemoteFail, c.probe == 0 ? 0 : 1);
        EXPECT_EQ(Alarms(e.w.get()), c.alarms);
        // The CAT port is asked only once the transceiver is on the bus.
        EXPECT_EQ(Has(trx.Log(), "CAT RX DT;"), c.probe != 1) << trx.Log();
        if (e.w->catFD > 0) close(e.w->catFD);
        e.w->catFD = -1;
    }
}

TEST(EditRemote, ChoosingWithoutTestsAndGoingBackToLocal) {
    EditRecord e;
    SetRemoteProbe(e.w.get(), AnswerProbe);
    probeAnswer = 1;
    RecordingScript(e, "lsusb");
    e.w->setup->EnableFFT = '1';  // the spectrum path already runs: no test needed
    e.Edit(kRowRemote, kEditLeft);
    EXPECT_EQ(e.w->RemoteOn, 1);
    EXPECT_TRUE(Alarms(e.w.get()).empty());
    EXPECT_FALSE(e.root.Exists("/run/ran"));
    e.Edit(kRowRemote, kEditMinus);
    EXPECT_EQ(e.w->RemoteOn, 0);
    e.w->MenuCol = 1;  // only the first sub-item acts
    e.Edit(kRowRemote, kEditPlus);
    EXPECT_EQ(e.w->RemoteOn, 0);
}

TEST(EditRemote, EnterAppliesTheShownMode) {
    EditRecord e;
    RemoteThreadsStopper stopper{e.w.get()};
    e.w->RemoteOn = 1;
    e.w->setup->WebSocket = '0';
    e.w->setup->EnableWrite = '0';
    e.Edit(kRowRemote, kEditEnter);
    EXPECT_EQ(e.w->setup->WebSocket, '1');
    EXPECT_EQ(e.SavedLine("WebSocket"), "WebSocket: 1");
    EXPECT_EQ(e.SavedLine("EnableWrite"), "EnableWrite: 1");
    e.w->RemoteOn = 0;
    e.Edit(kRowRemote, kEditEnter);
    EXPECT_EQ(e.SavedLine("EnableWrite"), "EnableWrite: 0");
    EXPECT_EQ(e.SavedLine("WebSocket"), "WebSocket: 1");
    // Local switched the CAT bridge off; collect the thread Remote started.
    EXPECT_EQ(e.w->setup->EnableCAT, '0');
    TakeThread(e.w.get(), e.w->threads.thrCat).join();
    // The server the switch started ends when Run drops; it must not outlive the record.
    e.w->Run = 0;
    std::thread server = TakeThread(e.w.get(), e.w->threads.thrWsock);
    if (server.joinable()) server.join();
}

// The server runs until the program ends; a switch that reads '0' meanwhile
// (as the setup record after a factory default may) starts no second one,
// and ENTER does not wait for the running one.
TEST(EditRemote, EnterWithTheServerRunningDoesNotWaitForIt) {
    EditRecord e;
    RemoteThreadsStopper stopper{e.w.get()};
    std::atomic<bool> stop{false};
    e.w->threads.thrWsock = std::thread([&] { WaitUntil([&] { return stop.load(); }, 5000); });
    e.w->setup->WebSocket = '0';
    e.w->RemoteOn = 1;
    std::atomic<bool> done{false};
    std::thread key([&] {
        e.Edit(kRowRemote, kEditEnter);
        done = true;
    });
    const bool inTime = WaitUntil([&] { return done.load(); }, 3000);
    stop = true;
    key.join();
    EXPECT_TRUE(inTime) << "ENTER waited for the running server";
    EXPECT_EQ(e.w->setup->WebSocket, '1');
    TakeThread(e.w.get(), e.w->threads.thrWsock).join();
}

TEST(EditService, FactoryDefaultDeletesTheBankFilesAndRestoresTheSetup) {
    EditRecord e;
    const char* bankFiles[] = {"/opt/set/antenna.txt", "/opt/set/atu_ant1.txt", "/opt/set/atu_ant3.txt",
                               "/opt/set/antenna_b5.txt", "/opt/set/atu_ant2_b19.txt"};
    const char* kept[] = {"/opt/set/filter.txt", "/opt/set/name.txt", "/opt/set/config.txt", "/opt/good",
                          "/opt/set/antenna_b20.txt"};
    for (const char* f : bankFiles) e.root.Write(f, "x\n");
    for (const char* f : kept) e.root.Write(f, "x\n");
    e.root.Write("/opt/set/setup.txt", "MAXbank: 9\nNumBanco: 4\n");
    for (int code : {2, 5, 22}) AddErrore(e.w.get(), code);
    e.w->Run = 0;  // a stop asked for meanwhile

    e.w->FactoryArm = 0;
    e.Edit(kRowFactory, kEditEnter);  // "No Default": nothing happens
    for (const char* f : bankFiles) EXPECT_TRUE(e.root.Exists(f)) << f;

    e.Edit(kRowFactory, kEditPlus);
    ASSERT_EQ(e.w->FactoryArm, 1);
    e.Edit(kRowFactory, kEditEnter);
    for (const char* f : bankFiles) EXPECT_FALSE(e.root.Exists(f)) << f;
    for (const char* f : kept) EXPECT_TRUE(e.root.Exists(f)) << f;
    EXPECT_EQ(e.SavedLine("MAXbank"), "MAXbank: 3");
    EXPECT_EQ(e.SavedLine("NumBanco"), "NumBanco: 0");
    EXPECT_EQ(e.w->MAXbank, 3);
    EXPECT_EQ(Alarms(e.w.get()), std::vector<int>{5});
    EXPECT_EQ(e.w->FactoryArm, 0);
    EXPECT_EQ(e.w->IdxBanda, -1);
    EXPECT_EQ(e.w->Run, 0);
    const std::vector<int> sent = Drain(e.w.get());
    ASSERT_FALSE(sent.empty());
    EXPECT_EQ(sent.front(), CMD_VS);  // the amplifier's start-up burst
}

TEST(EditService, FirmwareUpdateIsRefusedWhileBusy) {
    struct FwCase {
        uint8_t status2, status3, service;
        uint8_t serviceAfter;
        bool locked;
        std::vector<int> sent;
    };
    // Bit 0x01 in StatoAmpl2 or 0x08 in StatoAmpl3 is enough to refuse: flag 0x10 is raised,
    // nothing is sent and the row stays armed. When idle, service 0x01 sends CMD_MR1 and keeps its
    // bit, while 0x04 is cleared to 0 without a command.
    const FwCase cases[] = {
        {0x01, 0, 0x01, 0x01, true, {}},
        {0, 0x08, 0x01, 0x01, true, {}},
        {0, 0, 0x01, 0x01, false, {CMD_MR1}},
        {0, 0, 0x04, 0x00, false, {}},
    };
    for (const FwCase& c : cases) {
        SCOPED_TRACE(int(c.service));
        EditRecord e;
        e.w->StatoAmpl2 = c.status2;
        e.w->StatoAmpl3 = c.status3;
        e.w->StatoService = c.service;
        e.w->AlertFlags = 0;
        CaptureStderr();
        e.Edit(kRowFwUpdate, kEditEnter);
        const std::string err = GetCapturedStderr();
        EXPECT_EQ(e.w->StatoService, c.serviceAfter);
        EXPECT_EQ(e.w->AlertFlags, c.locked ? 0x10 : 0);
        EXPECT_EQ(Drain(e.w.get()), c.sent);
        EXPECT_EQ(Has(err, "Start AGGFW\n"), !c.sent.empty());
    }
}

TEST(EditService, TurnOffHardwareHandsTheCommandToThePanel) {
    EditRecord e;
    // Preset to a value other than the expected 0x85, so that an Enter that does nothing can be
    // told from one that writes the command.
    e.w->CmdTiny = 0xFF;
    e.Edit(kRowPowerOff, kEditEnter);
    EXPECT_EQ(e.w->CmdTiny, 0xFF);  // "OFF": nothing
    e.Edit(kRowPowerOff, kEditPlus);
    e.Edit(kRowPowerOff, kEditEnter);
    EXPECT_EQ(e.w->CmdTiny, 0x85);
}

TEST(EditService, ArmingTheSoftwareUpdateDeletesTheMarker) {
    EditRecord e;
    e.root.Write("/opt/good", "");
    e.Edit(kRowSwUpdate, kEditPlus);
    EXPECT_EQ(e.w->StatoService, 0x08);
    EXPECT_FALSE(e.root.Exists("/opt/good"));
    e.root.Write("/opt/good", "");
    e.Edit(kRowSwUpdate, kEditRight);  // disarming leaves it
    EXPECT_EQ(e.w->StatoService, 0);
    EXPECT_TRUE(e.root.Exists("/opt/good"));
    // Deleting the marker needs the root remounted writable. When that fails, arming still goes
    // through and only the marker is left.
    e.root.FailCommand("/bin/mount -o remount defaults,rw /");
    e.Edit(kRowSwUpdate, kEditMinus);  // read-only root: the marker stays
    EXPECT_EQ(e.w->StatoService, 0x08);
    EXPECT_TRUE(e.root.Exists("/opt/good"));
}

TEST(EditService, SoftwareUpdateRunsTheScriptAndRebootsOnSuccess) {
    struct UpdateCase {
        uint8_t service, updateState;
        const char* output;
        const char* ran;  // scripts run, in order
        uint8_t result;
        bool reboot;
    };
    // ALLOK anywhere in the output means success, before or after an error line. Otherwise the
    // number after QUEXERROR is the result, and output without a usable number gives 255. Service
    // 0x08 with update state 0 runs nothing, yet 0x0A runs getpack2.sh in that same state.
    const UpdateCase cases[] = {
        {0x08, 1, "ALLOK\\n", "/opt/Karvel/getpack.sh\n", 0, true},
        {0x08, 1, "QUEXERROR 12\\n", "/opt/Karvel/getpack.sh\n", 12, false},
        {0x08, 1, "QUEXERROR 12\\nALLOK\\n", "/opt/Karvel/getpack.sh\n", 0, true},
        {0x08, 1, "ALLOK\\nQUEXERROR 12\\n", "/opt/Karvel/getpack.sh\n", 0, true},
        {0x08, 1, "busy\\n", "/opt/Karvel/getpack.sh\n", 255, false},
        {0x08, 1, "QUEXE\\n", "/opt/Karvel/getpack.sh\n", 255, false},
        {0x08, 1, "QUEXERROR 256\\n", "/opt/Karvel/getpack.sh\n", 255, false},  // no wrap to success
        {0x08, 0, "ALLOK\\n", "", 0, false},
        {0x0A, 0, "ALLOK\\n", "/opt/Karvel/getpack2.sh\n", 0, true},
    };
    for (const UpdateCase& c : cases) {
        SCOPED_TRACE(std::string(c.output) + " state " + std::to_string(c.updateState));
        EditRecord e;
        e.w->Run = 0;  // the waits end at once
        e.root.Write("/opt/good", "");
        RecordingScript(e, "/opt/Karvel/getpack.sh", c.output);
        RecordingScript(e, "/opt/Karvel/getpack2.sh", c.output);
        e.root.FailCommand("/sbin/reboot");  // makes the reboot show on the console
        e.w->StatoService = c.service;
        e.w->UpdateState = c.updateState;
        // No case expects 77, so a result of 0 must have been written by the key press, even in
        // the case where no script runs.
        e.w->UpdateResult = 77;
        CaptureStderr();
        e.Edit(kRowSwUpdate, kEditEnter);
        const std::string err = GetCapturedStderr();
        EXPECT_EQ(Ran(e), c.ran);
        EXPECT_EQ(e.w->UpdateResult, c.result);
        EXPECT_EQ(e.w->AlertFlags & 0x08, 0x08);
        EXPECT_FALSE(e.root.Exists("/opt/good"));
        EXPECT_EQ(Has(err, "sim: command fails: /sbin/reboot"), c.reboot) << err;
    }
}

TEST(EditService, SoftwareUpdateRefusedOrNotArmed) {
    EditRecord e;
    RecordingScript(e, "/opt/Karvel/getpack.sh", "ALLOK\\n");
    e.w->UpdateState = 1;
    e.w->StatoService = 0x08;
    e.w->StatoAmpl2 = 0x01;  // transmitting
    e.Edit(kRowSwUpdate, kEditEnter);
    EXPECT_EQ(e.w->AlertFlags, 0x10);
    e.w->StatoAmpl2 = 0;
    e.w->StatoService = 0;
    // Two flags are set so the test can see that only 0x08 is cleared: 0x18 becomes 0x10.
    e.w->AlertFlags = 0x18;
    e.Edit(kRowSwUpdate, kEditEnter);  // not armed: the update messages go away
    EXPECT_EQ(e.w->AlertFlags, 0x10);
    // Covers both attempts above, since either one would have created the log.
    EXPECT_FALSE(e.root.Exists("/run/ran"));
}

TEST(EditService, RemoteServiceRunsTheShellOnlyWhenArmed) {
    EditRecord e;
    e.w->Run = 0;  // the wait before the shell ends at once
    RecordingScript(e, "/opt/sshshell");
    e.root.Write("/opt/good", "");
    // The first Enter comes before arming and must leave no log. Only after Plus does the same key
    // run the shell and delete the marker.
    e.Edit(kRowRemoteSrv, kEditEnter);
    EXPECT_FALSE(e.root.Exists("/run/ran"));
    e.Edit(kRowRemoteSrv, kEditPlus);
    CaptureStderr();
    e.Edit(kRowRemoteSrv, kEditEnter);
    const std::string err = GetCapturedStderr();
    EXPECT_EQ(Ran(e), "/opt/sshshell\n");
    EXPECT_FALSE(e.root.Exists("/opt/good"));
    EXPECT_TRUE(Has(err, "launching ssh\n"));
    EXPECT_TRUE(Has(err, "Start REMOTE SRV\n"));
}
