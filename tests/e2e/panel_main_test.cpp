// The operating screen's keys driven through the simulated buttons: the
// commands on the wire, the band table of the bank, the labels and notices.

#include <string>
#include <vector>

#include "scenario_fixture.h"

namespace {

// The 20 m row of bank 0 (the emulator counts 14.070 MHz) with the given antenna, attenuator step and amplifier.
std::string Row20m(int antenna, int att, int ampOn) {
    return "20m 14000000 14350000 " + std::to_string(ampOn) + " " + std::to_string(antenna) + " 0 " +
           std::to_string(att) + " 0.0\n";
}

TEST_F(PanelScenario, AntennaAndAttenuatorKeysCommandTheAmplifierAndStoreTheBand) {
    Start();
    ASSERT_NE(root.Read("/opt/set/antenna.txt").find(Row20m(2, 0, 1)), std::string::npos);

    // ANT: 2 -> 3 -> 1.
    for (int antenna : {3, 1}) {
        const size_t from = Mark();
        buttons.Tap(kKey3);
        EXPECT_TRUE(WaitSent("SA" + std::to_string(antenna) + ";", from)) << antenna;
        EXPECT_TRUE(WaitKeyLabel(kKey3, std::to_string(antenna)));
        EXPECT_TRUE(WaitUntil(
            [&] { return root.Read("/opt/set/antenna.txt").find(Row20m(antenna, 0, 1)) != std::string::npos; },
            kWaitMs))
            << root.Read("/opt/set/antenna.txt");
    }

    // IN-ATT while receiving: 2, 3, 5 dB, stand-by, back to 0 dB with the amplifier in line again.
    struct Step {
        const char* sent;
        const char* label;
        int att, ampOn;
    };
    const Step steps[] = {
        {"AT01;", "2dB", 1, 1},  {"AT10;", "3dB", 2, 1}, {"AT11;", "5dB", 3, 1},
        {"AB1;", "StdBy", 3, 0}, {"AT00;", "0dB", 0, 1},
    };
    for (const Step& s : steps) {
        const size_t from = Mark();
        buttons.Tap(kKey2);
        EXPECT_TRUE(WaitSent(s.sent, from)) << s.label;
        EXPECT_TRUE(WaitKeyLabel(kKey2, s.label)) << s.label;
        EXPECT_TRUE(WaitUntil(
            [&] { return root.Read("/opt/set/antenna.txt").find(Row20m(1, s.att, s.ampOn)) != std::string::npos; },
            kWaitMs))
            << s.label << "\n"
            << root.Read("/opt/set/antenna.txt");
        if (std::string(s.label) == "0dB") {
            EXPECT_TRUE(WaitSent("AB0;", from)) << "back in line";
        }
    }
}

TEST_F(PanelScenario, MemKeyChangesTheBankButNotWhileTransmitting) {
    Start();
    const size_t from = Mark();
    buttons.Tap(kKey1);
    EXPECT_TRUE(WaitKeyLabel(kKey1, "BANK1"));
    EXPECT_TRUE(WaitUntil([&] { return Setting("NumBanco") == "1"; }, kWaitMs)) << Setting("NumBanco");
    // Bank 1 works with the transceiver interface its table names, sent with the general settings.
    constexpr Rgb kBoxText{0, 200, 255};
    EXPECT_TRUE(
        WaitUntil([&] { return Shows(kFont20, "KRTVYN", kBoxText) || Shows(kFont18, "KRTVYN", kBoxText); }, kWaitMs));
    bool gs = false;
    WaitUntil(
        [&] {
            for (const std::string& c : Sent(from)) gs = gs || c.rfind("GS", 0) == 0;
            return gs;
        },
        kWaitMs);
    EXPECT_TRUE(gs) << emu.Log().substr(from);

    emu.Control("drive 1.5");
    emu.Control("tx 1");
    ASSERT_TRUE(WaitScreen(kFont20, "TX", kWhite)) << "the transmit sign";
    buttons.Tap(kKey1);
    EXPECT_TRUE(WaitNotice("Locked operation."));
    EXPECT_TRUE(WaitKeyLabel(kKey1, "BANK1"));
    EXPECT_EQ(Setting("NumBanco"), "1");
}

// Rows 1 and 2 (160 m, 80 m) of bank 0 as the simulation root has them.
constexpr const char* kRow160 = "160m 1800000 2000000 1 1 0 0 0.0\n";
constexpr const char* kRow80 = "80m 3500000 4000000 1 1 0 0 0.0\n";

TEST_F(PanelScenario, MemoryTableRowIsEditedAndSaved) {
    Start();
    const std::string before = root.Read("/opt/set/antenna.txt");
    ASSERT_EQ(before.rfind("!Gen\n", 0), 0u);
    ASSERT_NE(before.find(kRow80), std::string::npos);
    buttons.Hold(kKey1, 1200);  // long MEM
    ASSERT_TRUE(WaitScreen(kFontBold24, "Memory Table Bank 0", kOrange)) << "the memory table";
    ASSERT_TRUE(WaitKeyLabel(kKey2, "INTERF"));
    buttons.Tap(kKey4);  // DOWN to 80 m
    buttons.Tap(kKey6);  // ENTER: its drive power
    ASSERT_TRUE(WaitKeyLabel(kKey6, "SAVE"));
    buttons.Tap(kKey5);
    buttons.Tap(kKey5);
    EXPECT_TRUE(WaitScreen(kFontOblique24, "0.2", {255, 0, 0})) << "the cell under edit";
    EXPECT_EQ(root.Read("/opt/set/antenna.txt"), before) << "saved only by SAVE";
    buttons.Tap(kKey6);
    std::string after = before;
    after.replace(after.find(kRow80), std::string(kRow80).size(), "80m 3500000 4000000 1 1 0 0 0.2\n");
    EXPECT_TRUE(WaitUntil([&] { return root.Read("/opt/set/antenna.txt") == after; }, kWaitMs))
        << root.Read("/opt/set/antenna.txt");
    EXPECT_NE(after.find(kRow160), std::string::npos);
    buttons.Tap(kKey1);  // BACK to the table, BACK to the operating screen
    ASSERT_TRUE(WaitKeyLabel(kKey2, "INTERF"));
    buttons.Tap(kKey1);
    EXPECT_TRUE(WaitKeyLabel(kKey1, "MEM"));
}

TEST_F(PanelScenario, ErrorKeyAcknowledgesAnAmplifierAlarm) {
    Start();
    emu.Control("error 01");
    ASSERT_TRUE(WaitKeyLabel(kKey6, "RESET")) << "VIEW becomes the error key";
    EXPECT_TRUE(WaitKeyLabel(kKey6, "Error"));
    const size_t from = Mark();
    buttons.Tap(kKey6);
    // The protection reset, then the amplifier's bias, bypass and attenuator again.
    ASSERT_TRUE(WaitSent("AT00;", from)) << emu.Log().substr(from);
    std::vector<std::string> recovery;
    for (const std::string& c : Sent(from))
        if (c == "CPFFFF;" || c == "MP0;" || c == "AB0;" || c == "AT00;") recovery.push_back(c);
    EXPECT_EQ(recovery, (std::vector<std::string>{"CPFFFF;", "MP0;", "AB0;", "AT00;"}));
    EXPECT_EQ(Setting("ViewType"), "1") << "the key acknowledged instead of stepping the view";
}

// Keys pressed as soon as the GPIO thread runs, long before the menus and the
// operating screen are there, do nothing.
class PressedWhileStarting : public PanelScenario {
protected:
    void WhileStarting() override {
        buttons.Tap(kKey1);  // MEM: would change the bank
        buttons.Tap(kKey5);  // SET: would open the Menu
    }
};

TEST_F(PressedWhileStarting, KeysDoNothingUntilThePanelIsReady) {
    Start();
    EXPECT_TRUE(WaitKeyLabel(kKey1, "MEM")) << "still the operating screen";
    EXPECT_TRUE(WaitKeyLabel(kKey5, "SET"));
    EXPECT_EQ(Setting("NumBanco"), "0");
    EXPECT_EQ(ReadFile(Err()).find("BANCO "), std::string::npos) << "no bank change was asked for";
    // Once it is ready, the same key acts.
    buttons.Tap(kKey5);
    EXPECT_TRUE(WaitKeyLabel(kKey1, "BACK")) << "the Menu";
}

}  // namespace
