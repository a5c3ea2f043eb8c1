/*
 * Runs the shared command runner on small shell scripts and checks which commands it accepts, how
 * it splits output into lines, what it does at a time limit and which signal state a child
 * inherits. The helpers write scripts into a temporary root and collect the lines read back, and
 * the tests compare output and status. Commands are looked up below the current root, which is
 * process-wide state, so a TempRoot and its scripts must exist before a command is issued. The
 * signal test also changes the process's own signal state and puts it back.
 */
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "core/paths.h"
#include "core/platform.h"
#include "core/runner_sim.h"
#include "support/process.h"
#include "support/temp_root.h"

namespace {
namespace fs = std::filesystem;
// Passed as `stopAt` when the output is to be read to its end.
constexpr const char* kNoStop = "(never printed)";

// The file has to be written before its mode can be set. The execute bit matters: without it the
// runner refuses an absolute path.
void Executable(const TempRoot& root, const std::string& path, const std::string& body) {
    root.Write(path, "#!/bin/sh\n" + body);
    fs::permissions(root.At(path), fs::perms::owner_all);
}

// The line equal to `stopAt` is kept as the last entry, because it is stored before the callback
// asks to stop.
std::vector<std::string> Lines(const std::string& cmd, size_t maxLine, const std::string& stopAt, int* status) {
    std::vector<std::string> lines;
    *status = Runner().ReadLines(cmd, kStatusLimit, maxLine, [&](const std::string& line) {
        lines.push_back(line);
        return line != stopAt;
    });
    return lines;
}
}  // namespace

TEST(SimRunner, AnAbsolutePathRunsOnlyTheRootsOwnExecutableFile) {
    TempRoot root;
    Executable(root, "/opt/Karvel/tool.sh", "echo \"$@\"\n");
    root.Write("/opt/plain.sh", "#!/bin/sh\necho plain\n");  // not executable
    fs::create_directories(root.At("/opt/dir.sh"));
    Executable(root, "/usr/local/bin/named", "echo named\n");
    struct Case {
        const char* cmd;
        SimRunner::Action action;
        std::string script;
    };
    // The path with ".." leads to the same file as the first case and is still refused. /bin/sh is
    // refused because this root holds no such file yet, whatever the machine has. /sbin/reboot is
    // absent too but is pretended, and a bare name is found in the root's /usr/local/bin.
    const Case cases[] = {
        {"/opt/Karvel/tool.sh a b", SimRunner::Action::Script, root.At("/opt/Karvel/tool.sh")},
        {"/opt/plain.sh", SimRunner::Action::Refuse, ""},
        {"/opt/dir.sh", SimRunner::Action::Refuse, ""},
        {"/opt/missing.sh", SimRunner::Action::Refuse, ""},
        {"/opt/../opt/Karvel/tool.sh", SimRunner::Action::Refuse, ""},
        {"/bin/sh -c true", SimRunner::Action::Refuse, ""},
        {"/sbin/reboot", SimRunner::Action::Pretend, ""},
        {"named", SimRunner::Action::Script, root.At("/usr/local/bin/named")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.cmd);
        // Fresh for each case, so a path left by an earlier one cannot pass for this one's.
        std::string script;
        EXPECT_EQ(SimRunner::Classify(c.cmd, &script), c.action);
        EXPECT_EQ(script, c.script);
    }
    int status = -2;
    EXPECT_EQ(Runner().Read("/opt/Karvel/tool.sh a b", kStatusLimit, &status), "a b\n");
    EXPECT_EQ(status, 0);

    // Without a root of its own the machine's files are never run.
    Executable(root, "/bin/sh", "echo fake\n");
    SetKarvelRoot("/");
    EXPECT_EQ(SimRunner::Classify("/bin/sh -c true", nullptr), SimRunner::Action::Refuse);
    SetKarvelRoot(root.path());
    EXPECT_EQ(SimRunner::Classify("/bin/sh -c true", nullptr), SimRunner::Action::Script);
}

TEST(SimRunner, ReadLinesCutsLongLinesStopsWhenAskedAndReturnsTheStatus) {
    TempRoot root;
    // The last line has no newline, and the exit status is neither 0 nor 1, so it can be told from
    // success and from the forced failure below.
    Executable(root, "/usr/local/bin/talk", "printf 'abcdefgh\\n\\nSTOP\\nafter\\nlast'\nexit 3\n");
    int status = 0;
    // With a limit of 4, "abcdefgh" gives "abcd" and the rest is dropped, not passed on as a
    // second line. The empty line and the unfinished last one are both reported.
    EXPECT_EQ(Lines("talk", 4, kNoStop, &status), (std::vector<std::string>{"abcd", "", "STOP", "afte", "last"}));
    EXPECT_EQ(status, 3);
    EXPECT_EQ(Lines("talk", 4, "STOP", &status), (std::vector<std::string>{"abcd", "", "STOP"}));

    // One line of eight million characters: 16 are kept, and the line after it must still arrive
    // whole.
    Executable(root, "/usr/local/bin/flood", "head -c 8000000 /dev/zero | tr '\\0' z; echo; echo end\n");
    const std::vector<std::string> flood = Lines("flood", 16, kNoStop, &status);
    EXPECT_EQ(flood, (std::vector<std::string>{std::string(16, 'z'), "end"}));

    EXPECT_TRUE(Lines("missing", 16, kNoStop, &status).empty());
    // 127 is the shell's status for a command that was not found.
    EXPECT_EQ(status, 127);
    // The script still exists and would exit with 3; the forced failure replaces both its output
    // and its status.
    root.FailCommand("talk");
    EXPECT_TRUE(Lines("talk", 16, kNoStop, &status).empty());
    EXPECT_EQ(status, 1);
}

