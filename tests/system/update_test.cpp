#include "system/update.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <thread>

#include "system/lan_info.h"
#include "system/remote_service.h"
#include "system_root.h"

namespace {
using ::testing::internal::CaptureStderr;
using ::testing::internal::GetCapturedStderr;

bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }
}  // namespace

TEST(Getpack, StandInScriptsReportTheirResult) {
    struct Case {
        const char* control;
        int result;
    };
    const Case cases[] = {
        {"", 0},
        {"error 12\n", 12},
        {"error 12\nallok\n", 0},   // "ALLOK" after an error line wins
        {"error 3\nerror 7\n", 7},  // the last error line counts
        {"silent\n", -1},
        {"error 0\n", -1},  // an error line never reads as success
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.control);
        SystemRoot s;
        s.Control(c.control);
        EXPECT_EQ(ReadSystemGetpack(), c.result);
        EXPECT_EQ(ReadSystemGetpack2(), c.result);
        EXPECT_EQ(s.BoardLog(), "getpack.sh\ngetpack2.sh\n");
    }
}

TEST(Getpack, OutputOfAnyLengthAndGarbage) {
    struct Case {
        const char* name;
        const char* body;
        int result;
    };
    const Case cases[] = {
        {"huge error line", "printf 'QUEXERROR 9'; head -c 3000000 /dev/zero | tr '\\0' 'x'; echo\n", 9},
        {"huge junk, then unterminated ALLOK", "head -c 3000000 /dev/urandom; printf '\\nALLOK'\n", 0},
        {"NUL bytes and CR", "printf 'a\\000b\\r\\nQUEXERROR 5\\r\\n\\000\\n'\n", 5},
        {"ALLOK past the line length is no line start", "head -c 127 /dev/zero | tr '\\0' ' '; echo ALLOK\n", -1},
        {"ALLOK stops a script that goes on printing", "echo ALLOK; yes QUEXERROR 4\n", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SystemRoot s;
        s.Script("/opt/Karvel/getpack.sh", c.body);
        EXPECT_EQ(ReadSystemGetpack(), c.result);
    }
}

TEST(Getpack, CommandsThatCannotStartAreReportedAndTheCallerGoesOn) {
    TempRoot root;  // none of the board's commands
    TestWorks w;
    w->Run = 0;
    CaptureStderr();
    EXPECT_EQ(ReadSystemGetpack(), -1);
    EXPECT_EQ(ReadSystemGetpack2(), -1);
    RemoteConnection(w.get());
    const std::string err = GetCapturedStderr();
    // 127 is the status a shell gives for a command it cannot find; the readers turn it into -1
    // and name the script on standard error.
    EXPECT_TRUE(Has(err, "update: /opt/Karvel/getpack.sh could not be started (127)")) << err;
    EXPECT_TRUE(Has(err, "update: /opt/Karvel/getpack2.sh could not be started (127)")) << err;
    EXPECT_TRUE(Has(err, "remote service: /opt/sshshell ended with 127")) << err;
}

TEST(Marker, DeletedWithTheRootWritableOnlyForThat) {
    struct Case {
        const char* name;
        const char* failing;  // command line made to fail
        bool directory;       // the marker cannot be unlinked
        // Serves twice: as the expected return value and as whether /opt/good has disappeared.
        bool gone;
        const char* trace;  // expected on standard error; "" for no END line
    };
    // The digit in the END line follows the remount to read-only, not the deletion: an undeletable
    // marker still ends with 0, while a deleted one ends with 1 if that remount fails.
    const Case cases[] = {
        {"deleted", nullptr, false, true, "END AGG FW 0..\n"},
        {"read-only root", "/bin/mount -o remount defaults,rw /", false, false, ""},
        {"undeletable marker, root back read-only", nullptr, true, false, "END AGG FW 0..\n"},
        {"read-only remount fails", "/bin/mount -o remount defaults,ro /", false, true, "END AGG FW 1..\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SystemRoot s;
        // With a file inside, /opt/good is a non-empty directory. Unlinking it fails even for the
        // superuser, whom permission bits would not stop.
        if (c.directory)
            s.root.Write("/opt/good/inside", "");
        else
            s.root.Write("/opt/good", "");
        if (c.failing) s.root.FailCommand(c.failing);
        CaptureStderr();
        EXPECT_EQ(DeleteLastGoodLink(), c.gone);
        const std::string err = GetCapturedStderr();
        EXPECT_EQ(s.root.Exists("/opt/good"), !c.gone);
        if (*c.trace)
            EXPECT_TRUE(Has(err, c.trace)) << err;
        else
            EXPECT_FALSE(Has(err, "END AGG FW")) << err;
    }
    SystemRoot s;
    EXPECT_TRUE(DeleteLastGoodLink());  // no marker: nothing to delete
}

TEST(Marker, RemoteServiceDeletesItThenRunsTheShell) {
    SystemRoot s;
    s.w->Run = 0;  // the pause before the shell ends at once
    s.root.Write("/opt/good", "");
    CaptureStderr();
    RemoteConnection(s.w.get());
    const std::string err = GetCapturedStderr();
    EXPECT_FALSE(s.root.Exists("/opt/good"));
    EXPECT_EQ(s.BoardLog(), "sshshell\n");
    EXPECT_LT(err.find("launching ssh\n"), err.find("END AGG FW 0..\n")) << err;
}

TEST(Marker, AStopEndsTheWatchersWaitAndLeavesTheMarker) {
    SystemRoot s;
    s.root.Write("/opt/good", "");
    std::thread watcher(AggFWThread, s.w.get());
    s.w->Run = 0;
    // This returns only if the watcher notices Run going to 0; a wait that ignored the flag would
    // hang the test here.
    watcher.join();
    EXPECT_TRUE(s.root.Exists("/opt/good"));
}
