#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <string>
#include <vector>

#include "core/works.h"
#include "support/temp_root.h"
#include "trx/extio.h"

namespace {
using Bytes = std::vector<uint8_t>;

Bytes Header(uint8_t type, char kind, int length) {
    Bytes h{type, uint8_t(kind)};
    // Lowest digit first: a length of 9 becomes 0x39, 0x30, 0x30, 0x30. It counts the payload
    // only, without these six header bytes.
    for (int i = 0; i < 4; i++) h.push_back(uint8_t(0x30 + ((length >> (4 * i)) & 0xF)));
    return h;
}

// A 9-byte status block with the frequency.
Bytes Status(uint32_t hz) {
    Bytes m = Header(1, '1', 9);
    m.push_back(0x40);
    for (int i = 7; i >= 0; i--) m.push_back(uint8_t(0x30 + ((hz >> (4 * i)) & 0xF)));
    return m;
}

// A status block of `length` bytes (9 or more) whose bytes after the
// frequency are all "0"; from 26 bytes on it carries the pitch word 0x258.
Bytes Block(uint32_t hz, int length) {
    Bytes m = Header(1, '1', length);
    const Bytes freq = Status(hz);
    m.insert(m.end(), freq.end() - 9, freq.end());
    m.resize(m.size() + size_t(length - 9), '0');
    if (length >= 26) {
        m[6 + 23] = '2';
        m[6 + 24] = '5';
        m[6 + 25] = '8';
    }
    return m;
}

Bytes Spectrum(uint8_t level) {
    Bytes m = Header(0, '0', 1024);
    m.resize(m.size() + 1024, level);
    return m;
}

Bytes Cat(std::initializer_list<Bytes> parts) {
    Bytes all;
    for (const Bytes& p : parts) all.insert(all.end(), p.begin(), p.end());
    return all;
}

// The reader with the commands going into a pipe the test reads.
class ExtIoStream : public ::testing::Test {
protected:
    void SetUp() override {
        // Non-blocking, so that Wire can find the pipe empty without hanging the test.
        ASSERT_EQ(pipe2(fds, O_NONBLOCK | O_CLOEXEC), 0);
        w->serFD = fds[1];
        w->setup->SpectrumOn = '1';
    }
    void TearDown() override {
        close(fds[0]);
        close(fds[1]);
    }
    void Feed(const Bytes& b) { ExtIoFeed(w.get(), reader.get(), b.data(), b.size()); }
    // Byte by byte too: a message split anywhere reads the same.
    void FeedSplit(const Bytes& b) {
        for (uint8_t c : b) ExtIoFeed(w.get(), reader.get(), &c, 1);
    }
    int32_t Frequency() {
        SerParams p;
        getParameters(&p, w.get());
        return p.P[kSerFrequency];
    }
    // Reading empties the pipe, so each call returns only what was written since the one before.
    // An empty pipe makes read fail, which gives an empty string.
    std::string Wire() {
        char buf[256];
        const ssize_t n = read(fds[0], buf, sizeof buf);
        return n > 0 ? std::string(buf, size_t(n)) : "";
    }

