/*
 * Runs the fbsnap program as a child process on a raw screen file of 800 by 480 four-byte pixels,
 * and judges it by its exit status and the PNG it leaves. Single shots go through a helper that
 * waits for the end. The watch test starts the child itself, since that one runs until it gets a
 * signal, and changes the screen file meanwhile.
 */
#include <gtest/gtest.h>
#include <png.h>
#include <signal.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "support/png_rgb.h"
#include "support/process.h"
#include "support/temp_root.h"

namespace {
namespace fs = std::filesystem;

// The program is looked for beside the main binary: for a KARVEL_BIN of /b/karvel this gives
// /b/sim/fbsnap.
std::string FbSnap() { return (fs::path(KARVEL_BIN).parent_path() / "sim" / "fbsnap").string(); }

// The salt goes into blue alone, which is enough to make two screens with different salts differ
// in every pixel. With salt 0, pixel (3, 1) is stored as 3, 1, 2, 0.
std::string Screen(uint8_t salt) {
    std::string px(800 * 480 * 4, '\0');
    for (size_t i = 0; i < px.size(); i += 4) {
        const size_t x = i / 4 % 800, y = i / 4 / 800;
        px[i] = char(x + salt);   // blue
        px[i + 1] = char(y);      // green
        px[i + 2] = char(x ^ y);  // red
        px[i + 3] = 0;
    }
    return px;
}

int RunSnap(const TempRoot& root, const std::vector<std::string>& args) {
    std::vector<std::string> argv{FbSnap()};
    argv.insert(argv.end(), args.begin(), args.end());
    return WaitExit(Spawn(argv, {}, root.At("/snap.out"), root.At("/snap.err")), 20000);
}

TEST(FbSnap, ConvertsTheScreenFileToRgb) {
    ASSERT_TRUE(fs::exists(FbSnap())) << FbSnap();
    TempRoot root;
    const std::string screen = Screen(0);
    root.Write("/dev/fb0", screen);
    ASSERT_EQ(RunSnap(root, {root.At("/dev/fb0"), root.At("/shot.png")}), 0);
    uint32_t w = 0, h = 0;
    EXPECT_TRUE(SameAsScreen(ReadRgb(root.At("/shot.png"), &w, &h), screen));
    EXPECT_EQ(w, 800u);
    EXPECT_EQ(h, 480u);
    // The finished shot must be the sole trace: no temporary name may remain beside it.
    for (const auto& e : fs::directory_iterator(root.path()))
        EXPECT_EQ(e.path().string().find(".tmp"), std::string::npos) << e.path();
}

TEST(FbSnap, RefusesShortFilesAndBadArguments) {
    TempRoot root;
    root.Write("/dev/fb0", std::string(1000, '\0'));
    // Status 1 stands for a screen file that is too short or missing, status 2 for a command line
    // that is refused: no output name, an interval of zero, or an option it doesn't take.
    EXPECT_EQ(RunSnap(root, {root.At("/dev/fb0"), root.At("/shot.png")}), 1);
    EXPECT_EQ(RunSnap(root, {root.At("/missing"), root.At("/shot.png")}), 1);
    EXPECT_FALSE(root.Exists("/shot.png"));
    EXPECT_EQ(RunSnap(root, {root.At("/dev/fb0")}), 2);
    EXPECT_EQ(RunSnap(root, {root.At("/dev/fb0"), root.At("/shot.png"), "--watch", "0"}), 2);
    EXPECT_EQ(RunSnap(root, {root.At("/dev/fb0"), root.At("/shot.png"), "--every", "1"}), 2);
}

TEST(FbSnap, WatchFollowsTheScreenUntilStopped) {
    TempRoot root;
    root.Write("/dev/fb0", Screen(0));
    const pid_t pid = Spawn({FbSnap(), root.At("/dev/fb0"), root.At("/shot.png"), "--watch", "0.05"}, {},
                            root.At("/snap.out"), root.At("/snap.err"));
    // The child may have read the first screen or not by now; either way the shot has to end up
    // showing this one.
    const std::string changed = Screen(99);
    root.Write("/dev/fb0", changed);
    bool followed = false;
    // Tries for 200 * 25 ms, about 5 seconds, and stops at the first match.
    for (int i = 0; i < 200 && !followed; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
        uint32_t w = 0, h = 0;
        followed = SameAsScreen(ReadRgb(root.At("/shot.png"), &w, &h), changed);
    }
    EXPECT_TRUE(followed);
    // The check above is an EXPECT, so the child is stopped even if it didn't follow. Status 0
    // asks for an orderly end on SIGTERM.
    kill(pid, SIGTERM);
    EXPECT_EQ(WaitExit(pid, 5000), 0);
}
}  // namespace
