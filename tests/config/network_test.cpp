/*
 * Runs the reading, rewriting and saving of the network interface settings against files placed in
 * a TempRoot and compares octets, texts, file bytes and log lines. ReadLanParam and SaveLanParam
 * work between the file and a works object, while ParseLanText and RewriteLanText are driven on
 * plain strings with a LanState. A save writes the octets held in memory, so tests that expect the
 * other values to survive read the file first. A save made in the test's own process is followed
 * by JoinConnectionCheck before the stderr capture ends and the works object goes.
 */
#include "config/network.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>

#include "config/lan_state.h"
#include "config/save.h"
#include "support/process.h"
#include "support/state_probe.h"
#include "support/temp_root.h"

namespace {
namespace fs = std::filesystem;
using Octets = std::array<int, 4>;

// Loads the four octets one after another into a plain array that EXPECT_EQ can compare and print.
// It is no snapshot if another thread writes them meanwhile.
Octets Get(const std::atomic<uint8_t>* v) { return {v[0], v[1], v[2], v[3]}; }
void Set(std::atomic<uint8_t>* v, Octets o) {
    for (int i = 0; i < 4; ++i) v[i] = uint8_t(o[i]);
}

// A reader with a fixed line buffer would take the tail of this comment for a line of its own.
const std::string kLongComment = "#" + std::string(300, ' ') + "address 6.6.6.6\n";

// The zero bytes inside mean that the length has to come from sizeof, less one for the terminator.
// The first checks that the text behind it in a comment is not taken for an address line, the
// second that a value ends there: 10.0. gives 10, 0, 0, 0.
const char kZeros[] = "#\0address 6.6.6.6\naddress 10.0.\0.9\n";

TEST(NetworkSettings, ReadsTheValueLinesOfAnyInterfaceFile) {
    // ip is the text expected in IP; ipv and gwv are the octets made from the texts. In the case
    // of huge and extra parts, 300 becomes 44 (300 less 256), the overlong number and -1 both
    // become 255, the fourth part gives 7, and the text loses its final .9.
    struct Case {
        const char* name;
        std::string text;
        const char* ip;
        Octets ipv, gwv;
        bool gwNone, dnsNone;
    } const cases[] = {
        {"static",
         "iface eth0 inet static\naddress 192.168.1.10\nnetmask 255.255.255.0\n"
         "gateway 192.168.1.1\nnameserver 8.8.4.4\n",
         "192.168.1.10",
         {192, 168, 1, 10},
         {192, 168, 1, 1},
         false,
         false},
        {"no gateway, no name server, empty gateway value",
         "address 192.168.1.10\ngateway \n",
         "192.168.1.10",
         {192, 168, 1, 10},
         {0, 0, 0, 0},
         true,
         true},
        {"unterminated last line",
         "gateway 10.0.0.254\naddress 10.0.0.1",
         "10.0.0.1",
         {10, 0, 0, 1},
         {10, 0, 0, 254},
         false,
         true},
        {"CRLF, indented, trailing blanks",
         "\taddress 10.1.2.3 \r\n   gateway  10.1.2.1\r\n",
         "10.1.2.3",
         {10, 1, 2, 3},
         {10, 1, 2, 1},
         false,
         true},
        {"other words, later line wins",
         "addresses 1.1.1.1\n#address 2.2.2.2\naddress 3.3.3.3\n"
         "address 4.4.4.4\ngateway_x 5.5.5.5\n",
         "4.4.4.4",
         {4, 4, 4, 4},
         {0, 0, 0, 0},
         true,
         true},
        {"very long lines",
         kLongComment + "address 10.9.8.7" + std::string(5000, ' ') + "\n",
         "10.9.8.7",
         {10, 9, 8, 7},
         {0, 0, 0, 0},
         true,
         true},
        {"zero bytes", std::string(kZeros, sizeof kZeros - 1), "10.0.", {10, 0, 0, 0}, {0, 0, 0, 0}, true, true},
        {"huge and extra parts",
         "address 300.99999999999999999999.-1.7.8.9\n",
         "300.99999999999999999999.-1.7.8",
         {44, 255, 255, 7},
         {0, 0, 0, 0},
         true,
         true},
        {"empty file", "", "", {0, 0, 0, 0}, {0, 0, 0, 0}, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempRoot root;
        TestWorks w;
        Set(w->IP_v, {9, 9, 9, 9});
        root.Write(kInterfacesPath, c.text);
        testing::internal::CaptureStderr();
        EXPECT_EQ(ReadLanParam(w.get()), 0);
        testing::internal::GetCapturedStderr();
        EXPECT_STREQ(w->IP, c.ip);
        EXPECT_EQ(Get(w->IP_v), c.ipv);
        EXPECT_EQ(Get(w->Gateway_v), c.gwv);
        EXPECT_EQ(bool(w->Gateway_none), c.gwNone);
        EXPECT_EQ(bool(w->DNS_none), c.dnsNone);
    }
}

TEST(NetworkSettings, AMissingOrUnreadableFileIsReported) {
    // With no file the open itself fails with code 2, ENOENT. A directory in its place can be
    // opened for reading on Linux, so there the error comes from the read that follows.
    for (bool directory : {false, true}) {
        TempRoot root;
        TestWorks w;
        if (directory) fs::create_directories(root.At(kInterfacesPath));
        testing::internal::CaptureStderr();
        EXPECT_EQ(ReadLanParam(w.get()), -1) << directory;
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_NE(err.find(directory ? "Error reading network connection configuration file"
                                     : "Error opening network connection configuration file. CODE: 2"),
                  std::string::npos)
            << err;
        EXPECT_STREQ(w->IP, "");
    }
}

TEST(NetworkSettings, RewriteChangesOnlyTheValueLines) {
    // The explicit length 9 keeps the zero byte and what follows it; without it the string would
    // end after two characters.
    const std::string nul("# \0 kept\n", 9);
    const std::string before = "auto eth0\r\n" + kLongComment + nul +
                               "iface eth0 inet static\n"
                               "    address 192.168.1.10\n"
                               "addresses 1.2.3.4\n"
                               "netmask 255.255.255.0\r\n"
                               "\tgateway\n"
                               "#nameserver 1.1.1.1\n"
                               "nameserver whatever text\n"
                               "address 192.168.1.10";
    LanState lan;
    Set(lan.IP_v, {192, 168, 2, 10});
    Set(lan.NetMask_v, {255, 255, 0, 0});
    Set(lan.Gateway_v, {7, 7, 7, 7});
    Set(lan.DNS_v, {9, 9, 9, 9});
    lan.Gateway_none = 1;
    testing::internal::CaptureStderr();
    const std::string after = RewriteLanText(before, lan);
    testing::internal::GetCapturedStderr();
    // Indentation, the CR of a line end and the missing LF of the last line are kept, and both
    // address lines get the new value. The bare gateway line gains a blank, and the two words
    // after nameserver give way to one address.
    EXPECT_EQ(after, "auto eth0\r\n" + kLongComment + nul +
                         "iface eth0 inet static\n"
                         "    address 192.168.2.10\n"
                         "addresses 1.2.3.4\n"
                         "netmask 255.255.0.0\r\n"
                         "\tgateway \n"
                         "#nameserver 1.1.1.1\n"
                         "nameserver 9.9.9.9\n"
                         "address 192.168.2.10");
    // What a save wrote reads back as the octets it was written from.
    LanState back;
    testing::internal::CaptureStderr();
    ParseLanText(after, back);
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(Get(back.IP_v), Get(lan.IP_v));
    EXPECT_EQ(Get(back.NetMask_v), Get(lan.NetMask_v));
    EXPECT_EQ(Get(back.DNS_v), Get(lan.DNS_v));
    EXPECT_TRUE(back.Gateway_none);
}

const char* const kFile = "auto eth0\niface eth0 inet static\naddress 192.168.1.10\nnetmask 255.255.255.0\n";

TEST(NetworkSettings, SaveWritesTheFileAndRestartsTheNetwork) {
    // status is what SaveLanParam must return. A failed remount ends the save with -1 before the
    // write; a failed ifup comes after it, so the new text stays and the result is 1.
    struct Case {
        const char* failing;
        int status;
        bool written;
    } const cases[] = {
        {nullptr, 0, true},
        // The restart is down then up: a failing up is the save's result.
        {"sudo ifup --exclude=lo -a", 1, true},
        {"mount -o remount defaults,rw", -1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.failing ? c.failing : "none");
        TempRoot root;
        TestWorks w;
        root.Write(kInterfacesPath, kFile);
        if (c.failing) root.FailCommand(c.failing);
        testing::internal::CaptureStderr();
        ASSERT_EQ(ReadLanParam(w.get()), 0);
        w->IP_v[2] = 2;
        EXPECT_EQ(SaveLanParam(w.get()), c.status);
        JoinConnectionCheck(w.get());
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(
            root.Read(kInterfacesPath),
            c.written ? "auto eth0\niface eth0 inet static\naddress 192.168.2.10\nnetmask 255.255.255.0\n" : kFile);
        // The restart line must be logged exactly when the file was written; after the failed
        // remount the search for status -1 must find nothing.
        EXPECT_EQ(err.find("network restart status " + std::to_string(c.status)) != std::string::npos, c.written)
            << err;
        EXPECT_STREQ(w->IP, "192.168.1.10") << "the texts keep the start-up values";
    }
}

TEST(NetworkSettings, AFailedWriteLeavesTheOldFile) {
    TempRoot root;
    TestWorks w;
    // Larger than the file size the writer is allowed below.
    const std::string old = std::string(kFile) + "#" + std::string(70000, 'x') + "\n";
    root.Write(kInterfacesPath, old);
    testing::internal::CaptureStderr();
    // A file size limit belongs to the process that sets it, so the save runs in a child and the
    // test itself can still write. Stderr was redirected before the fork, so the child's log lands
    // in the same capture.
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        // By default SIGXFSZ kills the process at the limit. When it is ignored, the write fails
        // with an error instead, which the save can then report.
        signal(SIGXFSZ, SIG_IGN);
        // The limit covers the captured log as well, so the child's messages have to stay below
        // 4096 bytes.
        rlimit limit{4096, 4096};
        setrlimit(RLIMIT_FSIZE, &limit);
        w->IP_v[0] = 1;
        // _exit skips destructors, so the child does not run the cleanup of root and w, which is
        // the parent's to do. The expected -1 is turned into exit status 0.
        _exit(SaveLanParam(w.get()) == -1 ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    const std::string err = testing::internal::GetCapturedStderr();
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << err;
    EXPECT_EQ(root.Read(kInterfacesPath), old);
    EXPECT_NE(err.find("network settings not saved"), std::string::npos) << err;
    EXPECT_EQ(err.find("network restart"), std::string::npos) << "no restart after a failed write";
    const fs::directory_iterator dir(root.At("/etc/network"));
    EXPECT_EQ(std::distance(fs::begin(dir), fs::end(dir)), 1) << "the temporary file is removed";
}

TEST(NetworkSettings, TheSimulatorsSampleReads) {
    // Three parents up from tests/config/network_test.cpp is the folder that holds both tests and
    // sim. If the file can't be opened, the text stays empty and the address check fails.
    std::ifstream in(fs::path(__FILE__).parent_path().parent_path().parent_path() / "sim/root/etc/network/interfaces");
    std::stringstream ss;
    ss << in.rdbuf();
    LanState lan;
    testing::internal::CaptureStderr();
    ParseLanText(ss.str(), lan);
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(Get(lan.IP_v), (Octets{192, 168, 1, 10}));
    EXPECT_EQ(Get(lan.NetMask_v), (Octets{255, 255, 255, 0}));
    EXPECT_FALSE(lan.Gateway_none);
    EXPECT_FALSE(lan.DNS_none);
}
}  // namespace

namespace {
// The return type needs the word struct, because the function stat hides the type of the same
// name. A failed call is reported, and the caller gets a zeroed result.
struct stat StatOf(const std::string& path) {
    struct stat st {};
    EXPECT_EQ(stat(path.c_str(), &st), 0) << path;
    return st;
}
}  // namespace

// The file is edited, not replaced by another: a link stays a link and its
// target gets the new text; mode and owner stay what they were.
TEST(NetworkSettings, ASaveWritesThroughALinkAndKeepsModeAndOwner) {
    struct Case {
        const char* name;
        bool absolute;       // the link names its target by an absolute path
        const char* target;  // nullptr: no link
    } const cases[] = {
        {"plain file", false, nullptr},
        {"relative link", false, "../netcfg/interfaces"},
        {"absolute link", true, "/etc/netcfg/interfaces"},
    };
    const std::string saved = "auto eth0\niface eth0 inet static\naddress 192.168.2.10\nnetmask 255.255.255.0\n";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempRoot root;
        TestWorks w;
        const std::string link = root.At(kInterfacesPath);
        const std::string file = c.target ? root.At("/etc/netcfg/interfaces") : link;
        fs::create_directories(root.At("/etc/network"));
        root.Write(c.target ? "/etc/netcfg/interfaces" : kInterfacesPath, kFile);
        // The relative target is resolved from the link's own folder and so stays inside the
        // temporary root. An absolute one would start at the real /, so it needs the root's path
        // in front.
        if (c.target) fs::create_symlink(c.absolute ? root.At(c.target) : std::string(c.target), link);
        ASSERT_EQ(chmod(file.c_str(), 0640), 0);
        // Giving a file to another user takes a privileged process; without that right the test
        // stops here.
        ASSERT_EQ(chown(file.c_str(), 1234, 5678), 0);
        testing::internal::CaptureStderr();
        ASSERT_EQ(ReadLanParam(w.get()), 0);
        w->IP_v[2] = 2;
        EXPECT_EQ(SaveLanParam(w.get()), 0);
        JoinConnectionCheck(w.get());
        testing::internal::GetCapturedStderr();
        EXPECT_EQ(fs::is_symlink(link), c.target != nullptr);
        EXPECT_EQ(root.Read(kInterfacesPath), saved);
        const struct stat st = StatOf(file);
        EXPECT_EQ(st.st_mode & 07777, 0640u);
        EXPECT_EQ(st.st_uid, 1234u);
        EXPECT_EQ(st.st_gid, 5678u);
        // A temporary file could be left beside the link or beside its target, so both folders are
        // searched. The plain case has no /etc/netcfg.
        for (const char* dir : {"/etc/network", "/etc/netcfg"}) {
            if (!fs::exists(root.At(dir))) continue;
            for (const auto& e : fs::directory_iterator(root.At(dir)))
                EXPECT_EQ(e.path().filename().string().find(".tmp-"), std::string::npos) << e.path();
        }
    }
}

// Between its remount of "/" and its write no other writer may remount it
// read-only (as the marker removal does): the save waits for the save lock.
TEST(NetworkSettings, ASaveWaitsForTheSaveLock) {
    TempRoot root;
    TestWorks w;
    root.Write(kInterfacesPath, kFile);
    testing::internal::CaptureStderr();
    ASSERT_EQ(ReadLanParam(w.get()), 0);
    w->IP_v[2] = 2;
    std::atomic<pid_t> saver{0};
    // Declared outside the locked section because the join has to come after it: the saver waits
    // for the lock, so joining it inside would block for good.
    std::thread save;
    UnderSaveLock([&] {
        save = std::thread([&] {
            // The id is stored before the save starts, so the test can wait for this thread to
            // fall asleep, which it takes as the sign that the save is held up at the lock.
            saver = ThreadId();
            SaveLanParam(w.get());
        });
        EXPECT_TRUE(WaitUntil([&] { return saver != 0; }, 2000));
        EXPECT_TRUE(WaitUntilAsleep(saver, 2000));
        EXPECT_EQ(root.Read(kInterfacesPath), kFile) << "written while another save held the lock";
        return true;
    });
    save.join();
    JoinConnectionCheck(w.get());
    testing::internal::GetCapturedStderr();
    EXPECT_NE(root.Read(kInterfacesPath), kFile);
}
