// The FT-817 emulator: what it answers, its faults, and a real CAT client
// (Hamlib's rigctl) reading and setting the frequency through the binary.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "ft817/radio.hpp"
#include "support/process.h"
#include "support/temp_root.h"

namespace {

// Built from integers because a C string literal would stop at the first zero byte, and CAT
// commands are full of them.
std::string Bytes(std::initializer_list<int> v) {
    std::string s;
    for (int b : v) s.push_back(char(b));
    return s;
}

// A command is five bytes with the opcode last; the four bytes before it are parameters, zero for
// a read.
const std::string kRead = Bytes({0, 0, 0, 0, 0x03});

// The reply is everything the radio sends for the whole command string, joined, so one case can
// cover several commands in a row.
struct RadioCase {
    const char* name;
    std::vector<std::string> control;  // lines given before the command
    std::string command;
    std::string reply;
};

TEST(Ft817Radio, AnswersAndFaults) {
    // The frequency travels as eight BCD digits in steps of 10 Hz, followed by the mode byte:
    // 14234560 Hz is 01 42 34 56, then 01.
    const std::string good = Bytes({0x01, 0x42, 0x34, 0x56, 0x01});
    // A fault without a count hits one reply and "badbcd 2" hits two, after which good replies
    // return; the trailing good reply in those cases proves it. Digits below 10 Hz are lost, so
    // 7000005 reads back as 00 70 00 00, and "mode 10" is decimal, giving 0x0A. Setting and
    // toggling answer with a single 0x00, while a second lock answers 0xF0.
    const RadioCase cases[] = {
        {"read frequency and mode", {}, kRead, good},
        {"non-BCD byte once", {"badbcd"}, kRead + kRead, Bytes({0x01, 0x42, 0x4A, 0x56, 0x01}) + good},
        {"non-BCD byte twice",
         {"badbcd 2"},
         kRead + kRead + kRead,
         Bytes({0x01, 0x42, 0x4A, 0x56, 0x01, 0x01, 0x42, 0x4A, 0x56, 0x01}) + good},
        {"short reply once", {"short"}, kRead + kRead, good.substr(0, 4) + good},
        {"echo", {"echo 1"}, kRead, kRead + good},
        {"silent", {"silent 1"}, kRead, ""},
        {"mode byte", {"mode 10", "freq 7000005"}, kRead, Bytes({0x00, 0x70, 0x00, 0x00, 0x0A})},
        {"set frequency is acknowledged",
         {},
         Bytes({0x00, 0x71, 0x00, 0x00, 0x01}) + kRead,
         Bytes({0x00, 0x00, 0x71, 0x00, 0x00, 0x01})},
        {"VFO toggle is acknowledged", {}, Bytes({0, 0, 0, 0, 0x81}), Bytes({0x00})},
        {"EEPROM read gives two bytes", {}, Bytes({0x00, 0x55, 0, 0, 0xBB}), Bytes({0, 0})},
        {"TX status while receiving", {}, Bytes({0, 0, 0, 0, 0xF7}), Bytes({0x80})},
        {"lock twice", {}, Bytes({0, 0, 0, 0, 0x00, 0, 0, 0, 0, 0x00}), Bytes({0x00, 0xF0})},
        {"unknown opcode", {}, Bytes({0, 0, 0, 0, 0x77}), ""},
    };
    for (const RadioCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> log;
        // The callback holds a reference to the log, which is declared first and therefore
        // outlives the radio.
        ft817emu::Radio radio([&](std::string_view l) { log.emplace_back(l); });
        std::string out;
        // Control lines write into the same string as the replies, so a stray byte sent by one of
        // them would fail the comparison below.
        ASSERT_TRUE(radio.OnControlLine("freq 14234560", out));
        for (const std::string& line : c.control) ASSERT_TRUE(radio.OnControlLine(line, out));
        // Byte by byte: a command split over several reads is still one command.
        for (char b : c.command) out += radio.OnBytes(std::string_view(&b, 1));
        EXPECT_EQ(out, c.reply);
    }
}

TEST(Ft817Radio, LogsCommandsRepliesAndRefusedControlLines) {
    std::vector<std::string> log;
    ft817emu::Radio radio([&](std::string_view l) { log.emplace_back(l); });
    std::string out;
    radio.OnControlLine("freq 7000000", out);
    radio.OnControlLine("freq seven", out);
    radio.OnControlLine("garbage 3", out);
    out += radio.OnBytes(kRead);
    // The garbage line puts its three bytes out at once, and the read that follows adds a normal
    // five-byte reply.
    EXPECT_EQ(out.size(), 3u + 5u);
    // The refused frequency accounts for two entries, the complaint and the usage text. The last
    // entry still reads 7000000 Hz, which shows that the refused line changed nothing.
    ASSERT_EQ(log.size(), 7u);
    EXPECT_EQ(log[1], "CTL? freq seven");
    EXPECT_EQ(log[2], "USAGE freq HZ");
    EXPECT_EQ(log[4].rfind("TX ", 0), 0u);
    EXPECT_EQ(log[5], "RX 0000000003");
    EXPECT_EQ(log[6], "TX 0070000001");
}

// A slow radio: each reply leaves its delay after its command, in order.
TEST(Ft817Binary, DelayHoldsEachReply) {
    TempRoot root;
    Ft817Emu emu(root.path());
    emu.Control("delay 400");
    const int fd = open(emu.linkPath().c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    termios tio{};
    ASSERT_EQ(tcgetattr(fd, &tio), 0);
    // In its default mode a terminal holds input back until a newline and may echo or translate
    // bytes, which would spoil a binary reply.
    cfmakeraw(&tio);
    ASSERT_EQ(tcsetattr(fd, TCSANOW, &tio), 0);
    // Taken before the write, so the time measured can come out longer than the real delay but not
    // shorter.
    const auto sent = std::chrono::steady_clock::now();
    ASSERT_EQ(write(fd, kRead.data(), kRead.size()), ssize_t(kRead.size()));
    std::string got;
    pollfd p{fd, POLLIN, 0};
    // Silence is checked for 300 ms of the 400, which leaves a margin for a slow machine.
    EXPECT_EQ(poll(&p, 1, 300), 0) << "nothing before the delay";
    // The reply may arrive in pieces; a silence of 2 s ends the wait, and the comparison below
    // then fails.
    while (got.size() < 5 && poll(&p, 1, 2000) == 1) {
        char buf[16];
        const ssize_t n = read(fd, buf, sizeof buf);
        if (n <= 0) break;
        got.append(buf, size_t(n));
    }
    EXPECT_GE(std::chrono::steady_clock::now() - sent, std::chrono::milliseconds(400));
    // No frequency was set here, so this is the one the emulator starts with: 01 40 70 00 is
    // 14070000 Hz.
    EXPECT_EQ(got, Bytes({0x01, 0x40, 0x70, 0x00, 0x01}));
    close(fd);
}

// Runs rigctl against the emulator; its standard output and error together.
std::string Rigctl(const std::string& port, const std::string& args) {
    // The time limit keeps a client that hangs from blocking the test run, and the error stream is
    // merged because the callers search it for "Timed out".
    const std::string cmd = "timeout 20 rigctl -m 1020 -r '" + port + "' -s 38400 -vvvvv " + args + " 2>&1";
    std::string out;
    FILE* p = popen(cmd.c_str(), "r");
    if (!p) return out;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    // The exit status is dropped, so callers judge a run by its text alone; a failed start gives
    // an empty string.
    pclose(p);
    return out;
}

TEST(Ft817Binary, RigctlReadsAndSetsTheFrequency) {
    if (access("/usr/bin/rigctl", X_OK) != 0) GTEST_SKIP() << "rigctl is not installed";
    TempRoot root;
    Ft817Emu emu(root.path());
    emu.Control("freq 7123450");
    const std::string read = Rigctl(emu.linkPath(), "f");
    // The newlines on both sides demand a line holding just the number, so a mention inside the
    // verbose trace does not count.
    EXPECT_NE(read.find("\n7123450\n"), std::string::npos) << read;
    // Every command it sends on opening gets the answer it waits for.
    EXPECT_EQ(read.find("Timed out"), std::string::npos) << read;

    // One run sets the frequency and then reads it back over the same connection.
    const std::string set = Rigctl(emu.linkPath(), "F 14250000 f");
    EXPECT_NE(set.find("\n14250000\n"), std::string::npos) << set;
    EXPECT_EQ(set.find("Timed out"), std::string::npos) << set;
    // The log's length is noted before the command, so that the wait looks for a STATE line
    // written after it. The space after the number keeps a longer one from matching.
    const size_t mark = emu.Log().size();
    emu.Control("status");
    EXPECT_NE(WaitForText(emu.logPath(), "STATE freq 14250000 ", 2000, mark), std::string::npos);
}

}  // namespace
