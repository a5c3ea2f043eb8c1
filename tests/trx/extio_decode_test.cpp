/*
 * Checks how raw transceiver blocks turn into numbered parameter words, and spectrum lines into
 * plot levels, with no port or thread involved. Block encodes a status block field by field,
 * storeParameters decodes it into the works, and getParameters hands back a copy to compare. The
 * works keep their values between calls, and several tests rely on it: an earlier block supplies
 * what a shorter block, or one that switches a level off, must leave in place, so the order of the
 * stores matters. The header, level and start-bin rules are called directly from tables of inputs
 * and results.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "core/works.h"
#include "support/temp_root.h"
#include "trx/extio.h"

namespace {
using Bytes = std::vector<uint8_t>;

// Hexadecimal digits as the transceiver sends them (0x30 + value), most significant first.
void PutDigits(Bytes* b, uint32_t v, int n) {
    // Example: 14070000 is 0x00D6B0F0, so eight digits give the bytes 30 30 3D 36 3B 30 3F 30.
    // Bits above the n digits are cut off.
    for (int i = n - 1; i >= 0; i--) b->push_back(uint8_t(0x30 + ((v >> (4 * i)) & 0xF)));
}

// A full 31-byte block: the fields a test sets, neutral markers elsewhere.
struct Block {
    int vfoB = 0, ofB = 0, memory = 0;
    uint32_t freq = 14070000;
    int tx = 0, mode = 1;
    int volumeSel = 0, audioOn = 1;
    int antenna = 0, squelch = 4;
    int nr = 2, nb = 3;
    int volume = 20;
    // p45 has three digits, so at most 0xFFF; p47 has five, read back as a signed 20-bit number.
    uint32_t p45 = 0, p47 = 0;

    // The order of the pushes is the layout: b0 flags, b1 to b8 frequency, b9 transmit and mode,
    // b10 audio, b11 antenna and squelch, up to b22 volume, b23 to b25 p45 and b26 to b30 p47. An
    // insertion would shift every later field.
    Bytes Encode(int length = 31) const {
        Bytes b;
        b.push_back(uint8_t(0x40 | vfoB << 5 | ofB << 4 | memory));
        PutDigits(&b, freq, 8);
        b.push_back(uint8_t(0x80 | tx << 6 | mode));
        b.push_back(uint8_t(0x40 | volumeSel << 4 | audioOn));
        b.push_back(uint8_t(0x40 | antenna << 5 | squelch));
        b.push_back(0x80 | (3 << 3) | 1);  // b12: P[27] 3, P[26] 1
        b.push_back(0x40 | 2);             // b13: P[25] 2
        b.push_back(uint8_t(0x30 | nr));
        b.push_back(uint8_t(0x30 | nb));
        for (int i = 0; i < 2; i++) b.push_back(0x60 | 4);
        b.push_back(0x30 | 5);
        b.push_back(0x60 | 1 << 2 | 2);
        b.push_back(0x40 | 1 << 4 | 1);
        // P[46] travels with 211 added: 218 on the wire is read back as 7.
        b.push_back(211 + 7);
        b.push_back(uint8_t(volume));
        PutDigits(&b, p45, 3);
        PutDigits(&b, p47, 5);
        // Cuts the block from the end, as a short message does: 9 bytes keep b0 and the frequency,
        // 10 also keep b9.
        b.resize(size_t(length));
        return b;
    }
};

class ExtIoDecode : public ::testing::Test {
protected:
    // Returns a snapshot, so the result of one block can be compared with that of a later one.
    SerParams Store(const Bytes& b) {
        storeParameters(w.get(), int(b.size()), b.data());
        SerParams p;
        getParameters(&p, w.get());
        return p;
    }
    TestWorks w;
};

// The strings start at the kind, followed by four length digits. In "0?300" the "?" is 0x3F, digit
// 15, and the "3" counts sixteens: 15 + 48 = 63.
TEST(ExtIoHeader, LengthDigitsComeLeastSignificantFirst) {
    struct Case {
        const char* bytes;
        char kind;
        int length;
    } const cases[] = {
        {"10100", '1', 16},   {"0?300", '0', 63},
        {"00040", '0', 1024}, {"1?>?0", '1', 1999},  // 0x0F?F = 4095 and more are cut
        {"1/000", '1', 0},                           // a digit below "0" is no length
    };
    for (const Case& c : cases) {
        char kind = 0;
        // No row expects -5, so an output left unwritten shows up.
        int length = -5;
        decodeCmdParameters(reinterpret_cast<const uint8_t*>(c.bytes), &kind, &length);
        EXPECT_EQ(kind, c.kind) << c.bytes;
        EXPECT_EQ(length, c.length) << c.bytes;
    }
}

// The sign tells on from off, and the magnitude is the last level set. A 0 turns 5 into -5 and
// leaves -5 alone; with no earlier level, prev 0, the default is returned as it is, -1 or 50.
TEST(ExtIoLevel, KeepsTheLastLevelWhileOff) {
    struct Case {
        int32_t prev;
        int v;
        int32_t def, want;
    } const cases[] = {
        {5, 0, -1, -5}, {-5, 3, -1, 3}, {0, 0, -1, -1}, {-5, 0, -1, -5}, {0, 0, 50, 50}, {30, 0, 50, -30},
    };
    for (const Case& c : cases) EXPECT_EQ(StoreLevel(c.prev, c.v, c.def), c.want) << c.prev << " " << c.v;
}

TEST_F(ExtIoDecode, AFullBlockFillsEveryGroup) {
    Block blk;
    blk.p45 = 600;
    blk.p47 = 0xFFFFF;
    const SerParams p = Store(blk.Encode());
    EXPECT_EQ(p.P[3], 14070000);
    EXPECT_EQ(p.P[5], 14070000);
    EXPECT_EQ(p.P[9], 14070000);
    EXPECT_EQ(p.P[13], 1);
    EXPECT_EQ(p.P[22], 1);
    EXPECT_EQ(p.P[23], 4);
    EXPECT_EQ(p.P[25], 2);
    EXPECT_EQ(p.P[26], 1);
    EXPECT_EQ(p.P[27], 3);
    EXPECT_EQ(p.P[28], 4);
    EXPECT_EQ(p.P[29], 2);
    EXPECT_EQ(p.P[30], 3);
    EXPECT_EQ(p.P[33], 5);
    EXPECT_EQ(p.P[35], 6);
    EXPECT_EQ(p.P[36], 2);
    EXPECT_EQ(p.P[37], 3);
    EXPECT_EQ(p.P[38], 1);
    EXPECT_EQ(p.P[39], -1);
    EXPECT_EQ(p.P[41], 1);
    EXPECT_EQ(p.P[42], 20);
    EXPECT_EQ(p.P[45], 600);
    EXPECT_EQ(p.P[46], 7);
    EXPECT_EQ(p.P[47], -1) << "FFFFF is a signed 20-bit -1";
}

TEST_F(ExtIoDecode, ANineByteBlockChangesOnlyTheFrequencyWords) {
    Block blk;
    blk.tx = 1;
    const SerParams before = Store(blk.Encode());
    blk.freq = 7100000;
    blk.tx = 0;
    // Squelch and transmit are changed here but lie behind the cut at 9 bytes, so a decoder that
    // went by anything but the length would be caught by the loop.
    blk.squelch = 9;
    const SerParams after = Store(blk.Encode(9));
    for (int i = 0; i < kSerParamWords; i++) {
        const bool frequencyWord = i <= 9 || i == 50 || i == 51;
        if (!frequencyWord) {
            EXPECT_EQ(after.P[i], before.P[i]) << "P[" << i << "]";
        }
    }
    EXPECT_EQ(after.P[3], 7100000);
    EXPECT_EQ(after.P[8], 14070000) << "the previous frequency";
    EXPECT_EQ(after.P[kSerTransmit], 1) << "no b9 in a 9-byte block";
    // Shorter than the frequency: a broken block, the last values stay.
    blk.freq = 3500000;
    // Eight bytes lack the last frequency digit, and the whole block is ignored rather than
    // decoded in part.
    EXPECT_EQ(Store(blk.Encode(8)).P[3], 7100000);
}

// The steps build on one another and follow the same rule as the StoreLevel rows with default -1:
// never set, set to 5, off with 5 remembered, then on at 3.
TEST_F(ExtIoDecode, SquelchOffKeepsItsLevel) {
    Block blk;
    blk.squelch = 0;
    EXPECT_EQ(Store(blk.Encode()).P[23], -1) << "never set";
    blk.squelch = 5;
    EXPECT_EQ(Store(blk.Encode()).P[23], 5);
    blk.squelch = 0;
    EXPECT_EQ(Store(blk.Encode()).P[23], -5);
    blk.squelch = 3;
    EXPECT_EQ(Store(blk.Encode()).P[23], 3);
}

TEST(ExtIoVfo, TheFrequencyGoesToItsVfoAndTheActiveOneOperates) {
    // After the first VFO reported 14 MHz, a block with 7 MHz and these bits:
    struct Case {
        // p3 is the operating frequency, p5 the first VFO's, p6 the second's and p7 the memory's.
        // In the fourth row the second VFO is active but has not reported yet, so p3 is 0 while p5
        // takes the 7 MHz.
        int vfoB, ofB, memory;
        int32_t p3, p5, p6, p7;
    } const cases[] = {
        {0, 0, 0, 7000000, 7000000, 0, 0},
        {0, 1, 0, 14000000, 14000000, 7000000, 0},  // the second VFO's; the first still operates
        {1, 1, 0, 7000000, 14000000, 7000000, 0},   // the second VFO is active
        {1, 0, 0, 0, 7000000, 0, 0},                // the first VFO's while the second operates
        {0, 0, 1, 7000000, 14000000, 0, 7000000},   // a memory frequency operates
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.vfoB << c.ofB << c.memory);
        // New works for each row, as frequencies left by one row would show in the next.
        TestWorks w;
        Block blk;
        blk.freq = 14000000;
        Bytes b = blk.Encode();
        storeParameters(w.get(), 31, b.data());
        blk = Block{.vfoB = c.vfoB, .ofB = c.ofB, .memory = c.memory, .freq = 7000000};
        b = blk.Encode();
        storeParameters(w.get(), 31, b.data());
        SerParams p;
        getParameters(&p, w.get());
        EXPECT_EQ(p.P[3], c.p3);
        EXPECT_EQ(p.P[5], c.p5);
        EXPECT_EQ(p.P[6], c.p6);
        EXPECT_EQ(p.P[7], c.p7);
    }
}

TEST_F(ExtIoDecode, RemoteAudioOffIsReported) {
    Block blk;
    EXPECT_FALSE(storeParameters(w.get(), 31, blk.Encode().data()));
    blk.audioOn = 0;
    EXPECT_TRUE(storeParameters(w.get(), 31, blk.Encode().data()));
    EXPECT_FALSE(storeParameters(w.get(), 10, blk.Encode(10).data())) << "b10 not in the block";
}

TEST(ExtIoSpectrum, TheShiftFollowsSidebandOffsetAndRit) {
    struct Case {
        int32_t mode, p45, p47;
        int start;
    } const cases[] = {
        {6, 600, 0, 88},       // 88.2 bins
        {4, 600, 0, 81},       // the other sideband: 81.8
        {1, 600, 0, 85},       // no sideband shift
        {1, 0, -20000, 1002},  // negative: from the end, 1002.3
        {1, 0, -524288, 0},    // far below the bins: unrotated
        {1, 0, 200000, 0},     // past them: unrotated
    };
    for (const Case& c : cases) {
        SerParams p{};
        p.P[13] = c.mode;
        p.P[45] = c.p45;
        p.P[47] = c.p47;
        EXPECT_EQ(SpectrumStartBin(p), c.start) << c.mode << " " << c.p45 << " " << c.p47;
    }
}

TEST_F(ExtIoDecode, ThePlotTakesBins85To938) {
    float levels[kExtIoPlotPoints];
    EXPECT_FALSE(CopyPlotSpectrum(w.get(), levels)) << "nothing before a first spectrum";
    Bytes line(1024);
    // Neighbouring bins differ, so a plot shifted by one bin fails at both ends.
    for (int i = 0; i < 1024; i++) line[size_t(i)] = uint8_t(i % 200);
    storeFFT(w.get(), 1024, line.data());
    ASSERT_TRUE(CopyPlotSpectrum(w.get(), levels));
    // A level is the byte less 192, so the first point is -107 and the last, from byte 138, is
    // -54.
    EXPECT_EQ(levels[0], 85 - 192);
    EXPECT_EQ(levels[kExtIoPlotPoints - 1], 938 % 200 - 192);
    // A short line replaces only what it carries.
    Bytes shorter(100, 192);
    storeFFT(w.get(), 100, shorter.data());
    ASSERT_TRUE(CopyPlotSpectrum(w.get(), levels));
    // The short line covers bins 0 to 99. Point 14 is bin 99, now 192 - 192 = 0; point 15 is bin
    // 100, still from the first line.
    EXPECT_EQ(levels[14], 0);
    EXPECT_EQ(levels[15], 100 - 192);
}
}  // namespace
