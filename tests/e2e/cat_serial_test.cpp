// The serial CAT link with the controller binary: a bank whose band table
// names the FT-817 interface follows the transceiver's frequency, ignores a
// reply that is not packed BCD and asks again after a silence.

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "e2e/scenario_fixture.h"

namespace {
using Clock = std::chrono::steady_clock;

constexpr const char* kBands =
    "!817\n"
    "40m 7000000 7300000 1 1 0 0 0.0\n"
    "20m 14000000 14350000 1 2 0 0 0.0\n"
    "15m 21000000 21450000 1 2 0 0 0.0\n"
    "10m 28000000 29700000 1 3 0 0 0.0\n";

class CatSerialScenario : public PanelScenario {
protected:
    void Prepare() override { root.Write("/opt/set/antenna.txt", kBands); }

    // Waits until the amplifier got the frequency and the filter commands after `from`.
    bool WaitFollowed(const std::string& fa, const std::string& sf, size_t from) const {
        return WaitSent(fa, from) && WaitSent(sf, from);
    }

    static int Count(const std::string& text, const std::string& what) {
        int n = 0;
        for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
        return n;
    }

    Ft817Emu radio{root.path()};
};

TEST_F(CatSerialScenario, FollowsTheRadioIgnoresBadReplyAndAsksAgainAfterSilence) {
    radio.Control("freq 14070000");
    Start();
    EXPECT_NE(ReadFile(Err()).find("ModeWorkIdx 2"), std::string::npos);
    ASSERT_TRUE(WaitFollowed("FA00014070000;", "SF3000008;", 0)) << Report();

    // A frequency change at the radio reaches the amplifier.
    size_t amp = Mark();
    radio.Control("freq 7100000");
    EXPECT_TRUE(WaitFollowed("FA00007100000;", "SF3000004;", amp)) << Report();

    // Replies whose third byte is not BCD change nothing, however long they come.
    amp = Mark();
    size_t err = ReadFile(Err()).size();
    radio.Control("badbcd 40");
    EXPECT_TRUE(WaitUntil([&] { return Count(radio.Log(), "TX 00714A0001") == 40; }, kWaitMs));
    EXPECT_NE(WaitForText(Err(), "CAT FT817 freq not decoded :  00 71 4a 00 01", kWaitMs, err), std::string::npos);
    for (const std::string& c : Sent(amp)) EXPECT_NE(c.rfind("FA", 0), 0u) << c;

    // A reply cut to 4 bytes and then silence: the request goes out again
    // 1.5 s + 1 s later and the new frequency is followed.
    amp = Mark();
    err = ReadFile(Err()).size();
    radio.Control("short");
    const size_t cut = WaitForText(radio.logPath(), "TX 00710000\n", kWaitMs);
    ASSERT_NE(cut, std::string::npos);
    const Clock::time_point cutSeen = Clock::now();
    radio.Control("freq 21100000");
    ASSERT_NE(WaitForText(radio.logPath(), "RX 0000000003", kWaitMs, cut), std::string::npos);
    EXPECT_GE(Clock::now() - cutSeen, std::chrono::milliseconds(2300)) << "no request before the silence ran out";
    EXPECT_NE(WaitForText(Err(), "<<<<<<<<<<<<<<<<<<<<TIMEOUT SERIAL CAT!!!!", kWaitMs, err), std::string::npos);
    EXPECT_TRUE(WaitFollowed("FA00021100000;", "SF3000010;", amp)) << Report();

    // An interface that echoes every request.
    amp = Mark();
    radio.Control("echo 1");
    radio.Control("freq 28500000");
    EXPECT_TRUE(WaitFollowed("FA00028500000;", "SF3000020;", amp)) << Report();
}

// A radio that answers 1.7 s after each request is followed; one that stops
// answering is told on the operating screen until it answers again.
TEST_F(CatSerialScenario, ASlowRadioIsFollowedAndASilentOneIsTold) {
    radio.Control("freq 14070000");
    Start();
    ASSERT_TRUE(WaitFollowed("FA00014070000;", "SF3000008;", 0)) << Report();

    size_t amp = Mark();
    radio.Control("delay 1700");
    radio.Control("freq 7100000");
    EXPECT_TRUE(WaitFollowed("FA00007100000;", "SF3000004;", amp)) << Report();

    radio.Control("delay 0");
    radio.Control("silent 1");
    EXPECT_TRUE(WaitNotice("FT-817 not answering. Verify connections."));
    amp = Mark();
    radio.Control("silent 0");
    radio.Control("freq 21100000");
    EXPECT_TRUE(WaitFollowed("FA00021100000;", "SF3000010;", amp)) << Report();
    EXPECT_TRUE(
        WaitUntil([&] { return !Shows(kFont20, "FT-817 not answering. Verify connections.", kSoftWhite); }, kWaitMs));
}

// The FT-817 bank chosen while the program runs, with no CAT device there:
// no fatal error (the panel goes on drawing), a notice says the port is
// missing, and the radio is followed as soon as it is plugged in.
class CatSerialLateScenario : public PanelScenario {
protected:
    void Prepare() override { root.Write("/opt/set/antenna_b1.txt", kBands); }
};

TEST_F(CatSerialLateScenario, AMissingPortChosenAtRunTimeIsToldAndTriedAgain) {
    Start();
    buttons.Tap(kKey1);  // MEM: the next bank, whose interface is the FT-817
    ASSERT_TRUE(WaitKeyLabel(kKey1, "BANK1")) << Report();
    const std::string missing = "FT-817: no CAT port, trying again. Verify connections.";
    EXPECT_TRUE(WaitNotice(missing));
    EXPECT_TRUE(Shows(kFont20, "Band:20m", Rgb{0, 200, 255})) << "the status boxes are drawn";
    EXPECT_FALSE(Shows(kFont20, "Error! CAT: Unable to open device /dev/QUEX817", Rgb{255, 30, 0}));

    const size_t amp = Mark();
    Ft817Emu radio(root.path());
    radio.Control("freq 7100000");
    EXPECT_TRUE(WaitSent("FA00007100000;", amp)) << Report();
    EXPECT_TRUE(WaitUntil([&] { return !Shows(kFont20, missing, kSoftWhite); }, kWaitMs));
}

}  // namespace
