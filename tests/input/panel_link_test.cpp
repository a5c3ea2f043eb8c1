// The panel microcontroller link: which command each slot takes, and the
// bit-banged transaction against the simulated block's stand-in.

#include "input/panel_link.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "core/panel_mailbox.h"
#include "core/works.h"
#include "input/gpio_device.h"
#include "input/gpio_pins.h"
#include "support/process.h"
#include "support/temp_root.h"

namespace {

struct Sent {
    int pass;
    uint8_t cmd;
    // EXPECT_EQ on the vectors compares element by element with this, so a right command in the
    // wrong pass fails too.
    bool operator==(const Sent& o) const { return pass == o.pass && cmd == o.cmd; }
};
// googletest finds this by argument-dependent lookup when a comparison fails. The cast to int is
// needed because a uint8_t would be streamed as a character.
void PrintTo(const Sent& s, std::ostream* os) { *os << "pass " << s.pass << ": " << std::hex << int(s.cmd); }

// Runs the command slot for `passes` passes as the loop does, the
// transaction taking the command in its pass; `during` runs before each pass.
std::vector<Sent> RunSlots(works* w, int passes, const std::function<void(int)>& during = nullptr) {
    std::vector<Sent> sent;
    for (int pass = 0; pass < passes; pass++) {
        if (during) during(pass);
        TinyCommandSlot(w);
        if (w->CmdTiny != kTinyIdle) sent.push_back({pass, w->CmdTiny});
        // Stands in for the transaction. Going idle after each pass means that a command seen in
        // the next pass was put there by that pass's slot.
        w->CmdTiny = kTinyIdle;
    }
    return sent;
}

TEST(PanelSlots, FirstPassSendsB0ThenPollsRotateWithAnEmptyFifthSlot) {
    TestWorks w;
    // Runs passes 0 to 1207. The slots lie 201 passes apart from pass 1, so the seventh expected
    // command, at 1 + 6 * 201 = 1207, falls in the very last pass.
    const auto sent = RunSlots(w.get(), 2 + 6 * 201);
    const std::vector<Sent> want = {{0, 0xB0},   {1, 0xD1},    {202, 0xD2}, {403, 0xD3},
                                    {604, 0xD0}, {1006, 0xD1}, {1207, 0xD2}};
    EXPECT_EQ(sent, want) << "slot 805 stays empty";
}

TEST(PanelSlots, APostedCommandGoesAtTheSlotAfterThePendingPoll) {
    TestWorks w;
    AttachTinyServer(w.get());
    testing::internal::CaptureStderr();
    // Posted in the pass after D1 was chosen, and two at once later: the
    // mailbox keeps both, one per slot, before the polls go on.
    const auto sent = RunSlots(w.get(), 1 + 5 * 201, [&](int pass) {
        // Posted after pass 1 has sent D1, so it has to wait for the slot at pass 202, where D2
        // would have gone.
        if (pass == 2) PostTinyCmd(w.get(), 0x95);
        if (pass == 300) {
            PostTinyCmd(w.get(), 0xA5);
            PostTinyCmd(w.get(), 0xC5);
        }
    });
    const std::string err = testing::internal::GetCapturedStderr();
    DetachTinyServer(w.get());
    // Posted commands delay the polls without using up a turn: D2, displaced at pass 202, goes at
    // 805 once the mailbox is empty.
    const std::vector<Sent> want = {{0, 0xB0}, {1, 0xD1}, {202, 0x95}, {403, 0xA5}, {604, 0xC5}, {805, 0xD2}};
    EXPECT_EQ(sent, want);
    EXPECT_NE(err.find("CMD TINY 95\n"), std::string::npos) << err;
    EXPECT_EQ(w->CmdTinyPending, 0);
}

// The transaction through the simulated block: the stand-in logs the byte
// and answers from sim/panel.txt.
class PanelTransaction : public ::testing::Test {
protected:
    void SetUp() override {
        dev = MakeSimGpio();
        // A fatal failure in SetUp makes googletest skip the test body, so no test runs with pins
        // still null.
        ASSERT_EQ(dev->Open(), 0);
        pins = std::make_unique<GpioPins>(*dev);
        pins->Init();
    }
    uint8_t Send(uint8_t cmd) {
        w->CmdTiny = cmd;
        TinyTransaction(w.get(), *pins);
        EXPECT_EQ(w->CmdTiny, kTinyIdle);
        // The low two bits of the command choose the reading: 0xC5 & 3 is 1, the same entry that
        // 0xD1 fills.
        return w->TinyVal[cmd & 3];
    }
    std::vector<std::string> Logged() {
        std::vector<std::string> lines;
        const std::string log = root.Read("/sim/panel.log");
        // Each log entry takes three characters, two hex digits and a separator, so a log of six
        // characters gives entries at 0 and 3.
        for (size_t at = 0; at < log.size(); at += 3) lines.push_back(log.substr(at, 2));
        return lines;
    }

