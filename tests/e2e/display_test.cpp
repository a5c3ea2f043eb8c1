// The controller's display loop in the simulated platform: live telemetry
// from the amplifier emulator moves the needles in the screen file.

#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <string>
#include <thread>

#include "support/fonts.h"
#include "support/process.h"
#include "support/sim_root.h"
#include "support/temp_root.h"

namespace {
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int kW = 800, kH = 480;

struct Screen {
    std::string bytes;
    bool Red(int x, int y) const {
        if (x < 0 || y < 0 || x >= kW || y >= kH || bytes.size() < size_t(kW) * kH * 4) return false;
        const auto* p = reinterpret_cast<const unsigned char*>(bytes.data()) + (size_t(y) * kW + x) * 4;
        return p[0] == 0 && p[1] == 0 && p[2] == 255;
    }
    // Red pixels along the line from the left meter's pivot to `end`, a
    // couple of pixels either side allowed for the drawn needle's width.
    bool NeedleTo(int ex, int ey) const {
        for (double t : {0.3, 0.5, 0.7, 0.9}) {
            const int x = int(std::lround(210 + t * (ex - 210)));
            const int y = int(std::lround(260 + t * (ey - 260)));
            bool hit = false;
            for (int dx = -2; dx <= 2 && !hit; ++dx)
                for (int dy = -2; dy <= 2 && !hit; ++dy) hit = Red(x + dx, y + dy);
            if (!hit) return false;
        }
        return true;
    }
};

// End points of the left needle at 0 W and at 30 W, half of the scale.
constexpr int kRestX = 62, kRestY = 125;
constexpr int kHalfX = 209, kHalfY = 74;

bool WaitForNeedle(const std::string& fb, int ex, int ey, bool present, int timeoutMs) {
    const auto end = Clock::now() + std::chrono::milliseconds(timeoutMs);
    do {
        if (Screen{ReadFile(fb)}.NeedleTo(ex, ey) == present) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    } while (Clock::now() < end);
    return false;
}

TEST(Display, NeedleFollowsTheEmulatorsForwardPower) {
    TempRoot root;
    CopySimFiles(root);
    ASSERT_TRUE(PlaceFonts(root));
    AmpEmu emu(root.path());
    const std::string err = root.At("/karvel.err");
    const std::string fb = root.At("/dev/fb0");
    pid_t pid = Spawn({KARVEL_BIN}, {"KARVEL_ROOT=" + root.path(), "KARVEL_PLATFORM=sim"}, root.At("/karvel.out"), err,
                      ArtDir());

    // The splash first, then the display loop takes the screen.
    ASSERT_NE(WaitForText(err, "Time Loading ...10..", 15000), std::string::npos) << ReadFile(err);
    ASSERT_NE(WaitForText(err, "Timer thread started", 30000), std::string::npos) << ReadFile(err);
    EXPECT_TRUE(WaitForNeedle(fb, kRestX, kRestY, true, 5000)) << "needle at rest without carrier";

    // 1.5 W of drive and 13 dB of gain give 30 W. Frames follow every 40 ms;
    // the bound only absorbs slow sanitizer builds.
    emu.Control("drive 1.5");
    emu.Control("tx 1");
    EXPECT_TRUE(WaitForNeedle(fb, kHalfX, kHalfY, true, 3000)) << "needle at half scale";
    EXPECT_TRUE(WaitForNeedle(fb, kRestX, kRestY, false, 1000)) << "and no longer at rest";

    emu.Control("tx 0");
    EXPECT_TRUE(WaitForNeedle(fb, kRestX, kRestY, true, 3000)) << "back at rest";

    ASSERT_EQ(kill(pid, SIGTERM), 0);
    EXPECT_EQ(WaitExit(pid, 15000), 0);
    const std::string trace = ReadFile(err);
    EXPECT_NE(trace.find("Timer operations end"), std::string::npos);
    EXPECT_NE(trace.find("Communicator joined Time end"), std::string::npos);
    EXPECT_EQ(trace.find("my_temp:"), std::string::npos) << "the board command runs";
}

}  // namespace
