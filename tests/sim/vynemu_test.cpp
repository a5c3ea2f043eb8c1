// Runs the vynemu binary and reads its EXT IO stream with a decoder of this
// test's own, written from the message layout, plus its CAT ports.
#include "support/vynemu.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "support/process.h"
#include "support/temp_root.h"

namespace {

using Clock = std::chrono::steady_clock;

// One decoded message, filled in by Next. The type of -1 matches no message, so a Msg that was not
// filled cannot pass for one.
struct Msg {
    int type = -1;
    char kind = 0;
    int length = 0;
    std::string payload;  // empty when the length is implausible (2000 or more)
};

int OpenRaw(const std::string& path) {
    // Non-blocking, so a read cannot hang the test. O_NOCTTY keeps the port from becoming the
    // process's controlling terminal. The caller closes the descriptor.
    const int fd = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return fd;
    termios tio{};
    tcgetattr(fd, &tio);
    // Without raw mode the terminal layer could echo input, hold it back until a line end and
    // translate control bytes, which would spoil a binary stream.
    cfmakeraw(&tio);
    tcsetattr(fd, TCSANOW, &tio);
    tcflush(fd, TCIFLUSH);
    return fd;
}

// Frequency of a status block: b1..b8, hex digits sent as 0x30 + value.
uint32_t Frequency(const std::string& b) {
    uint32_t f = 0;
    // The highest digit comes first. 7074000 is 0x006BF0D0, sent as "006;?0=0": ';' is 0x3B and
    // gives 11, '?' is 0x3F and gives 15, '=' is 0x3D and gives 13. The block must hold at least
    // nine bytes, so callers check IsStatus first.
    for (int i = 1; i <= 8; ++i) f = f * 16 + (static_cast<uint8_t>(b[i]) & 0x0F);
    return f;
}
// Both top bits of b9 have to be set; one alone does not count as transmitting.
bool Transmitting(const std::string& b) { return (static_cast<uint8_t>(b[9]) & 0xC0) == 0xC0; }
// Tells which VFO the block describes. Which VFO is active is a different bit, 0x20 of the same
// byte.
bool CarriesVfoB(const std::string& b) { return (static_cast<uint8_t>(b[0]) & 0x10) != 0; }

class VynEmuTest : public ::testing::Test {
protected:
    void SetUp() override {
        emu_ = std::make_unique<VynEmu>(root_.path(), "/dev/QUEXSER",
                                        std::vector<std::string>{"/dev/QUEXCAT0", "/dev/QUEXCAT1"},
                                        std::vector<std::string>{"--status-ms", "20", "--spectrum-ms", "40"});
        ASSERT_TRUE(emu_->running());
        fd_ = OpenRaw(emu_->extioPath());
        ASSERT_GE(fd_, 0);
    }
    void TearDown() override {
        // The descriptor is still -1 if SetUp stopped before opening the port.
        if (fd_ >= 0) close(fd_);
        emu_.reset();
    }

    // Reads what the port has, waiting at most `ms` for the first byte.
    bool Fill(int fd, std::string& buf, int ms) {
        pollfd p{fd, POLLIN, 0};
        // A timeout and a poll error both count as no data.
        if (poll(&p, 1, ms) <= 0) return false;
        char tmp[2048];
        const ssize_t n = read(fd, tmp, sizeof tmp);
        // A read can end in the middle of a message, so bytes are appended and it is left to the
        // caller to find the boundaries.
        if (n > 0) buf.append(tmp, static_cast<size_t>(n));
        return n > 0;
    }

    // The next message on the EXT IO port; bytes of 15 and above where a type
    // byte belongs are skipped. False after 2 s.
    bool Next(Msg& m) {
        const auto end = Clock::now() + std::chrono::seconds(2);
        for (;;) {
            while (!in_.empty() && static_cast<uint8_t>(in_[0]) >= 15) in_.erase(0, 1);
            // The header is six bytes: type, kind and four length digits.
            if (in_.size() >= 6) {
                // The fields are written before the payload is known to be complete, so after a
                // false return the message may hold a header alone.
                m.type = in_[0];
                m.kind = in_[1];
                m.length = 0;
                // Here the lowest digit comes first, unlike in the frequency: "?100" is 15 + 1 *
                // 16 = 31.
                for (int i = 0; i < 4; ++i) m.length |= ((static_cast<uint8_t>(in_[2 + i]) - 0x30) & 0xF) << (4 * i);
                // Drops the header alone. Waiting for a payload of that size would swallow the
                // good messages that follow.
                if (m.length >= 2000) {
                    m.payload.clear();
                    in_.erase(0, 6);
                    return true;
                }
                if (in_.size() >= 6 + static_cast<size_t>(m.length)) {
                    m.payload = in_.substr(6, static_cast<size_t>(m.length));
                    in_.erase(0, 6 + static_cast<size_t>(m.length));
                    return true;
                }
            }
            // Checked after the buffer, so a complete message already received is returned even
            // past the deadline.
            if (Clock::now() > end) return false;
            Fill(fd_, in_, 50);
        }
    }

