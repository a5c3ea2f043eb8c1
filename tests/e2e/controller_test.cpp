// The controller binary with a scratch root against the amplifier emulator.

#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <filesystem>

#include "support/process.h"
#include "support/sim_root.h"
#include "support/start_burst.h"
#include "support/temp_root.h"

namespace {

// Drops the two periodic polls, whose number and place among the other commands depend on timing.
// What remains keeps its order and can be compared exactly with the expected burst.
std::vector<std::string> WithoutPolls(const std::vector<std::string>& cmds) {
    std::vector<std::string> out;
    for (const auto& c : cmds)
        if (c != "ST;" && c != "FM;") out.push_back(c);
    return out;
}

// Starts the controller on the scratch root; its trace goes to $root/karvel.err.
pid_t StartController(const TempRoot& root) {
    return Spawn({KARVEL_BIN}, {"KARVEL_ROOT=" + root.path(), "KARVEL_PLATFORM=sim"}, root.At("/karvel.out"),
                 root.At("/karvel.err"), root.path());
}

TEST(Controller, TalksToTheAmplifierShowsCommAlarmRecoversAndStopsCleanly) {
    TempRoot root;
    AmpEmu emu(root.path());
    const std::string err = root.At("/karvel.err");
    pid_t pid = StartController(root);

    // The start-up burst, in order, after the first status poll.
    ASSERT_NE(WaitForText(emu.logPath(), "RX CM1.000000000; ok", 20000), std::string::npos) << emu.Log();
    // Taken once the CM1 command is logged. The comparison below is for equality, so an extra,
    // missing or reordered command fails it.
    auto got = emu.Received();
    ASSERT_FALSE(got.empty());
    EXPECT_EQ(got[0], "ST;");
    const std::vector<std::string>& burst = kStartBurst;
    EXPECT_EQ(WithoutPolls(got), burst);
    EXPECT_TRUE(root.Exists("/opt/set/setup.txt")) << "a missing setup file is created";

    // The amplifier stops answering: alarm 4 after four writes of one command.
    size_t mark = ReadFile(err).size();
    emu.Control("silent 1");
    EXPECT_NE(WaitForText(err, "err:4", 15000, mark), std::string::npos) << ReadFile(err);
    EXPECT_NE(WaitForText(err, "STOP RETRAY!!", 1000, mark), std::string::npos);

    // It answers again: the link is back to its polls.
    emu.Control("silent 0");
    // Measured after the emulator is told to answer again, so the polls found below are new ones
    // and not those from before the silence.
    size_t from = emu.Log().size();
    EXPECT_NE(WaitForText(emu.logPath(), "RX ST; ok", 5000, from), std::string::npos);
    EXPECT_NE(WaitForText(emu.logPath(), "RX FM; ok", 5000, from), std::string::npos);

    ASSERT_EQ(kill(pid, SIGTERM), 0);
    EXPECT_EQ(WaitExit(pid, 10000), 0);
    std::string trace = ReadFile(err);
    // The trace must show the stop being announced, then the amplifier thread joined, then the
    // final message. Each is checked for presence first, because a missing text yields npos, which
    // would distort the order comparisons.
    size_t close = trace.find("Close..");
    size_t joined = trace.find("Communicator joined Linear end");
    size_t closed = trace.find("Closed!");
    ASSERT_NE(close, std::string::npos) << trace;
    ASSERT_NE(joined, std::string::npos) << trace;
    ASSERT_NE(closed, std::string::npos) << trace;
    EXPECT_LT(close, joined);
    EXPECT_LT(joined, closed);
}

TEST(Controller, StopsDuringTheSplashWithoutWaitingForIt) {
    TempRoot root;
    AmpEmu emu(root.path());
    const std::string err = root.At("/karvel.err");
    pid_t pid = StartController(root);
    ASSERT_NE(WaitForText(err, "Time Loading ...10..", 10000), std::string::npos) << ReadFile(err);
    // SIGINT here, where the other tests send SIGTERM: both must lead to exit status 0.
    ASSERT_EQ(kill(pid, SIGINT), 0);
    EXPECT_EQ(WaitExit(pid, 8000), 0);
    EXPECT_NE(ReadFile(err).find("Closed!"), std::string::npos);
}

// The connection check's status command hangs: the stop still comes within
// a few seconds, and the command's process group is ended with it.
TEST(Controller, AHangingBoardCommandDoesNotHoldTheStop) {
    TempRoot root;
    CopySimFiles(root, {"opt/set", "usr/local/bin"});
    // The script stores its background child's process id before it writes the log line, so once
    // the log appears the id can be read. The second sleep keeps the script itself hanging.
    root.Write(
        "/usr/local/bin/my_quex",
        "#!/bin/sh\nsleep 60 &\necho $! > \"$KARVEL_ROOT/run/child\"\necho my_quex >> \"$KARVEL_ROOT/run/board.log\"\n"
        "sleep 60\n");
    std::filesystem::permissions(root.At("/usr/local/bin/my_quex"), std::filesystem::perms::owner_all);
    // The script redirects into this directory, so it must exist before the controller runs the
    // command.
    std::filesystem::create_directories(root.At("/run"));
    AmpEmu emu(root.path());
    const std::string err = root.At("/karvel.err");
    pid_t pid = StartController(root);
    // Waits until the command is really running, since a stop sent earlier would not exercise the
    // hang.
    ASSERT_TRUE(
        WaitUntil([&] { return root.Exists("/run/board.log") && root.Read("/run/board.log") == "my_quex\n"; }, 30000))
        << ReadFile(err);
    ASSERT_EQ(kill(pid, SIGTERM), 0);
    EXPECT_EQ(WaitExit(pid, 10000), 0) << "the stop waited for the status command";
    const std::string trace = ReadFile(err);
    EXPECT_NE(trace.find("\"my_quex\" ended: the controller stops"), std::string::npos) << trace;
    const std::string child = "/proc/" + root.Read("/run/child").substr(0, root.Read("/run/child").find('\n'));
    // A killed process that has not been reaped yet keeps its /proc entry but has an empty
    // cmdline, so that counts as ended too. The 3 s limit is far below the child's 60 s sleep, so
    // it cannot pass by running out.
    EXPECT_TRUE(WaitUntil(
        [&] { return !std::filesystem::exists(child + "/cmdline") || ReadFile(child + "/cmdline").empty(); }, 3000))
        << "the command's background child lives on";
}

}  // namespace
