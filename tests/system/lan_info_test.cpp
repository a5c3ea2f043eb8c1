#include "system/lan_info.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "system_root.h"

namespace {
using ::testing::internal::CaptureStderr;
using ::testing::internal::GetCapturedStderr;

// ConnText is a fixed array; strnlen keeps the read inside it even when the terminator is missing.
std::string ConnText(works* w) { return std::string(w->ConnText, strnlen(w->ConnText, sizeof w->ConnText)); }
}  // namespace

TEST(VersionCheck, ComparesByFixedPositions) {
    struct Case {
        const char* first;
        const char* own;
        const char* micro;
        int state, fwMajor, fwMinor;
    };
    // State 0 means the first version is not newer than `own`, 1 that only the first is newer, and
    // 2 that the second is newer than `micro` as well; equal counts as not newer. The last two
    // numbers are the announced second version, filled in even for state 0: "01.007 001.004"
    // against "01.007" gives 0, 1, 4. Text that does not parse gives all zeros.
    const Case cases[] = {
        {"01.008 001.004", "01.007", "001.005", 1, 1, 4},
        {"01.008 001.006", "01.007", "001.005", 2, 1, 6},
        {"01.008 001.005", "01.007", "001.005", 1, 1, 5},
        {"01.007 001.004", "01.007", "001.005", 0, 1, 4},
        {"01.006 009.009", "01.007", "001.005", 0, 9, 9},
        {"02.000 002.000", "01.007", "001.005", 2, 2, 0},
        {"10.008 001.004", "01.007", "001.005", 1, 1, 4},  // a major of 10 counts as 1
        {"10.007 001.004", "01.007", "001.005", 0, 1, 4},
        {"01.008    001.006", "01.007", "001.005", 2, 1, 6},  // any run of blanks
        {"01.008\t001.004", "01.007", "001.005", 1, 1, 4},
        {"01.008 001.004", "01.007", "", 2, 1, 4},  // no amplifier version known yet
        {"", "01.007", "001.005", 0, 0, 0},
        {"garbage", "01.007", "001.005", 0, 0, 0},
        {"01.0", "01.007", "001.005", 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.first) + " / " + c.micro);
        const Announcement a = CompareVersions(c.first, c.own, c.micro);
        EXPECT_EQ(a.state, c.state);
        EXPECT_EQ(a.fwMajor, c.fwMajor);
        EXPECT_EQ(a.fwMinor, c.fwMinor);
    }
}

TEST(ConnectionCheck, StandInStatusCommand) {
    struct Case {
        const char* control;
        int state;
        const char* conn;
        int fwMajor, fwMinor;
    };
    // The last row shows that a lost connection wins over an announcement: state and version both
    // come out as 0.
    const Case cases[] = {
        {"", 0, "LAN OK", 1, 0},
        {"announce 01.008 001.004\n", 1, "LAN OK", 1, 4},
        {"announce 01.008 001.006\n", 2, "LAN OK", 1, 6},
        {"announce 01.008 001.004\nnoconn\n", 0, "No Conn", 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.control);
        SystemRoot s;
        s.Control(c.control);
        // With 1 set beforehand, the rows that expect 0 show that the check writes the field and
        // does not merely leave it alone.
        s.w->UpdateState = 1;  // from an earlier check
        LANInfoThread(s.w.get());
        EXPECT_EQ(s.w->UpdateState, c.state);
        EXPECT_EQ(ConnText(s.w.get()), c.conn);
        EXPECT_EQ(s.w->NewFwMajor, c.fwMajor);
        EXPECT_EQ(s.w->NewFwMinor, c.fwMinor);
        EXPECT_EQ(s.w->LANInfoBusy, 0);
        EXPECT_NE(s.w->LANInfoTime, 0);
        // The log holds exactly one entry, so the check ran the status command once.
        EXPECT_EQ(s.BoardLog(), "my_quex\n");
    }
}

TEST(ConnectionCheck, HostileOrMissingOutput) {
    struct Case {
        const char* name;
        const char* body;  // nullptr: no status command at all
        int state;
        std::string conn;
    };
    // The version comes from the first line of output and the connection text from the last. A
    // line of 2,000,000 bytes must be cut to 31 characters, "LAN" and 28 x. State -1 marks the row
    // of random bytes, whose outcome cannot be predicted.
    const Case cases[] = {
        {"no command", nullptr, 0, "No Conn"},
        {"no output", "exit 0\n", 0, "No Conn"},
        {"huge last line", "echo 01.008 001.004; printf LAN; head -c 2000000 /dev/zero | tr '\\0' x\n", 1,
         "LAN" + std::string(28, 'x')},
        {"huge first line", "printf '01.008 001.004 '; head -c 2000000 /dev/zero | tr '\\0' y; echo; echo up\n", 1,
         "up"},
        {"tab ends the text", "echo 01.008 001.006; printf 'LAN OK\\tjunk\\n'\n", 2, "LAN OK"},
        {"random bytes", "head -c 200000 /dev/urandom\n", -1, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SystemRoot s;
        if (c.body)
            s.Script("/usr/local/bin/my_quex", c.body);
        else
            std::filesystem::remove(s.root.At("/usr/local/bin/my_quex"));
        CaptureStderr();
        ReadLANconnection(s.w.get());
        const std::string err = GetCapturedStderr();
        // A length below the array size proves there is a terminator inside the field; this must
        // hold for random bytes too.
        EXPECT_LT(strnlen(s.w->ConnText, sizeof s.w->ConnText), sizeof s.w->ConnText);
        if (c.state >= 0) {
            EXPECT_EQ(s.w->UpdateState, c.state);
            EXPECT_EQ(ConnText(s.w.get()), c.conn);
        }
        // 127 is the shell's status for a command it cannot find. Comparing two truth values
        // checks both directions: the message appears when the script was removed, and stays away
        // when one ran, whatever it printed.
        EXPECT_EQ(err.find("my_quex could not be started (127)") != std::string::npos, !c.body) << err;
    }
}