namespace {
using Clock = std::chrono::steady_clock;

// Whether process `pid` still runs (a zombie waiting for its parent does not).
bool Running(pid_t pid) {
    // The state letter follows the process name, which stands in parentheses and may itself
    // contain spaces or parentheses, hence the search for the last one. In "42 (sleep) S 1" it is
    // at index 9 and the state at 11. A process that is gone has no such file and counts as not
    // running.
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text;
    if (!std::getline(stat, text)) return false;
    const size_t paren = text.rfind(')');
    return paren != std::string::npos && paren + 2 < text.size() && text[paren + 2] != 'Z';
}

// A stand-in that hangs: it prints a line, leaves a child of its own
// sleeping in the background and sleeps itself.
void Hanging(const TempRoot& root) {
    // The background sleep inherits the script's output, so ending the shell alone would leave a
    // reader waiting for end of file. Its process id goes to run/child, whose directory must exist
    // beforehand.
    Executable(root, "/usr/local/bin/hang",
               "echo started\nsleep 60 &\necho $! > \"$KARVEL_ROOT/run/child\"\nsleep 60\n");
}
}  // namespace

TEST(ShellRunner, ACommandPastItsLimitIsEndedWithItsWholeProcessGroup) {
    constexpr CommandLimit kShort{300};
    struct Case {
        const char* name;
        std::function<int()> run;
    } const cases[] = {
        {"Run", [&] { return Runner().Run("hang", kShort); }},
        {"Read",
         [&] {
             int status = 0;
             // What was printed before the limit is still delivered.
             EXPECT_EQ(Runner().Read("hang", kShort, &status), "started\n");
             return status;
         }},
        {"ReadLines",
         [&] {
             std::vector<std::string> lines;
             const int status = Runner().ReadLines("hang", kShort, 64, [&](const std::string& line) {
                 lines.push_back(line);
                 return true;
             });
             EXPECT_EQ(lines, std::vector<std::string>{"started"});
             return status;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new root per case keeps the child id of an earlier run from being read here.
        TempRoot root;
        fs::create_directories(root.At("/run"));
        Hanging(root);
        testing::internal::CaptureStderr();
        const auto start = Clock::now();
        EXPECT_EQ(c.run(), kCommandTimedOut);
        const auto took = Clock::now() - start;
        const std::string err = testing::internal::GetCapturedStderr();
        // Far above the 0.3 s limit to allow for a slow machine, yet far below the 60 s sleep.
        EXPECT_LT(took, std::chrono::seconds(5)) << "the 60 s sleep was waited out";
        EXPECT_NE(err.find("ended: it ran past its limit of 0.3 s"), std::string::npos) << err;
        std::ifstream childFile(root.At("/run/child"));
        pid_t child = 0;
        ASSERT_TRUE(childFile >> child);
        // Polled, since the child may take a moment to disappear after the command has returned.
        EXPECT_TRUE(WaitUntil([&] { return !Running(child); }, 3000)) << "the background child lives on";
    }
}

TEST(ShellRunner, ACommandStartsWithDefaultSignalsAndAnEmptyMask) {
    TempRoot root;
    // Errors are merged into the output so that a complaint from `yes` would be seen. With SIGPIPE
    // at its default, `yes` dies silently once `head` closes the pipe; with it ignored, the write
    // fails and a "Broken pipe" message follows.
    Executable(root, "/usr/local/bin/signals",
               "exec 2>&1\ngrep -E '^Sig(Blk|Ign):' /proc/self/status\nyes | head -n 1\n");
    // As the controller's threads run: SIGPIPE ignored, the stop signals blocked.
    struct sigaction ignore {
    }, old{};
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGPIPE, &ignore, &old);
    sigset_t stop, before;
    sigemptyset(&stop);
    sigaddset(&stop, SIGTERM);
    sigaddset(&stop, SIGINT);
    // Blocked signals and ignored ones both survive fork and exec, so the child would inherit them
    // unless the runner resets them.
    pthread_sigmask(SIG_BLOCK, &stop, &before);
    int status = -2;
    const std::string out = Runner().Read("signals", kStatusLimit, &status);
    // Restored before the checks, so that a failing ASSERT cannot leave the changed state to later
    // tests.
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
    sigaction(SIGPIPE, &old, nullptr);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(out.find("Broken pipe"), std::string::npos) << out;
    std::istringstream lines(out);
    std::string blocked, ignored, last;
    // Each label, such as "SigBlk:", is read first and then overwritten by its hexadecimal mask.
    ASSERT_TRUE(lines >> blocked >> blocked >> ignored >> ignored >> last) << out;
    EXPECT_EQ(std::stoull(blocked, nullptr, 16), 0u) << out;
    // The C library keeps signals 32 and 33 for itself and sets them so in every child.
    constexpr unsigned long long kLibcOwn = 3ull << 31;
    // Signal n is bit n - 1, so 32 and 33 are bits 31 and 32. A SIGPIPE still ignored would show
    // as bit 12, 0x1000.
    EXPECT_EQ(std::stoull(ignored, nullptr, 16) & ~kLibcOwn, 0u) << out;
    EXPECT_EQ(last, "y");
}