    TestWorks w;
    std::unique_ptr<ExtIoReader> reader = std::make_unique<ExtIoReader>();
    int fds[2]{-1, -1};
};

TEST_F(ExtIoStream, MessagesAmongBadBytesAreRead) {
    float levels[kExtIoPlotPoints];
    struct Case {
        const char* name;
        Bytes bytes;
        int32_t hz;
    } const cases[] = {
        {"plain", Status(7100000), 7100000},
        {"after bytes of 15 and more", Cat({{15, 0xFF, 200}, Status(14070000)}), 14070000},
        {"after a type 2 header", Cat({Header(2, '1', 9), Status(3600000)}), 3600000},
        // A kind that does not match is not read: its payload is taken as headers again.
        {"after a status header of kind 0", Cat({Header(1, '0', 9), Status(1850000)}), 1850000},
        {"after a spectrum", Cat({Spectrum(150), Status(28500000)}), 28500000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        *reader = ExtIoReader{};
        Feed(c.bytes);
        EXPECT_EQ(Frequency(), c.hz);
        EXPECT_FALSE(ExtIoInMessage(*reader));
        // Overwrites the frequency, so the second pass cannot succeed on the value left by the
        // first.
        Feed(Status(1000000));
        FeedSplit(c.bytes);
        EXPECT_EQ(Frequency(), c.hz) << "byte by byte";
    }
    ASSERT_TRUE(CopyPlotSpectrum(w.get(), levels));
    EXPECT_EQ(levels[0], 150 - 192);
}

// A block whose digits are not all 0x30 + value is dropped whole: the last
// good values stay, and the reading starts again at the byte that broke it.
TEST_F(ExtIoStream, DamagedBlocksChangeNothingAndTheNextBlockIsRead) {
    const Bytes good = Block(3600000, 31);
    const Bytes cut = Bytes(good.begin(), good.begin() + 6 + 5);  // header and b0..b4
    const Bytes short12 = Block(7100000, 12);
    const auto withByte = [](Bytes b, size_t at, uint8_t v) {
        b[6 + at] = v;
        return b;
    };
    const auto withHeaderByte = [](Bytes b, size_t at, uint8_t v) {
        b[at] = v;
        return b;
    };
    struct Case {
        const char* name;
        Bytes bytes;
        int32_t hz;  // the operating frequency afterwards
    } const cases[] = {
        // Cut after 5 of its 12 bytes, run into the next block's header: read
        // whole, it would say 7,082,432 Hz.
        {"cut short, next block follows", Cat({Bytes(short12.begin(), short12.begin() + 6 + 5), Block(14070000, 12)}),
         14070000},
        {"cut short, its header says 31", Cat({cut, Block(21100000, 31)}), 21100000},
        {"frequency digit below 0x30", withByte(Block(14070000, 12), 3, 0x2F), 3600000},
        {"frequency digit above 0x3F", withByte(Block(14070000, 9), 8, 0x40), 3600000},
        {"pitch digit of a whole block", withByte(Block(14070000, 31), 24, 0x1A), 3600000},
        {"offset digit of a whole block", withByte(Block(14070000, 31), 30, 0xFF), 3600000},
        {"length digit", Cat({withHeaderByte(Block(14070000, 12), 3, 0x2F), Block(28500000, 9)}), 28500000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (const bool split : {false, true}) {
            *reader = ExtIoReader{};
            Feed(good);
            ASSERT_EQ(Frequency(), 3600000);
            split ? FeedSplit(c.bytes) : Feed(c.bytes);
            EXPECT_EQ(Frequency(), c.hz) << (split ? "byte by byte" : "at once");
            SerParams p;
            getParameters(&p, w.get());
            EXPECT_EQ(p.P[45], 0x258) << "the pitch of the good block stays";
            Feed(Block(1850000, 9));
            EXPECT_EQ(Frequency(), 1850000) << "the stream goes on";
        }
    }
}

TEST_F(ExtIoStream, AnOverlongLengthIsCutTo1999AndTheStreamGoesOn) {
    // The length is cut, so the reader must take exactly 1999 bytes as payload. Taking more would
    // swallow the header of the status block that follows directly.
    Bytes longOne = Header(0, '0', 0xFFFF);
    longOne.resize(longOne.size() + 1999, 100);
    Feed(Cat({longOne, Status(21100000)}));
    EXPECT_EQ(Frequency(), 21100000);
    // A truncated message waits for the rest; the last good values stay.
    Bytes cut = Status(3500000);
    // Leaves the header and six of the nine payload bytes.
    cut.resize(cut.size() - 3);
    Feed(cut);
    EXPECT_TRUE(ExtIoInMessage(*reader));
    EXPECT_EQ(Frequency(), 21100000);
}

TEST_F(ExtIoStream, RequestsGoOutAfterAMessageInTheirOrder) {
    w->StatoAutoTune = 0x04 | 0x20;
    w->TxRequest = 0x01;
    w->ValTQ = 700;
    w->StatoTQ = 0x01;
    EXPECT_EQ(Wire(), "") << "nothing before a message";
    Feed(Status(7100000));
    EXPECT_EQ(Wire(), "RX;TU120;TX2;RX;TQ0700;");
    // Sending moves each flag on, 0x04 to 0x08 and 0x20 to 0x40, as StatoTQ goes from 0x01 to
    // 0x02. That is why the second message sends nothing.
    EXPECT_EQ(w->StatoAutoTune, 0x08 | 0x40);
    EXPECT_EQ(w->TxRequest, 0);
    EXPECT_EQ(w->RitardoTune, 30);
    EXPECT_EQ(w->StatoTQ, 0x02);
    Feed(Status(7100000));
    EXPECT_EQ(Wire(), "") << "each request goes out once";
}

// Bits 0x10 and 0x20 are the handshake. The carrier goes out when both are clear or both are set,
// and then only bit 0x01 is cleared: 0x33 becomes 0x32. With just one of them set, the request
// stays whole and nothing is written.
TEST_F(ExtIoStream, ATuneCarrierWaitsForTheAntennaHandshake) {
    struct Case {
        uint8_t request;
        const char* wire;
        uint8_t after;
    } const cases[] = {
        {0x03, "TU120;TX2;", 0x02},
        {0x03 | 0x30, "TU120;TX2;", 0x32},
        {0x03 | 0x10, "", 0x13},  // sent, not answered: held
        {0x03 | 0x20, "", 0x23},
    };
    for (const Case& c : cases) {
        w->TxRequest = c.request;
        Feed(Status(7100000));
        EXPECT_EQ(Wire(), c.wire) << int(c.request);
        EXPECT_EQ(w->TxRequest, c.after) << int(c.request);
    }
}

TEST_F(ExtIoStream, ARequestThatCannotBeWrittenStays) {
    close(fds[0]);  // nobody reads: writes fail
    // Gives TearDown a valid descriptor to close. Closing the old number twice could hit a
    // descriptor opened in the meantime.
    fds[0] = open("/dev/null", O_RDONLY | O_CLOEXEC);
    w->StatoTQ = 0x01;
    w->StatoAutoTune = 0x04;
    Feed(Status(7100000));
    // The flags may move on only after a successful write, so both requests are still pending for
    // a later message.
    EXPECT_EQ(w->StatoTQ, 0x01);
    EXPECT_EQ(w->StatoAutoTune, 0x04);
}
}  // namespace
