// The controller's GPIO thread in the simulated platform: the register file
// with the buttons, the panel microcontroller stand-in's log of commands, and
// its supply reading on the screen.

#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <filesystem>
#include <regex>
#include <string>
#include <utility>
#include <vector>

#include "display/test_fb.h"
#include "display/ttf.h"
#include "support/fonts.h"
#include "support/process.h"
#include "support/sim_root.h"
#include "support/temp_root.h"
#include "ui/screens.h"

namespace {
namespace fs = std::filesystem;

constexpr int kW = 800;

// The simulation root's settings with the GPIO thread on.
void PrepareRoot(const TempRoot& root) {
    CopySimFiles(root);
    const std::string setup = root.Read("/opt/set/setup.txt");
    root.Write("/opt/set/setup.txt", std::regex_replace(setup, std::regex("EnableGPIO: ."), "EnableGPIO: 1"));
}

// The pixels a text covers fully, relative to its pen position: on any
// background they show exactly the text colour.
using Glyphs = std::vector<std::pair<int, int>>;
Glyphs FullyCovered(int font, const char* text) {
    TestFb t(200, 60, 4);
    putString(font, 10, 40, text, 0, 200, 0, &t.fb, 0, 0, 0, 0);
    Glyphs g;
    for (int y = 0; y < 60; y++)
        for (int x = 0; x < 200; x++) {
            const uint8_t* p = t.BackAt(x, y);
            if (p[0] == 0 && p[1] == 200 && p[2] == 0) g.push_back({x - 10, y - 40});
        }
    return g;
}

// Whether the supply box (baseline 327, right half) shows the text in either
// of the sizes the box uses.
bool BoxShows(const std::string& screen, const char* text) {
    if (screen.size() < size_t(kW) * 480 * 4) return false;
    for (int font : {kFont20, kFont18}) {
        const Glyphs g = FullyCovered(font, text);
        if (g.empty()) return false;
        for (int x = 405; x < kW - 40; x++) {
            bool all = true;
            for (auto [dx, dy] : g) {
                const auto* p = reinterpret_cast<const uint8_t*>(screen.data()) + (size_t(327 + dy) * kW + x + dx) * 4;
                if (!(p[0] == 0 && p[1] == 200 && p[2] == 0)) {
                    all = false;
                    break;
                }
            }
            if (all) return true;
        }
    }
    return false;
}

// The command bytes of the panel log, one "%02X" a line.
std::vector<std::string> Commands(const std::string& log) {
    std::vector<std::string> out;
    for (size_t at = 0; at + 3 <= log.size(); at += 3) out.push_back(log.substr(at, 2));
    return out;
}

bool HasSequence(const std::vector<std::string>& cmds, const std::vector<std::string>& seq) {
    return std::search(cmds.begin(), cmds.end(), seq.begin(), seq.end()) != cmds.end();
}

TEST(Panel, GpioThreadTalksToThePanelAndTheScreenShowsItsSupplyReading) {
    TempRoot root;
    PrepareRoot(root);
    ASSERT_TRUE(PlaceFonts(root));
    LoadFonts();
    root.Write("/sim/panel.txt", "D3 163\n");  // 13.8 V
    AmpEmu emu(root.path());
    const std::string err = root.At("/karvel.err");
    const std::string log = root.At("/sim/panel.log");
    pid_t pid = Spawn({KARVEL_BIN}, {"KARVEL_ROOT=" + root.path(), "KARVEL_PLATFORM=sim"}, root.At("/karvel.out"), err,
                      ArtDir());

    ASSERT_NE(WaitForText(err, "GPIO loop start", 10000), std::string::npos) << ReadFile(err);
    const std::string block = ReadFile(root.At("/dev/gpiomem"));
    ASSERT_EQ(block.size(), 4096u);
    EXPECT_EQ(block.substr(52, 4), std::string("\0\0\xC0\x0F", 4)) << "six buttons released";

    ASSERT_TRUE(WaitUntil(
        [&] {
            return HasSequence(Commands(ReadFile(log)), {"D1", "D2", "D3", "D0"});
        },
        10000))
        << ReadFile(log);
    const auto cmds = Commands(ReadFile(log));
    EXPECT_EQ(cmds[0], "B0");
    const auto c5 = std::find(cmds.begin(), cmds.end(), "C5");
    EXPECT_NE(c5, cmds.end()) << "posted at start-up";

    ASSERT_NE(WaitForText(err, "Timer thread started", 30000), std::string::npos) << ReadFile(err);
    const std::string fb = root.At("/dev/fb0");
    EXPECT_TRUE(WaitUntil([&] { return BoxShows(ReadFile(fb), "13.8V"); }, 8000));
    root.Write("/sim/panel.txt", "D3 50\n");  // 4.2 V
    EXPECT_TRUE(WaitUntil([&] { return BoxShows(ReadFile(fb), "04.2V"); }, 8000));
    EXPECT_FALSE(BoxShows(ReadFile(fb), "13.8V"));

    ASSERT_EQ(kill(pid, SIGTERM), 0);
    EXPECT_EQ(WaitExit(pid, 15000), 0);
    EXPECT_NE(ReadFile(err).find("Communicator joined GPIO end"), std::string::npos);
}

}  // namespace
