// Runs the ampemu binary and talks to it through its pseudo-terminal link and
// control FIFO, the way the controller and the end-to-end scenarios do.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "amp/crc8.hpp"

extern char** environ;

namespace {

using namespace std::chrono_literals;
using Ms = std::chrono::milliseconds;
using SteadyClock = std::chrono::steady_clock;

// Watts per squared raw count, used to turn a status field into power: a raw value of 1967 gives
// 19.95 W.
constexpr double kKfwd = 5.15657894e-06;
constexpr Ms kStartTimeout = 10s;
constexpr Ms kReplyTimeout = 3s;

// Clamped at zero because poll takes a negative time-out to mean "wait for ever". A deadline
// already passed thus still allows one look at what is ready.
int RemainingMs(SteadyClock::time_point deadline) {
    const auto left = std::chrono::duration_cast<Ms>(deadline - SteadyClock::now()).count();
    return left > 0 ? static_cast<int>(left) : 0;
}

std::string Frame(const std::string& text) { return ampemu::HexByte(ampemu::Crc8(text), false) + text; }

// The reply text after its CRC characters, or "" when the CRC is not the
// upper-case form of the text's CRC.
std::string CheckedText(const std::string& reply) {
    // A reply needs two CRC characters and at least one of text. Failure is reported as an empty
    // string, which no valid reply yields.
    if (reply.size() < 3) return {};
    const std::string text = reply.substr(2);
    return reply.substr(0, 2) == ampemu::HexByte(ampemu::Crc8(text), true) ? text : std::string();
}

// Holds one emulator process for each test, with a temporary directory of its own for the link and
// the FIFO. A test calls Start first, since it creates the process and waits for its banner, and
// then OpenPort if it needs the serial side. The descriptors and pid_ are -1 while nothing is
// held, and TearDown goes by that to decide what to release.
class AmpEmu : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp writes the final name into this buffer, so it has to be an array and not a
        // pointer to a literal.
        char tmpl[] = "/tmp/ampemu_test.XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
        link_ = dir_ + "/amp";
        control_ = dir_ + "/ctl";
    }

    void TearDown() override {
        if (port_ >= 0) close(port_);
        // pid_ is -1 when the test has already reaped the emulator through ExpectCleanExit, and
        // the stop is then skipped.
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            int status = -1;
            if (WaitExit(5s, &status)) {
                // A sanitizer report inside the emulator shows up as a failed exit.
                EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "emulator status " << status;
            } else {
                ADD_FAILURE() << "emulator did not stop on SIGTERM";
                kill(pid_, SIGKILL);
                waitpid(pid_, nullptr, 0);
            }
        }
        if (out_ >= 0) close(out_);
        std::filesystem::remove_all(dir_);
    }

    void Start(std::vector<std::string> extra = {}) {
        std::vector<std::string> args{AMPEMU_PATH, "--link", link_, "--control", control_};
        args.insert(args.end(), extra.begin(), extra.end());
        std::vector<char*> argv;
        // The pointers refer into the strings of args, so args must be complete before this loop
        // and stay unchanged until the spawn.
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);

        int pipeFds[2];
        // O_CLOEXEC keeps both pipe ends out of the emulator. The copy made by dup2 does not
        // inherit the flag, so its stdout stays open.
        ASSERT_EQ(pipe2(pipeFds, O_CLOEXEC), 0);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDOUT_FILENO);
        const int rc = posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        // The emulator must hold the only write end. If this one stayed open, reading would never
        // reach end of file and WaitExit would time out.
        close(pipeFds[1]);
        // Stored before rc is checked, so that TearDown closes it even when the spawn failed.
        out_ = pipeFds[0];
        ASSERT_EQ(rc, 0);
        const std::string banner = WaitLine("ampemu: link ", kStartTimeout);
        // rfind with position 0 tests for a prefix: the link must point at a pseudo-terminal.
        ASSERT_EQ(banner.rfind("ampemu: link " + link_ + " -> /dev/pts/", 0), 0U) << banner;
    }

    // Next line of the emulator's stdout, "" on time-out or end of output.
    std::string ReadLine(SteadyClock::time_point deadline) {
        for (;;) {
            // One read can bring several lines, so buffered ones are handed out before polling
            // again.
            const auto nl = outBuf_.find('\n');
            if (nl != std::string::npos) {
                std::string line = outBuf_.substr(0, nl);
                outBuf_.erase(0, nl + 1);
                return line;
            }
            pollfd p{out_, POLLIN, 0};
            if (poll(&p, 1, RemainingMs(deadline)) <= 0) return {};
            char buf[512];
            const ssize_t n = read(out_, buf, sizeof buf);
            if (n <= 0) return {};
            outBuf_.append(buf, static_cast<std::size_t>(n));
        }
    }

    // Skips log lines until one starts with `prefix`; returns it, or "".
    std::string WaitLine(const std::string& prefix, Ms timeout = kReplyTimeout) {
        // One deadline covers all the lines skipped, so a chatty log cannot stretch the wait.
        // Skipped lines are gone for good: callers must ask for lines in the order in which they
        // are logged.
        const auto deadline = SteadyClock::now() + timeout;
        for (;;) {
            const std::string line = ReadLine(deadline);
            // An empty line with time left is either a blank log line or the end of output, and
            // the check further down tells them apart.
            if (line.empty() && RemainingMs(deadline) == 0) return {};
            if (line.rfind(prefix, 0) == 0) return line;
            if (line.empty() && outBuf_.empty()) {
                pollfd p{out_, POLLIN, 0};
                // A hang-up with nothing left to read means the writer has gone. Without this the
                // loop would spin until the deadline.
                if (poll(&p, 1, 0) > 0 && (p.revents & POLLHUP) && !(p.revents & POLLIN)) return {};
            }
        }
    }

    // The emulator exits 0 and leaves neither its link nor its FIFO behind.
    void ExpectCleanExit() {
        int status = -1;
        ASSERT_TRUE(WaitExit(5s, &status));
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        struct stat st {};
        // lstat looks at the link itself. stat would follow it and also fail for a leftover link
        // whose terminal is gone.
        EXPECT_NE(lstat(link_.c_str(), &st), 0);
        EXPECT_NE(lstat(control_.c_str(), &st), 0);
    }

    // Reads stdout to its end (the emulator exited) and reaps it.
    bool WaitExit(Ms timeout, int* status = nullptr) {
        const auto deadline = SteadyClock::now() + timeout;
        char buf[512];
        for (;;) {
            pollfd p{out_, POLLIN, 0};
            if (poll(&p, 1, RemainingMs(deadline)) <= 0) return false;
            const ssize_t n = read(out_, buf, sizeof buf);
            // The output is read and dropped so that a full pipe cannot block the emulator on its
            // way out. Lines a test still needs must be fetched before this call.
            if (n > 0) continue;
            if (n == 0) break;
            if (errno != EINTR) return false;
        }
        int st = 0;
        // End of file came first, so the process has closed its stdout and this blocking wait is
        // expected to be short.
        const bool ok = waitpid(pid_, &st, 0) == pid_;
        // The process is reaped and its number may be reused, so nothing may signal it any more.
        pid_ = -1;
        if (status != nullptr) *status = st;
        return ok;
    }

    void OpenPort() {
        // O_NOCTTY keeps the terminal from becoming the test's controlling terminal, where a
        // hang-up could signal the test.
        port_ = open(link_.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        ASSERT_GE(port_, 0) << link_;
        termios tio{};
        ASSERT_EQ(tcgetattr(port_, &tio), 0);
        // Without raw mode the terminal would echo input, translate line ends and hold bytes back
        // until a newline, which the frames do not have.
        cfmakeraw(&tio);
        tio.c_cflag |= CLOCAL | CREAD;
        cfsetispeed(&tio, B115200);
        cfsetospeed(&tio, B115200);
        ASSERT_EQ(tcsetattr(port_, TCSANOW, &tio), 0);
        // Throws away bytes queued under the old settings, in both directions.
        tcflush(port_, TCIFLUSH);
    }

    void SendRaw(const std::string& bytes) {
        ASSERT_EQ(write(port_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    }

    // One reply up to its ';', or "" when none comes within the time-out.
    std::string ReadReply(Ms timeout = kReplyTimeout) {
        // Covers the whole reply, not each byte. A reply cut short by the time-out is dropped and
        // reported as "".
        const auto deadline = SteadyClock::now() + timeout;
        std::string reply;
        while (reply.empty() || reply.back() != ';') {
            pollfd p{port_, POLLIN, 0};
            if (poll(&p, 1, RemainingMs(deadline)) <= 0) return {};
            char c;
            // Read byte by byte so that anything behind the ';' stays in the terminal for the next
            // call.
            if (read(port_, &c, 1) == 1) reply.push_back(c);
        }
        return reply;
    }

    // Sends a command framed as the controller does; returns the checked reply text.
    std::string Ask(const std::string& text) {
        SendRaw(Frame(text));
        const std::string reply = ReadReply();
        // EXPECT and not ASSERT, since an ASSERT cannot be used in a function that returns a
        // value. The caller gets "" and its own comparison fails too.
        EXPECT_FALSE(reply.empty()) << "no reply to " << text;
        const std::string checked = CheckedText(reply);
        EXPECT_FALSE(checked.empty()) << "bad reply CRC: " << reply;
        return checked;
    }

    // Writes one control line and waits until the emulator has taken it.
    void Control(const std::string& line, const std::string& expectPrefix = "CTL ") {
        // With O_NONBLOCK the open fails at once if no one is reading the FIFO, where it would
        // otherwise block.
        const int fd = open(control_.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        const std::string data = line + "\n";
        ASSERT_EQ(write(fd, data.data(), data.size()), static_cast<ssize_t>(data.size()));
        close(fd);
        // Waiting for the echo puts things in order: a command sent after this call meets the new
        // state. For a line meant to be refused the caller passes "CTL? ".
        ASSERT_EQ(WaitLine(expectPrefix), expectPrefix + line);
    }

    std::string dir_, link_, control_;
    pid_t pid_ = -1;
    int out_ = -1;
    int port_ = -1;
    // Bytes read from stdout beyond the last line handed out.
    std::string outBuf_;
};

// An empty string does not count as digits, so a missing field fails the check.
bool AllDigits(const std::string& s) { return !s.empty() && s.find_first_not_of("0123456789") == std::string::npos; }

// Status fields are four decimal digits each; pos counts from the "ST" in the checked text.
int Field(const std::string& st, std::size_t pos) { return std::stoi(st.substr(pos, 4)); }

TEST_F(AmpEmu, StatusReplyLayout) {
    Start();
    OpenPort();
    SendRaw("4dST;");  // the status poll exactly as the controller writes it
    const std::string reply = ReadReply();
    const std::string st = CheckedText(reply);
    // "ST", two status digits, six 4-digit fields at 4 to 27, four characters at 28, one more
    // field at 32 and the ';': 2 + 2 + 24 + 4 + 4 + 1 = 37.
    ASSERT_EQ(st.size(), 37U) << reply;
    EXPECT_EQ(st.substr(0, 2), "ST");
    EXPECT_TRUE(AllDigits(st.substr(4, 24))) << st;
    EXPECT_TRUE(AllDigits(st.substr(32, 4))) << st;
    EXPECT_EQ(st.substr(2, 2), "00");  // no pads, not transmitting
    EXPECT_EQ(Field(st, 8), 0);        // no forward power on receive
    EXPECT_EQ(Field(st, 20), 2048);    // 25 degrees: NTC equals the divider
    EXPECT_EQ(Field(st, 24), 2048);
    EXPECT_EQ(st.substr(28, 2), "08");  // low nibble first: micro reset bit 7
    EXPECT_EQ(st.back(), ';');
    EXPECT_EQ(WaitLine("RX "), "RX ST; ok");
    EXPECT_EQ(WaitLine("TX "), "TX " + reply);

    EXPECT_EQ(Ask("AT11;"), "AT11;");
    EXPECT_EQ(Ask("ST;").substr(2, 1), "C");  // both pads: bits 2 and 3
}

TEST_F(AmpEmu, BadCrcIsRejected) {
    Start();
    OpenPort();
    // The first frame has the right value in the wrong case, the second a wrong value. Both are
    // answered with a rejection that itself has a valid CRC.
    for (const char* frame : {"4DST;", "00ST;"}) {
        SendRaw(frame);
        const std::string reply = ReadReply();
        EXPECT_EQ(CheckedText(reply), "ST?;") << frame << " -> " << reply;
        EXPECT_EQ(WaitLine("RX "), "RX ST; crc-error");
    }
}

TEST_F(AmpEmu, CommandReplies) {
    Start();
    OpenPort();
    struct Case {
        const char* command;
        const char* reply;
    };
    // The cases run in order against one emulator, and some depend on the one before: "GS;" first
    // returns zeros, and returns 0200000000 once that has been set.
    const Case cases[] = {
        {"VSM;", "VSMEMU1.00;"},
        {"FM;", "FMC00014070000;"},
        {"SA2;", "SA2;"},
        {"FA00007100000;", "FA00007100000;"},
        {"MT100800006;", "MT100800006;"},
        {"MT;", "MT100800006;"},  // the word set just before is kept
        {"FS10100;", "FS10100;"},
        {"CPFFFF;", "CPFFFF;"},
        {"AT01;", "AT01;"},
        {"MP1;", "MP1;"},
        {"AB1;", "AB1;"},
        {"AN1;", "AN1;"},
        {"TS4095409515003700;", "TS4095409515003700;"},
        {"FN2050;", "FN2050;"},
        {"PS0001100000000000;", "PS0001100000000000;"},
        {"SF300001a;", "SF300001a;"},
        {"MR0;", "MR0;"},
        {"GM00020100;", "GM00020100;"},
        {"GS;", "GS0000000000;"},
        {"GS0200000000;", "GS0200000000;"},
        {"GS;", "GS0200000000;"},
        {"ER0002;", "ER00020130454D552D3032;"},        // id 01, model '0', "EMU-02"
        {"ER0003;", "ER0003312E303030303030303030;"},  // "1.000000000"
        {"CM1.000000000;", "CM1.000000000;"},
        {"ZZ;", "ZZ?;"},
        {"MT1abcdef12;", "MT?;"},  // the tuner word is upper-case hex
        {"FN1101;", "FN?;"},       // fan above 100 percent
        {"SA0;", "SA?;"},          // antennas are numbered from 1
        {"ER0004;", "ER?;"},
    };
    for (const Case& c : cases) EXPECT_EQ(Ask(c.command), c.reply) << c.command;

    for (const char* page : {"ER0000;", "ER0001;"}) {
        const std::string r = Ask(page);
        // "ER" with its four digits is 6 characters, then 32 bytes as 64 hex digits, then the ';'.
        ASSERT_EQ(r.size(), 6U + 64U + 1U) << r;
        EXPECT_EQ(r[5], page[5]);
    }
    // MR0 acknowledged the start: the reset bit is gone; AB1 shows as bypass.
    const std::string st = Ask("ST;");
    EXPECT_EQ(st.substr(28, 2), "00");
    EXPECT_EQ(st[3], '8');
}

TEST_F(AmpEmu, ModelOneIsReportedInEepromPage2) {
    Start({"--model", "1"});
    OpenPort();
    const std::string page = Ask("ER0002;");
    ASSERT_GE(page.size(), 10U);
    // The data begins at index 6 with byte 0, so byte 1 is at 8. It is 0x31 here and 0x30 by
    // default.
    EXPECT_EQ(page.substr(8, 2), "31");  // byte 1 = '1'
}

TEST_F(AmpEmu, ResynchronisesAfterJunkAndSplitFrames) {
    Start();
    OpenPort();
    // The first reply must already be the one to VSM, so the junk in front is dropped without an
    // answer.
    SendRaw(std::string("\r\n\x01zz") + Frame("VSM;"));
    EXPECT_EQ(CheckedText(ReadReply()), "VSMEMU1.00;");
    const std::string frame = Frame("SA3;");
    SendRaw(frame.substr(0, 3));
    // Three bytes hold just the CRC and the 'S'. The silence shows that the emulator waits for the
    // rest, and the next step that it kept the beginning.
    EXPECT_EQ(ReadReply(200ms), "");
    SendRaw(frame.substr(3));
    EXPECT_EQ(CheckedText(ReadReply()), "SA3;");
}

TEST_F(AmpEmu, DropFaultLosesExactlyOneReply) {
    Start();
    OpenPort();
    // Control returns after the emulator has logged the line, so the fault is armed before the
    // command goes out.
    Control("fault drop 1");
    SendRaw(Frame("ST;"));
    EXPECT_EQ(ReadReply(300ms), "");
    // The command was processed and only its reply held back, which is how this differs from a
    // lost command.
    EXPECT_EQ(WaitLine("TX "), "TX (dropped)");
    EXPECT_EQ(Ask("ST;").substr(0, 2), "ST");
}

TEST_F(AmpEmu, TransmittingRaisesForwardPower) {
    Start();
    OpenPort();
    EXPECT_EQ(Field(Ask("ST;"), 8), 0);
    Control("tx 1");
    const std::string st = Ask("ST;");
    const int raw = Field(st, 8);
    EXPECT_NEAR(kKfwd * raw * raw, 19.95, 0.2);  // 13 dB over the 1 W default drive
    // The status digit is hexadecimal, and its bit 0 means transmitting.
    EXPECT_EQ(std::stoi(st.substr(3, 1), nullptr, 16) & 1, 1);
    EXPECT_EQ(Field(st, 32), raw);  // peak of a steady carrier
}

TEST_F(AmpEmu, ControlLinesAreLoggedAndStatusReported) {
    Start();
    Control("frobnicate 3", "CTL? ");
    EXPECT_EQ(WaitLine("USAGE "), "USAGE unknown control line; ampemu --help lists them");
    Control("fault garbage x", "CTL? ");
    EXPECT_EQ(WaitLine("USAGE ").rfind("USAGE fault MODE [N|on|off]: spoil the next N replies", 0), 0U);
    Control("fault garbage");
    Control("tx 1");
    const int fd = open(control_.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    // Written directly because Control would add the newline whose absence is being tested.
    ASSERT_EQ(write(fd, "status", 6), 6);  // no newline: the writer's close ends the line
    close(fd);
    EXPECT_EQ(WaitLine("CTL "), "CTL status");
    const std::string state = WaitLine("STATE ");
    // "fwd=19." matches the 19.95 W of the default drive, and err=80 is the reset bit, still set
    // because no MR0 was sent.
    for (const char* key : {"tx=1 ", "fwd=19.", "swr=", "t1=", "tune=00010000 ", "freq=14070000 ", "err=80"}) {
        EXPECT_NE(state.find(key), std::string::npos) << key << " in " << state;
    }
}

TEST(AmpEmuHelp, ListsTheControlLinesAndWhichFaultsTakeACount) {
    std::FILE* p = popen(AMPEMU_PATH " --help", "r");
    ASSERT_NE(p, nullptr);
    std::string text;
    char buf[512];
    for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;) {
        // Wrapped lines read as one: runs of blanks and newlines become one space.
        for (std::size_t i = 0; i < n; ++i) {
            const char c = buf[i] == '\n' ? ' ' : buf[i];
            // The last character is looked up in text and not in buf, so a run of blanks split
            // between two reads still becomes one space.
            if (c != ' ' || text.empty() || text.back() != ' ') text.push_back(c);
        }
    }
    EXPECT_EQ(pclose(p), 0);
    for (const char* want : {"usage: ampemu --link PATH",
                             " fault MODE [N|on|off] spoil the next N replies (every MODE takes "
                             "the count; 1 when it is left out)",
                             "late (the previous command's rejection before the reply)", " quit "}) {
        EXPECT_NE(text.find(want), std::string::npos) << want << " in\n" << text;
    }
}

TEST_F(AmpEmu, SurvivesThePortBeingReopened) {
    Start();
    OpenPort();
    EXPECT_EQ(Ask("SA1;"), "SA1;");
    close(port_);
    // Marks the port as closed, so that TearDown does not close the same number again if the test
    // stops here.
    port_ = -1;
    OpenPort();
    // Closing the only client hangs up the terminal on the emulator's side, and it has to keep
    // serving after that.
    EXPECT_EQ(Ask("SA2;"), "SA2;");
}

TEST_F(AmpEmu, QuitCleansUpAndLogFileGetsTheLines) {
    const std::string log = dir_ + "/emu.log";
    Start({"--log", log});
    OpenPort();
    EXPECT_EQ(Ask("ST;").substr(0, 2), "ST");
    const int fd = open(control_.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(write(fd, "quit\n", 5), 5);
    close(fd);
    // The log file is read only after the exit, when nothing more can be written to it. It has to
    // be done inside the test, because TearDown removes the directory it lies in.
    ExpectCleanExit();
    std::ifstream in(log);
    std::stringstream text;
    text << in.rdbuf();
    // The two lines must be neighbours: the reply is logged straight after its command.
    EXPECT_NE(text.str().find("RX ST; ok\nTX "), std::string::npos) << text.str();
    EXPECT_NE(text.str().find("CTL quit\n"), std::string::npos);
}

TEST_F(AmpEmu, SigtermCleansUp) {
    Start();
    ASSERT_EQ(kill(pid_, SIGTERM), 0);
    ExpectCleanExit();
}

}  // namespace
