#include <gtest/gtest.h>
#include <png.h>
#include <signal.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "support/process.h"
#include "support/temp_root.h"

namespace {
namespace fs = std::filesystem;

std::string FbSnap() { return (fs::path(KARVEL_BIN).parent_path() / "sim" / "fbsnap").string(); }

std::string Screen(uint8_t salt) {
    std::string px(800 * 480 * 4, '\0');
    for (size_t i = 0; i < px.size(); i += 4) {
        const size_t x = i / 4 % 800, y = i / 4 / 800;
        px[i] = char(x + salt);       // blue
        px[i + 1] = char(y);          // green
        px[i + 2] = char(x ^ y);      // red
        px[i + 3] = 0;
    }
    return px;
}

// The PNG as 8-bit RGB, or empty when it cannot be read.
std::vector<uint8_t> ReadRgb(const std::string& path, uint32_t* w, uint32_t* h) {
    png_image img{};
    img.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&img, path.c_str())) return {};
    img.format = PNG_FORMAT_RGB;
    std::vector<uint8_t> px(PNG_IMAGE_SIZE(img));
    if (!png_image_finish_read(&img, nullptr, px.data(), 0, nullptr)) return {};
    *w = img.width;
    *h = img.height;
    return px;
}

bool SameAsScreen(const std::vector<uint8_t>& rgb, const std::string& screen) {
    if (rgb.size() != screen.size() / 4 * 3) return false;
    for (size_t i = 0, j = 0; i < screen.size(); i += 4, j += 3)
        if (rgb[j] != uint8_t(screen[i + 2]) || rgb[j + 1] != uint8_t(screen[i + 1]) ||
            rgb[j + 2] != uint8_t(screen[i]))
            return false;
    return true;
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
    for (const auto& e : fs::directory_iterator(root.path()))
        EXPECT_EQ(e.path().string().find(".tmp"), std::string::npos) << e.path();
}

TEST(FbSnap, RefusesShortFilesAndBadArguments) {
    TempRoot root;
    root.Write("/dev/fb0", std::string(1000, '\0'));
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
    const pid_t pid = Spawn({FbSnap(), root.At("/dev/fb0"), root.At("/shot.png"), "--watch", "0.05"},
                            {}, root.At("/snap.out"), root.At("/snap.err"));
    const std::string changed = Screen(99);
    root.Write("/dev/fb0", changed);
    bool followed = false;
    for (int i = 0; i < 200 && !followed; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
        uint32_t w = 0, h = 0;
        followed = SameAsScreen(ReadRgb(root.At("/shot.png"), &w, &h), changed);
    }
    EXPECT_TRUE(followed);
    kill(pid, SIGTERM);
    EXPECT_EQ(WaitExit(pid, 5000), 0);
}
}  // namespace
