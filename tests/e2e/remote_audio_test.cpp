// Remote audio in the running controller, on the simulation's sound devices.

#include <gtest/gtest.h>
#include <signal.h>

#include <cmath>
#include <string>

#include "support/process.h"
#include "support/sim_root.h"
#include "support/temp_root.h"

namespace {

std::string MonoTone() {
    std::string pcm;
    for (int i = 0; i < 48000; ++i) {
        const int16_t s = int16_t(9000 * std::sin(2 * M_PI * 1000 * i / 48000.0));
        pcm += char(s & 0xFF);
        pcm += char(uint16_t(s) >> 8);
    }
    return pcm;
}

// The playback device cannot be opened: its alarm is raised and playback
// ends, while capture, the amplifier link and the rest of the controller go
// on; a normal stop still ends the capture thread.
TEST(RemoteAudio, APlaybackDeviceThatCannotBeOpenedEndsOnlyThePlaybackPath) {
    TempRoot root;
    CopySimFiles(root, {"opt/set", "usr/local/bin", "etc", "sim"});
    SetSetupValue(root, "EnableRead", "1");
    SetSetupValue(root, "EnableWrite", "1");
    SetSetupValue(root, "AudioOut", "nosuch");
    root.Write("/sim/audio_in.raw", MonoTone());
    AmpEmu emu(root.path());
    const std::string err = root.At("/karvel.err");
    const pid_t pid = Spawn({KARVEL_BIN}, {"KARVEL_ROOT=" + root.path(), "KARVEL_PLATFORM=sim"}, root.At("/karvel.out"),
                            err, root.path());

    const size_t failed = WaitForText(err, "th_scrivi ERR", 60000);
    ASSERT_NE(failed, std::string::npos) << ReadFile(err);
    EXPECT_NE(WaitForText(err, "err:10", 2000, failed), std::string::npos) << ReadFile(err);
    const size_t polls = emu.Log().size();
    EXPECT_NE(WaitForText(emu.logPath(), "RX ST; ok", 5000, polls), std::string::npos) << "the link goes on";
    const std::string trace = ReadFile(err);
    EXPECT_NE(trace.find("EIK 3 audio in hw:1"), std::string::npos);
    EXPECT_EQ(trace.find("th_leggi ERR"), std::string::npos) << trace;

    ASSERT_EQ(kill(pid, SIGTERM), 0);
    EXPECT_EQ(WaitExit(pid, 10000), 0);
    const std::string end = ReadFile(err);
    EXPECT_NE(end.find("th_leggi END", failed), std::string::npos) << end;
    EXPECT_NE(end.find("Closed!", failed), std::string::npos) << end;
    EXPECT_GE(root.Read("/sim/audio_captured.raw").size(), 480u * 2 * 10) << "capture ran";
}
}  // namespace
