#include <gtest/gtest.h>
#include <png.h>

#include <filesystem>
#include <string>
#include <vector>

#include "core/platform.h"
#include "support/temp_root.h"

namespace {
namespace fs = std::filesystem;
constexpr int kW = 800, kH = 480;

std::vector<uint8_t> ReadRgb(const std::string& path) {
    png_image img{};
    img.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&img, path.c_str())) return {};
    img.format = PNG_FORMAT_RGB;
    std::vector<uint8_t> px(PNG_IMAGE_SIZE(img));
    if (img.width != kW || img.height != kH || !png_image_finish_read(&img, nullptr, px.data(), 0, nullptr)) return {};
    return px;
}
}  // namespace

TEST(BoardCommands, ScreenshotStandInWritesTheScreenFileAsPng) {
    TempRoot root;
    const std::string src = __FILE__;
    const fs::path tool = src.substr(0, src.rfind("/tests/")) + "/sim/root/usr/bin/fbgrab";
    fs::create_directories(root.At("/usr/bin"));
    fs::copy_file(tool, root.At("/usr/bin/fbgrab"));
    std::string fb(size_t(kW) * kH * 4, '\0');
    for (size_t i = 0; i < size_t(kW) * kH; ++i) {  // B,G,R,0 in the screen file
        fb[i * 4] = char(i % 251);
        fb[i * 4 + 1] = char(i % 13);
        fb[i * 4 + 2] = char(i / kW);
    }
    root.Write("/dev/fb0", fb);
    EXPECT_EQ(Runner().Run("/usr/bin/fbgrab /tmp/screen.png >/dev/null 2>&1 </dev/null", kScreenshotLimit), 0);
    const std::vector<uint8_t> png = ReadRgb(root.At("/tmp/screen.png"));
    ASSERT_EQ(png.size(), size_t(kW) * kH * 3);
    for (size_t i : {size_t(0), size_t(kW) * 100 + 333, size_t(kW) * kH - 1}) {
        SCOPED_TRACE(i);
        EXPECT_EQ(png[i * 3], uint8_t(i / kW));
        EXPECT_EQ(png[i * 3 + 1], uint8_t(i % 13));
        EXPECT_EQ(png[i * 3 + 2], uint8_t(i % 251));
    }
    EXPECT_NE(Runner().Run("/usr/bin/fbgrab screen.png", kScreenshotLimit), 0);  // a relative name is refused
    EXPECT_FALSE(root.Exists("/tmp/screen.png.part"));
}
