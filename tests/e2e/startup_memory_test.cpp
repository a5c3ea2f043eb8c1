// The controller under a board-sized memory limit, with settings that would
// ask for more than it has.

#include <gtest/gtest.h>
#include <signal.h>

#include <string>

#include "support/process.h"
#include "support/sim_root.h"
#include "support/temp_root.h"

namespace {

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kSanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif
#else
constexpr bool kSanitized = false;
#endif

// Less than the 3 GiB a process of a 32-bit board can address, and well above
// what the controller takes here (under 1.5 GiB, most of it the simulated
// sound device's buffer) with the malloc arenas of a board's few cores. The
// sanitizers reserve more address space than any board has, so their builds
// run without the limit.
const char* const kLimitKiB = "2621440";

TEST(StartUp, AnOversizedAudioChunkIsRefusedAndTheRemotePathsRunInABoardsMemory) {
    TempRoot root;
    CopySimFiles(root, {"opt/set", "usr/local/bin", "etc", "sim"});
    SetSetupValue(root, "EnableRead", "1");
    SetSetupValue(root, "WebSocket", "0");
    SetSetupValue(root, "ChunkTime", "10000000");
    root.Write("/sim/audio_in.raw", std::string(48000 * 2, '\0'));  // a second of silence to capture
    AmpEmu emu(root.path());
    const std::string err = root.At("/karvel.err");
    const std::string limit = kSanitized ? "" : std::string("ulimit -v ") + kLimitKiB + " && ";
    const pid_t pid = Spawn({"/bin/sh", "-c", limit + "exec \"$0\"", KARVEL_BIN},
                            {"KARVEL_ROOT=" + root.path(), "KARVEL_PLATFORM=sim", "MALLOC_ARENA_MAX=2"},
                            root.At("/karvel.out"), err, root.path());

    EXPECT_NE(WaitForText(err, "setup: ChunkTime: 10000000 is out of range", 10000), std::string::npos)
        << ReadFile(err);
    // The capture path starts with the default chunk of 480 stereo frames.
    const size_t started = WaitForText(err, "capture buffer allocated (1920)", 40000);
    ASSERT_NE(started, std::string::npos) << ReadFile(err);
    const size_t polls = emu.Log().size();
    EXPECT_NE(WaitForText(emu.logPath(), "RX ST; ok", 5000, polls), std::string::npos) << "the link goes on";

    ASSERT_EQ(kill(pid, SIGTERM), 0);
    EXPECT_EQ(WaitExit(pid, 10000), 0) << ReadFile(err);
    const std::string trace = ReadFile(err);
    EXPECT_EQ(trace.find("unexpected error"), std::string::npos) << trace;
    EXPECT_NE(trace.find("Closed!", started), std::string::npos) << trace;
}

}  // namespace
