// The settings list and the status page driven through the simulated buttons.

#include <string>

#include "scenario_fixture.h"
#include "support/vynemu.h"

namespace {

// Whether the trace shows the alarm raised ("Add: N: <count> err:<code>").
bool RaisedIn(const std::string& trace, int code) {
    const std::string tail = " err:" + std::to_string(code) + "\n";
    for (size_t at = trace.find("Add: N: "); at != std::string::npos; at = trace.find("Add: N: ", at + 1)) {
        const size_t end = trace.find('\n', at);
        if (end != std::string::npos && trace.compare(end + 1 - tail.size(), tail.size(), tail) == 0) return true;
    }
    return false;
}

// The selected row of the settings list: its label and, right-aligned, its value.
constexpr TextArea kSelectedRow{0, 800, 325, 345};
constexpr TextArea kSelectedValue{700, 800, 325, 345};

TEST_F(PanelScenario, MaxBanksWrapsPastTwentyAnAddressOctetStepsAndAKeyDuringItsSaveActs) {
    Start();
    buttons.Tap(kKey5);  // SET
    ASSERT_TRUE(WaitScreen(kFontOblique24, "Max Banks Number", kWhite, kSelectedRow));
    EXPECT_TRUE(WaitScreen(kFontBold24, "3", kWhite, kSelectedValue));
    buttons.Tap(kKey6);  // ENTER
    ASSERT_TRUE(WaitKeyLabel(kKey5, "+"));
    for (int banks = 4; banks <= 20; banks++) buttons.Tap(kKey5);
    EXPECT_TRUE(WaitScreen(kFontOblique24, "20", kSoftWhite, kSelectedValue));
    buttons.Tap(kKey5);
    // The "2" of a "20" still on the screen lies in the same place: "20" goes first.
    EXPECT_TRUE(WaitUntil([&] { return !Shows(kFontOblique24, "20", kSoftWhite, kSelectedValue); }, kWaitMs))
        << "wrapped past 20";
    EXPECT_TRUE(WaitScreen(kFontOblique24, "2", kSoftWhite, {740, 800, 325, 345}));
    EXPECT_EQ(Setting("MAXbank"), "3") << "saved only on ENTER";
    buttons.Tap(kKey6);
    EXPECT_TRUE(WaitUntil([&] { return Setting("MAXbank") == "2"; }, kWaitMs)) << Setting("MAXbank");
    EXPECT_TRUE(WaitKeyLabel(kKey4, "DOWN")) << "back in the list";

    // Down to the address of the LAN group.
    for (int row = 1; row <= 18; row++) buttons.Tap(kKey4);
    ASSERT_TRUE(WaitScreen(kFontOblique24, "IP", kWhite, {300, 400, 325, 345}));
    buttons.Tap(kKey6);
    ASSERT_TRUE(WaitKeyLabel(kKey2, "<")) << "editing the address";
    // The sample address 192.168.1.10, the cursor on the last octet.
    buttons.Tap(kKey5);
    buttons.Tap(kKey5);
    EXPECT_TRUE(WaitScreen(kFontOblique24, "12", kSoftWhite, {740, 800, 325, 345})) << "the octet under the cursor";
    EXPECT_TRUE(Shows(kFontOblique24, "192.168.1.", kOrange, kSelectedRow));
    buttons.Tap(kKey2);  // the cursor to the third octet
    EXPECT_TRUE(WaitScreen(kFontOblique24, ".12", kOrange, kSelectedValue));
    buttons.Tap(kKey4);
    buttons.Tap(kKey4);
    EXPECT_TRUE(WaitScreen(kFontOblique24, "255", kSoftWhite, kSelectedRow)) << "an octet wraps below 0";
    // ENTER writes the address into the interfaces file, every other line kept.
    // The taps from here on do not wait for a controller that stops looking
    // at the buttons: the save restarts the network and waits a second.
    const std::string before = root.Read("/etc/network/interfaces");
    buttons.TapWithin(kKey6, 300);
    std::string expected = before;
    expected.replace(expected.find("address 192.168.1.10"), 20, "address 192.168.255.12");
    EXPECT_TRUE(WaitUntil([&] { return root.Read("/etc/network/interfaces") == expected; }, kWaitMs))
        << root.Read("/etc/network/interfaces");
    // DOWN while the save waits is acted on when it is done.
    buttons.TapWithin(kKey4, 250);
    EXPECT_TRUE(WaitScreen(kFontOblique24, "Subnet", kWhite, {300, 400, 325, 345})) << "the key made during the save";
    EXPECT_TRUE(WaitKeyLabel(kKey4, "DOWN"));
}

TEST_F(PanelScenario, LongViewOpensTheStatusPageAndBackLeavesIt) {
    Start();
    // No transceiver yet: the page's link finds no port and raises its alarm,
    // which must not outlive the page and take the VIEW key.
    const auto Raised = [&](int code) { return RaisedIn(ReadFile(Err()), code); };
    buttons.Hold(kKey6, 1200);
    ASSERT_TRUE(WaitScreen(kFont20, "FREQUENCY", kWhite)) << "the status page";
    EXPECT_TRUE(WaitScreen(kFont20, "EXT IO not connected", kWhite));
    EXPECT_TRUE(WaitUntil([&] { return Raised(25); }, kWaitMs)) << "the port alarm";
    buttons.Tap(kKey1);
    EXPECT_TRUE(WaitKeyLabel(kKey6, "VIEW")) << "no alarm turned VIEW into the error key";
    buttons.Tap(kKey6);
    EXPECT_TRUE(WaitUntil([&] { return Setting("ViewType") == "2"; }, kWaitMs)) << Setting("ViewType");

    // With a transceiver the page shows its frequency.
    VynEmu vyn(root.path());
    buttons.Hold(kKey6, 1200);
    ASSERT_TRUE(WaitScreen(kFont20, "FREQUENCY", kWhite)) << "the status page";
    EXPECT_TRUE(WaitScreen(kFont20, "14070000Hz", kWhite, {0, 800, 150, 190}));
    EXPECT_TRUE(WaitKeyLabel(kKey1, "BACK"));
    EXPECT_EQ(Setting("ViewType"), "2") << "a long press is not also a short one";
    buttons.Tap(kKey1);
    EXPECT_TRUE(WaitKeyLabel(kKey6, "VIEW")) << "the operating screen";
    EXPECT_TRUE(WaitKeyLabel(kKey1, "MEM"));
    EXPECT_FALSE(Shows(kFont20, "FREQUENCY", kWhite));
    // A short VIEW now steps the view.
    buttons.Tap(kKey6);
    EXPECT_TRUE(WaitUntil([&] { return Setting("ViewType") == "3"; }, kWaitMs)) << Setting("ViewType");
    EXPECT_EQ(ReadFile(Err()).find("under the drawing lock"), std::string::npos);
}

}  // namespace