    // Waits for a message that satisfies `ok`; false after `tries` messages.
    bool Await(const std::function<bool(const Msg&)>& ok, Msg* out = nullptr, int tries = 200) {
        Msg m;
        // Messages that do not match are consumed, so a later Await cannot find them again. The
        // limit counts messages, and each may take up to the 2 s of Next.
        for (int i = 0; i < tries && Next(m); ++i) {
            if (ok(m)) {
                if (out != nullptr) *out = m;
                return true;
            }
        }
        return false;
    }
    static bool IsStatus(const Msg& m) { return m.type == 1 && m.kind == '1' && m.length == 31; }

    void Send(int fd, const std::string& s) {
        ASSERT_EQ(write(fd, s.data(), s.size()), static_cast<ssize_t>(s.size()));
    }

    // One ';'-terminated answer on a CAT port, "" when none comes in `ms`.
    std::string CatAnswer(int fd, int ms = 1000) {
        // The time limit applies to each wait, not to the whole answer. A partial answer is
        // discarded on timeout, and two answers arriving in one read are returned together.
        std::string got;
        while (got.empty() || got.back() != ';') {
            if (!Fill(fd, got, ms)) return {};
        }
        return got;
    }

    // Declared before emu_, so it is destroyed after it and the root outlives the emulator running
    // in it.
    TempRoot root_;
    std::unique_ptr<VynEmu> emu_;
    int fd_ = -1;
    std::string in_;
};

TEST_F(VynEmuTest, StreamsStatusBlocksOfBothVfosAndSpectrumLines) {
    Msg m;
    ASSERT_TRUE(Await([](const Msg& x) { return x.type == 0; }, &m));
    EXPECT_EQ(m.kind, '0');
    EXPECT_EQ(m.length, 1024);

    emu_->Control("freq 7074000");
    emu_->Control("freqb 21074000");
    EXPECT_TRUE(
        Await([](const Msg& x) { return IsStatus(x) && !CarriesVfoB(x.payload) && Frequency(x.payload) == 7074000; }));
    emu_->Control("vfo b");
    // Blocks of VFO B went out before as well; wait for one that says B is active.
    ASSERT_TRUE(Await([](const Msg& x) { return IsStatus(x) && (static_cast<uint8_t>(x.payload[0]) & 0x20); }, &m));
    EXPECT_TRUE(Await([](const Msg& x) { return IsStatus(x) && CarriesVfoB(x.payload); }, &m));
    EXPECT_EQ(Frequency(m.payload), 21074000U);
    EXPECT_NE(WaitForText(emu_->logPath(), "TX status f=21074000 tx=0\n", 2000), std::string::npos);
}

TEST_F(VynEmuTest, TestToneSitsAtItsBinAboveTheFloor) {
    emu_->Control("tone 1500 -20");  // 8 bins right of the centre bin 512
    Msg m;
    // Lines sent before the tone took effect are skipped by the condition. The casts matter
    // because 172 would be negative in a signed char.
    ASSERT_TRUE(Await([](const Msg& x) { return x.type == 0 && static_cast<uint8_t>(x.payload[520]) == 172; }, &m));
    for (int i = 0; i < 1024; ++i)
        if (i != 520) {
            ASSERT_LT(static_cast<uint8_t>(m.payload[i]), 172) << "bin " << i;
        }
}

TEST_F(VynEmuTest, TuneCarrierSetsTransmitAndReceiveClearsIt) {
    Send(fd_, "TU120;TX2;");
    EXPECT_TRUE(Await([](const Msg& x) { return IsStatus(x) && Transmitting(x.payload); }));
    EXPECT_NE(WaitForText(emu_->logPath(), "RX TU120;TX2;\n", 2000), std::string::npos);
    // This test sets no frequency, so 7100000 is the one the emulator starts with.
    EXPECT_NE(WaitForText(emu_->logPath(), "TX status f=7100000 tx=1\n", 2000), std::string::npos);
    Send(fd_, "RX;TQ0700;");
    EXPECT_TRUE(Await([](const Msg& x) { return IsStatus(x) && !Transmitting(x.payload); }));
    emu_->Control("status");
    EXPECT_NE(WaitForText(emu_->logPath(), "tq=700", 2000), std::string::npos);
    const std::string log = emu_->Log();
    // The first RX on each line is the log's own mark for received data, the second is the
    // command. The two commands went out in one write but are logged separately and in order.
    EXPECT_NE(log.find("RX RX;\nRX TQ0700;\n"), std::string::npos) << log;
}

TEST_F(VynEmuTest, FaultsBadLengthGarbageAndSilence) {
    emu_->Control("badlen");
    EXPECT_TRUE(Await([](const Msg& x) { return x.type == 1 && x.length == 2000; }));
    // Drops what is buffered, possibly in mid-message. Next then finds its way back by skipping
    // bytes that cannot be a type.
    in_.clear();
    emu_->Control("garbage 300");
    emu_->Control("freq 3600000");
    EXPECT_TRUE(Await([](const Msg& x) { return IsStatus(x) && Frequency(x.payload) == 3600000; }));

    // A block cut after 5 bytes: its header still says 31, and the next
    // message's type byte follows at once.
    emu_->Control("cut 5");
    ASSERT_NE(WaitForText(emu_->logPath(), "TX cut status block, 5 bytes\n", 2000), std::string::npos);
    // Type 1, kind '1' and the length 31 with its lowest digit first.
    const std::string header = std::string{char(1), '1', '?', '1', '0', '0'};
    bool seen = false;
    // Next cannot be used here: it would take the following message as the 26 missing payload
    // bytes. The raw buffer is searched again after each read instead, as the cut block may arrive
    // in pieces.
    for (const auto end = Clock::now() + std::chrono::seconds(2); !seen && Clock::now() < end;) {
        Fill(fd_, in_, 100);
        for (size_t at = in_.find(header); at != std::string::npos && !seen; at = in_.find(header, at + 1)) {
            const size_t next = at + header.size() + 5;
            // In a whole block this position holds b5, a frequency digit of 0x30 or more, so a
            // byte of 0 or 1 there proves the cut. If the two bytes have not arrived yet, the next
            // pass looks again.
            seen = next + 1 < in_.size() && uint8_t(in_[next]) <= 1 && (in_[next + 1] == '0' || in_[next + 1] == '1');
        }
    }
    EXPECT_TRUE(seen);
    in_.clear();

    emu_->Control("silent 1");
    std::string junk;
    while (Fill(fd_, junk, 200)) junk.clear();  // what was queued before
    // 300 ms spans fifteen status intervals of 20 ms, so a stream still running would show up.
    EXPECT_FALSE(Fill(fd_, junk, 300));
    emu_->Control("silent 0");
    in_.clear();
    EXPECT_TRUE(Await(IsStatus));
}

TEST_F(VynEmuTest, CatPortsAnswerTheProbeAndEmitMessages) {
    const int cat0 = OpenRaw(root_.path() + "/dev/QUEXCAT0");
    const int cat1 = OpenRaw(root_.path() + "/dev/QUEXCAT1");
    ASSERT_GE(cat0, 0);
    ASSERT_GE(cat1, 0);
    Send(cat1, "DT;");
    EXPECT_EQ(CatAnswer(cat1), "DT001;");
    EXPECT_NE(WaitForText(emu_->logPath(), "CAT RX DT;\n", 2000), std::string::npos);

    emu_->Control("catanswer DT007;");
    Send(cat0, "DT;");
    EXPECT_EQ(CatAnswer(cat0), "DT007;");
    emu_->Control("catmute 1");
    Send(cat0, "DT;");
    EXPECT_EQ(CatAnswer(cat0, 300), "");

    emu_->Control("cat FA00007100000;MD1;");
    for (const int fd : {cat0, cat1}) {
        std::string got;
        // Counts to 18 bytes, 14 for the FA message and 4 for MD1;. CatAnswer could return after
        // the first semicolon if the messages came in separate reads.
        while (got.size() < 18 && Fill(fd, got, 1000)) {
        }
        EXPECT_EQ(got, "FA00007100000;MD1;");
    }

    emu_->Control("catgone");
    EXPECT_TRUE(WaitUntil([&] { return access((root_.path() + "/dev/QUEXCAT0").c_str(), F_OK) != 0; }, 2000));
    // cat0 is still open although its path is gone. Poll reports POLLHUP even though it was not
    // asked for.
    pollfd p{cat0, POLLIN, 0};
    ASSERT_EQ(poll(&p, 1, 1000), 1);
    EXPECT_NE(p.revents & POLLHUP, 0) << "the port hangs up";
    close(cat0);
    close(cat1);
}

}  // namespace
