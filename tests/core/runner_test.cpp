/*
 * Checks the simulated command runner with small shell scripts placed under a temporary root. A
 * test creates the root, writes the scripts, and then has the runner classify a command or run it
 * and hand back its lines and exit status. The root in force is shared state: changing it changes
 * the verdict on the same command.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "core/paths.h"
#include "core/platform.h"
#include "core/runner_sim.h"
#include "support/temp_root.h"

namespace {
namespace fs = std::filesystem;
constexpr const char* kNoStop = "(never printed)";

// The owner's execute permission separates these files from /opt/plain.sh below, which is a script
// too but is refused.
void Executable(const TempRoot& root, const std::string& path, const std::string& body) {
    root.Write(path, "#!/bin/sh\n" + body);
    fs::permissions(root.At(path), fs::perms::owner_all);
}

// The stopping line is stored before the callback returns false, so it is the last element of the
// result.
std::vector<std::string> Lines(const std::string& cmd, size_t maxLine, const std::string& stopAt, int* status) {
    std::vector<std::string> lines;
    *status = Runner().ReadLines(cmd, maxLine, [&](const std::string& line) {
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
        std::string script;
        EXPECT_EQ(SimRunner::Classify(c.cmd, &script), c.action);
        EXPECT_EQ(script, c.script);
    }
    int status = -2;
    EXPECT_EQ(Runner().Read("/opt/Karvel/tool.sh a b", &status), "a b\n");
    EXPECT_EQ(status, 0);

    // Without a root of its own the machine's files are never run.
    Executable(root, "/bin/sh", "echo fake\n");
    SetKarvelRoot("/");
    EXPECT_EQ(SimRunner::Classify("/bin/sh -c true", nullptr), SimRunner::Action::Refuse);
    SetKarvelRoot(root.path());
    // The table above expects a refusal for this same command; it runs now because the root has
    // gained its own /bin/sh.
    EXPECT_EQ(SimRunner::Classify("/bin/sh -c true", nullptr), SimRunner::Action::Script);
}

TEST(SimRunner, ReadLinesCutsLongLinesStopsWhenAskedAndReturnsTheStatus) {
    TempRoot root;
    Executable(root, "/usr/local/bin/talk", "printf 'abcdefgh\\n\\nSTOP\\nafter\\nlast'\nexit 3\n");
    int status = 0;
    // With a limit of 4, "abcdefgh" gives "abcd" and its tail is dropped, not delivered as a
    // further line. The empty line is kept, and "last" arrives although no newline ends it.
    EXPECT_EQ(Lines("talk", 4, kNoStop, &status), (std::vector<std::string>{"abcd", "", "STOP", "afte", "last"}));
    EXPECT_EQ(status, 3);
    EXPECT_EQ(Lines("talk", 4, "STOP", &status), (std::vector<std::string>{"abcd", "", "STOP"}));

    // Eight million z's make one line, far past the limit of 16.
    Executable(root, "/usr/local/bin/flood", "head -c 8000000 /dev/zero | tr '\\0' z; echo; echo end\n");
    const std::vector<std::string> flood = Lines("flood", 16, kNoStop, &status);
    EXPECT_EQ(flood, (std::vector<std::string>{std::string(16, 'z'), "end"}));

    EXPECT_TRUE(Lines("missing", 16, kNoStop, &status).empty());
    EXPECT_EQ(status, 127);
    root.FailCommand("talk");
    EXPECT_TRUE(Lines("talk", 16, kNoStop, &status).empty());
    EXPECT_EQ(status, 1);
}
