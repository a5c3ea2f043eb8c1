// The serial CAT link: the reply decoder, the reply collector and the thread
// against the FT-817 emulator on a pseudo-terminal.

#include "trx/cat_serial.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/paths.h"
#include "support/process.h"
#include "support/temp_root.h"

namespace {

// None of the replies decodes to this value, so finding it again proves that the frequency was
// left alone.
constexpr int32_t kSentinel = 123456;

struct DecodeCase {
    const char* name;
    uint8_t reply[5];
    int32_t freq;  // kSentinel: the reply is rejected and the frequency stays
};

TEST(CatSerialDecode, FrequencyOnlyFromPackedBcdModeAlways) {
    const DecodeCase cases[] = {
        {"20 m", {0x01, 0x42, 0x34, 0x56, 0x01}, 14234560},
        {"40 m", {0x00, 0x70, 0x00, 0x00, 0x03}, 7000000},
        {"largest", {0x99, 0x99, 0x99, 0x99, 0x0C}, 999999990},
        {"bad byte 0", {0x4A, 0x42, 0x34, 0x56, 0x01}, kSentinel},
        {"bad byte 1", {0x01, 0x4A, 0x34, 0x56, 0x01}, kSentinel},
        {"bad byte 2", {0x01, 0x42, 0x4A, 0x56, 0x01}, kSentinel},
        {"bad byte 3", {0x01, 0x42, 0x34, 0x4A, 0x01}, kSentinel},
        {"high nibble", {0x01, 0x42, 0xA4, 0x56, 0x01}, kSentinel},
    };
    for (const DecodeCase& c : cases) {
        SCOPED_TRACE(c.name);
        TestWorks w;
        w->FrequenzaCAT = kSentinel;
        w->ModoCAT = 0xEE;
        w->catSerial.lastCommandSent = kCatReadFreqMode;
        DecodeCatSerialCmd(w.get(), c.reply, 5);
        EXPECT_EQ(w->FrequenzaCAT.load(), c.freq);
        EXPECT_EQ(w->ModoCAT.load(), c.reply[4]);
        EXPECT_EQ(w->catSerial.lastCommandSent.load(), 0);
    }
}

TEST(CatSerialDecode, NothingStoredWhenNoRequestAwaitsOrTheReplyIsIncomplete) {
    const uint8_t reply[5] = {0x01, 0x42, 0x34, 0x56, 0x01};
    for (const auto& [awaited, count] : {std::pair{0, 5}, std::pair{int(kCatReadFreqMode), 4}}) {
        TestWorks w;
        w->FrequenzaCAT = kSentinel;
        w->catSerial.lastCommandSent = awaited;
        DecodeCatSerialCmd(w.get(), reply, count);
        EXPECT_EQ(w->FrequenzaCAT.load(), kSentinel);
        EXPECT_EQ(w->ModoCAT.load(), 0);
        EXPECT_EQ(w->catSerial.lastCommandSent.load(), 0);
    }
}

TEST(CatSerialCollect, EchoOfTheRequestIsSkippedAndTheReplyFollowingItIsTaken) {
    // Five bytes of echoed request, then the reply for 7 MHz in mode 3. Both halves end in 0x03,
    // so the last byte alone cannot tell them apart; the collector may report completion only at
    // index 9.
    const uint8_t wire[] = {0x00, 0x00, 0x00, 0x00, 0x03, 0x00, 0x70, 0x00, 0x00, 0x03};
    CatReply r;
    std::vector<int> complete;
    for (int i = 0; i < int(sizeof wire); ++i)
        if (CatCollect(r, wire[i])) complete.push_back(i);
    EXPECT_EQ(complete, std::vector<int>{9});
    EXPECT_EQ(std::memcmp(r.bytes, wire + 5, 5), 0);
    // After a complete reply the next byte starts a new one.
    EXPECT_FALSE(CatCollect(r, 0x14));
    EXPECT_EQ(r.count, 1);
}

// The thread in this process against the emulator, in a scratch root.
class CatSerialLink : public ::testing::Test {
protected:
    void SetUp() override {
        // The port name set below is looked up under this root, so it must be in place before
        // Start.
        SetKarvelRoot(root.path());
        w->Run = 1;
        w->setup->EnableCatSerial = '1';
        std::snprintf(w->setup->CatSerialPort, sizeof w->setup->CatSerialPort, "/dev/QUEX817");
    }
    void TearDown() override {
        // The switch goes off before the join, or a running thread would never end. The join in
        // turn comes before the root is reset, and it also covers a test that an ASSERT left
        // early, since destroying a joinable std::thread terminates the process.
        w->setup->EnableCatSerial = '0';
        if (thread.joinable()) thread.join();
        SetKarvelRoot("/");
    }
    void Start() { thread = std::thread(CatSerial, w.get()); }
    bool WaitFreq(int32_t hz) {
        return WaitUntil([&] { return w->FrequenzaCAT == hz; }, 10000);
    }