    // Members are destroyed in reverse order: pins goes before the device it was built on, and the
    // scratch root goes last.
    TempRoot root;
    TestWorks w;
    std::unique_ptr<GpioDevice> dev;
    std::unique_ptr<GpioPins> pins;
};

TEST_F(PanelTransaction, EveryByteArrivesAndTheReadingOfItsIndexComesBack) {
    root.Write("/sim/panel.txt", "D0 0x12\nD1 1\nD2 254\nD3 200\n");
    // Beyond the polls, 0x55 and 0xAA alternate their bits and 0x7E has a run of ones, so a lost
    // or shifted bit shows in the log. Only 0xD3 has index 3, which leaves its reading as the one
    // VadcAmp must hold at the end.
    const uint8_t cmds[] = {0xB0, 0xC5, 0xD1, 0xD2, 0xD3, 0xD0, 0x85, 0x01, 0x80, 0x55, 0xAA, 0x7E};
    const uint8_t want[4] = {0x12, 1, 254, 200};
    std::vector<std::string> sent;
    for (uint8_t cmd : cmds) {
        EXPECT_EQ(Send(cmd), want[cmd & 3]) << std::hex << int(cmd);
        char hex[3];
        snprintf(hex, sizeof hex, "%02X", cmd);
        sent.push_back(hex);
    }
    EXPECT_EQ(Logged(), sent);
    EXPECT_EQ(w->VadcAmp, 200) << "the supply reading";
    EXPECT_TRUE(pins->Get(gpiopin::kData) && pins->Get(gpiopin::kClock)) << "the link ends idle";
}

TEST_F(PanelTransaction, ReadingsFollowTheFileAndFallBackToDefaults) {
    struct Case {
        const char* what;
        const char* file;  // nullptr: no file
        uint8_t d3;
    } cases[] = {
        {"no file: a 13.8 V supply", nullptr, 163},
        {"the file's value", "D3 50\n", 50},
        {"changed", "D3 51\n", 51},
        {"out of range, junk and a bad key keep the default", "D3 256\nD3 -1\nD3 x\nD4 9\nD3 1 2\n", 163},
        {"a directory reads as no file", "", 163},
    };
    for (const Case& c : cases) {
        // Clears whatever the previous case left, file or directory. The fixture stays the same
        // throughout, so each Send must pick up the file as it is now.
        std::filesystem::remove_all(root.At("/sim/panel.txt"));
        if (c.file && *c.file) root.Write("/sim/panel.txt", c.file);
        if (c.file && !*c.file) std::filesystem::create_directory(root.At("/sim/panel.txt"));
        EXPECT_EQ(Send(0xD3), c.d3) << c.what;
    }
}

TEST_F(PanelTransaction, ASilentPanelReadsAsTheIdleLine) {
    root.Write("/sim/panel.txt", "silent 1\nD3 10\n");
    // All eight bits read as ones from the undriven line, although the file still gives D3 a value
    // of 10.
    EXPECT_EQ(Send(0xD3), 0xFF);
    EXPECT_EQ(Send(0xD1), 0xFF);
    EXPECT_EQ(Logged(), (std::vector<std::string>{"D3", "D1"})) << "it still hears the commands";
    root.Write("/sim/panel.txt", "silent 0\nD3 10\n");
    EXPECT_EQ(Send(0xD3), 10);
}

}  // namespace
