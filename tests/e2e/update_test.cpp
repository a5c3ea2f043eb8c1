// The controller's connection check at start, against the board's stand-in
// status command: an announced newer version puts "SW UPDATE" in front of
// the connection text on the main screen's top line.

#include <gtest/gtest.h>
#include <signal.h>

#include <filesystem>
#include <string>

#include "display/ttf.h"
#include "support/fonts.h"
#include "support/process.h"
#include "support/sim_root.h"
#include "support/temp_root.h"

namespace {
namespace fs = std::filesystem;

constexpr int kW = 800, kH = 480;
constexpr int kTopLineFont = 6, kTopLineRight = 780;

// Leftmost column of white text in the top line's band, right of the name
// that may stand at its left end; -1 when there is none.
int TopLineLeft(const std::string& fb) {
    if (fb.size() < size_t(kW) * kH * 4) return -1;
    const auto* p = reinterpret_cast<const unsigned char*>(fb.data());
    for (int x = 300; x < kTopLineRight; ++x)
        for (int y = 2; y < 24; ++y) {
            const unsigned char* px = p + (size_t(y) * kW + x) * 4;
            if (px[0] > 200 && px[1] > 200 && px[2] > 200) return x;
        }
    return -1;
}

TEST(Update, StartUpCheckShowsTheAnnouncedVersionOnTheTopLine) {
    TempRoot root;
    CopySimFiles(root, {"opt/set", "usr/local/bin", "opt/Karvel", "opt/sshshell"});
    ASSERT_TRUE(PlaceFonts(root));
    LoadFonts();
    root.Write("/sim/update.txt", "announce 01.008 001.004\n");
    AmpEmu emu(root.path());
    const std::string err = root.At("/karvel.err");
    pid_t pid = Spawn({KARVEL_BIN}, {"KARVEL_ROOT=" + root.path(), "KARVEL_PLATFORM=sim"}, root.At("/karvel.out"), err,
                      ArtDir());

    ASSERT_NE(WaitForText(err, "Timer thread started", 30000), std::string::npos) << ReadFile(err);
    EXPECT_TRUE(WaitUntil([&] { return root.Read("/run/board.log") == "my_quex\n"; }, 5000));
    const int update = kTopLineRight - getStringSpace(kTopLineFont, "SW UPDATE   LAN OK 2000-01-01 00:00:00");
    const int plain = kTopLineRight - getStringSpace(kTopLineFont, "LAN OK 2000-01-01 00:00:00");
    ASSERT_LT(update + 20, plain);
    EXPECT_TRUE(WaitUntil([&] { return std::abs(TopLineLeft(ReadFile(root.At("/dev/fb0"))) - update) <= 4; }, 5000))
        << "top line starts at " << TopLineLeft(ReadFile(root.At("/dev/fb0"))) << ", expected " << update;

    ASSERT_EQ(kill(pid, SIGTERM), 0);
    EXPECT_EQ(WaitExit(pid, 15000), 0);
}

}  // namespace