    TempRoot root;
    TestWorks w;
    std::thread thread;
};

// A port missing at start-up is the display's fatal error; one missing later
// only the operator's notice. Either way the port is tried again every 2 s
// and followed once it is there.
TEST_F(CatSerialLink, AMissingPortIsTriedAgainAndFollowedOnceThere) {
    struct Case {
        const char* name;
        uint8_t atStart;
        int fatalWhileMissing, fatalOnceOpen;
        bool plugIn;
    } const cases[] = {
        {"at start-up", 1, 2, -1, true},
        {"at run time", 0, 0, 0, true},
        {"switched off before it is there", 0, 0, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        w->CatSerialAtStart = c.atStart;
        w->ErrFatal = 0;
        w->setup->EnableCatSerial = '1';
        Start();
        ASSERT_TRUE(WaitUntil([&] { return w->CatSerialFault == kCatFaultPort; }, 5000));
        EXPECT_EQ(w->ErrFatal.load(), c.fatalWhileMissing);
        if (c.fatalWhileMissing > 0) {
            std::lock_guard<std::mutex> lock(w->textMut);
            EXPECT_STREQ(w->ErrFatalText, "CAT: Unable to open device /dev/QUEX817");
        }
        EXPECT_TRUE(thread.joinable());
        if (c.plugIn) {
            Ft817Emu radio(root.path());
            radio.Control("freq 18100000");
            EXPECT_TRUE(WaitFreq(18100000)) << "plugged in after the start";
            EXPECT_EQ(w->CatSerialFault.load(), kCatFaultNone);
            EXPECT_EQ(w->ErrFatal.load(), c.fatalOnceOpen) << "-1: the display goes back to the work screen";
        }
        w->setup->EnableCatSerial = '0';
        thread.join();
        EXPECT_EQ(w->CatSerialFault.load(), kCatFaultNone) << "a link switched off tells nothing";
        w->FrequenzaCAT = 0;
    }
}

TEST_F(CatSerialLink, FollowsTheRadioThroughEchoesAndAPortThatGoesAndComesBack) {
    auto emu = std::make_unique<Ft817Emu>(root.path());
    emu->Control("freq 14234560");
    Start();
    ASSERT_TRUE(WaitFreq(14234560));
    emu->Control("echo 1");
    emu->Control("freq 7050000");
    EXPECT_TRUE(WaitFreq(7050000)) << "an echoing interface";
    EXPECT_EQ(w->ModoCAT.load(), 1);

    // The adapter is unplugged and plugged in again.
    emu->Stop();
    emu.reset();
    ASSERT_TRUE(WaitUntil([&] { return w->catSerFD == -1; }, 5000));
    EXPECT_TRUE(WaitUntil([&] { return w->CatSerialFault == kCatFaultPort; }, 5000)) << "the operator is told";
    Ft817Emu again(root.path());
    again.Control("freq 21100000");
    again.Control("mode 4");
    EXPECT_TRUE(WaitFreq(21100000)) << "the port is opened again";
    EXPECT_EQ(w->ModoCAT.load(), 4);
    EXPECT_EQ(w->ErrFatal.load(), 0);
    EXPECT_EQ(w->CatSerialFault.load(), kCatFaultNone);

    // Switched off, the thread ends and gives the port back.
    w->setup->EnableCatSerial = '0';
    thread.join();
    EXPECT_EQ(w->catSerFD.load(), -1);
}

// A slow radio's reply that comes whole before the next request is taken;
// one that never comes is told to the operator after two requests, and the
// notice goes as soon as the radio answers again.
TEST_F(CatSerialLink, ASlowRadioIsFollowedAndASilentOneIsTold) {
    Ft817Emu radio(root.path());
    radio.Control("freq 14234560");
    Start();
    ASSERT_TRUE(WaitFreq(14234560));

    radio.Control("delay 1700");
    radio.Control("freq 7050000");
    EXPECT_TRUE(WaitFreq(7050000)) << "the reply 1.7 s after its request";
    radio.Control("freq 10120000");
    EXPECT_TRUE(WaitFreq(10120000));
    EXPECT_EQ(w->CatSerialFault.load(), kCatFaultNone) << "a slow radio answers";

    radio.Control("delay 0");
    radio.Control("silent 1");
    EXPECT_TRUE(WaitUntil([&] { return w->CatSerialFault == kCatFaultSilent; }, 10000));
    EXPECT_EQ(w->FrequenzaCAT.load(), 10120000) << "the last frequency stays";
    radio.Control("silent 0");
    radio.Control("freq 21100000");
    EXPECT_TRUE(WaitFreq(21100000));
    EXPECT_EQ(w->CatSerialFault.load(), kCatFaultNone);
}

}  // namespace
