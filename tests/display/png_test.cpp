/*
 * Writes small PNG files into a temporary directory and has getPng load them by name into the
 * background or the back buffer. The fixture makes that directory the current one, because the
 * names are relative, and fills the three buffers with one known byte. A test can then tell
 * exactly which buffers and pixels a load touched. Accepted pictures are compared with their
 * source pixels, refused ones must change nothing, and a missing one must give a grey ground and a
 * log line.
 */
#include "display/png.h"

#include <gtest/gtest.h>
#include <png.h>
#include <unistd.h>

#include <climits>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "core/log.h"
#include "display/fb.h"
#include "support/temp_root.h"
#include "test_fb.h"

namespace {
// Differs from the grey 96 that stands in for a missing picture, so the two can't be confused.
constexpr uint8_t kFill = 0x5A;

// Writes a picture with libpng's simplified writer; `format` is one of the
// PNG_FORMAT_* values (16-bit for the linear ones, a palette with a colormap).
void WritePng(const std::string& path, uint32_t w, uint32_t h, uint32_t format, const void* pixels,
              const void* colormap = nullptr, uint32_t entries = 0) {
    png_image img{};
    img.version = PNG_IMAGE_VERSION;
    img.width = w;
    img.height = h;
    img.format = format;
    img.colormap_entries = entries;
    // A failed ASSERT leaves just this helper, which must return void for it; the test itself goes
    // on. The zero for the conversion flag keeps linear data at 16 bits, and the zero stride means
    // rows without gaps.
    ASSERT_TRUE(png_image_write_to_file(&img, path.c_str(), 0, pixels, 0, colormap)) << img.message;
}

std::vector<uint8_t> Rgba(uint32_t w, uint32_t h) {
    std::vector<uint8_t> px(size_t(w) * h * 4);
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x) {
            uint8_t* p = &px[(size_t(y) * w + x) * 4];
            p[0] = uint8_t(x * 3 + y);  // noise, so that a truncated file is really cut short
            p[1] = uint8_t(y * 5 + x * x);
            p[2] = uint8_t(x ^ y);
            // An alpha that is neither 0 nor 255: the tests expect the colours unchanged, so
            // blending by alpha would fail them.
            p[3] = 77;
        }
    return px;
}

class GetPng : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_NE(getcwd(oldCwd, sizeof oldCwd), nullptr);
        ASSERT_EQ(chdir(root.path().c_str()), 0);
        w->fb = &t.fb;
    }
    void TearDown() override {
        // Members are destroyed in reverse order, t before w, so w must not keep a pointer into t.
        // The directory is changed back while root still exists.
        w->fb = nullptr;
        EXPECT_EQ(chdir(oldCwd), 0);
    }
    // The name is given without its ending: "quarter" loads quarter.png from the current
    // directory.
    void Load(const char* name, int toBackground) {
        std::snprintf(w->ImgName, sizeof w->ImgName, "%s", name);
        getPng(w.get(), toBackground);
    }
    // Looks at the screen too, since a load into the back buffer is shown at once.
    bool Untouched() const {
        const std::vector<uint8_t> fill(t.back.size(), kFill);
        return t.back == fill && t.background == fill && t.screen == fill;
    }

    char oldCwd[PATH_MAX]{};
    TempRoot root;
    TestWorks w;
    TestFb t{800, 480, 4, kFill};
};

TEST_F(GetPng, QuarterPictureCoversOnlyTheTopLeft) {
    const std::vector<uint8_t> px = Rgba(400, 240);
    WritePng("quarter.png", 400, 240, PNG_FORMAT_RGBA, px.data());
    Load("quarter", 1);
    // The picture is neither scaled nor centred. Its rows are 400 pixels long and the screen's
    // 800, so a mixed-up row length would show from row 1 on.
    for (uint32_t y = 0; y < 480; ++y)
        for (uint32_t x = 0; x < 800; ++x) {
            const uint8_t* got = &t.background[(size_t(y) * 800 + x) * 4];
            if (x < 400 && y < 240) {
                const uint8_t* src = &px[(size_t(y) * 400 + x) * 4];
                const uint8_t want[4] = {src[2], src[1], src[0], 0};
                ASSERT_EQ(std::memcmp(got, want, 4), 0) << x << "," << y;
            } else {
                const uint8_t want[4] = {kFill, kFill, kFill, kFill};
                ASSERT_EQ(std::memcmp(got, want, 4), 0) << x << "," << y;
            }
        }
    EXPECT_EQ(t.back, std::vector<uint8_t>(t.back.size(), kFill));
}

TEST_F(GetPng, IntoTheBackBufferIsShownAtOnce) {
    const std::vector<uint8_t> px = Rgba(800, 480);
    WritePng("full.png", 800, 480, PNG_FORMAT_RGBA, px.data());
    Load("full", 0);
    // Pixel 801 is (1, 1). The first byte on the screen is blue, which is the third one in the
    // RGBA source.
    EXPECT_EQ(t.back[4 * 801], px[4 * 801 + 2]);
    EXPECT_EQ(t.screen, t.back);
    EXPECT_EQ(t.background, std::vector<uint8_t>(t.back.size(), kFill));
}

TEST_F(GetPng, RefusedPicturesLeaveEveryBufferAlone) {
    // Large enough to supply both a row one pixel too wide and a column one pixel too tall.
    const std::vector<uint8_t> rgba = Rgba(801, 481);
    const std::vector<uint16_t> wide(size_t(4) * 4 * 4, 0x1234);
    const std::vector<uint8_t> indices(16, 1);
    const uint8_t palette[2 * 3] = {0, 0, 0, 255, 255, 255};
    WritePng("rgb.png", 4, 4, PNG_FORMAT_RGB, rgba.data());
    WritePng("palette.png", 4, 4, PNG_FORMAT_RGB_COLORMAP, indices.data(), palette, 2);
    WritePng("deep.png", 4, 4, PNG_FORMAT_LINEAR_RGB_ALPHA, wide.data());
    WritePng("wide.png", 801, 1, PNG_FORMAT_RGBA, rgba.data());
    WritePng("tall.png", 1, 481, PNG_FORMAT_RGBA, rgba.data());
    WritePng("cut.png", 800, 480, PNG_FORMAT_RGBA, Rgba(800, 480).data());
    // The header stays intact and the size is allowed, so the damage appears only while the rows
    // are read. Rows must therefore not reach a buffer before the whole picture has been decoded.
    std::filesystem::resize_file("cut.png", std::filesystem::file_size("cut.png") / 2);
    root.Write("/text.png", "this is not a picture");
    // A signature followed by a header chunk whose CRC is wrong.
    const char header[] =
        "\x89PNG\r\n\x1A\n\0\0\0\x0D"
        "IHDR\0\0\0\x04\0\0\0\x04\x08\x06\0\0\0XXXX";
    // The length is passed because the header contains zero bytes; the 1 taken off is the
    // literal's own terminator.
    root.Write("/header.png", std::string(header, sizeof header - 1));
    for (const char* name : {"rgb", "palette", "deep", "wide", "tall", "cut", "text", "header"}) {
        Load(name, 1);
        EXPECT_TRUE(Untouched()) << name;
        Load(name, 0);
        EXPECT_TRUE(Untouched()) << name;
    }
}

// No picture at all: one line names the file in full, and a plain grey
// stands in, so that no earlier picture stays behind and dark texts show.
TEST_F(GetPng, AMissingPictureIsNamedInFullAndAPlainGroundStandsIn) {
    std::vector<uint8_t> grey(t.back.size(), 96);
    // The fourth byte of a pixel is zero, as in loaded pictures.
    for (size_t i = 3; i < grey.size(); i += 4) grey[i] = 0;
    const std::vector<uint8_t> fill(t.back.size(), kFill);
    LogOpen(true);
    testing::internal::CaptureStderr();
    Load("missing", 1);
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find(root.path() + "/missing.png image could not be opened (No such file or directory)"),
              std::string::npos)
        << log;
    EXPECT_EQ(t.background, grey);
    EXPECT_EQ(t.back, fill);
    EXPECT_EQ(t.screen, fill);
    Load("missing", 0);
    EXPECT_EQ(t.back, grey);
    EXPECT_EQ(t.screen, grey) << "shown at once";
}

TEST_F(GetPng, SixteenBitScreenIsRefused) {
    TestFb small(800, 480, 2, kFill);
    w->fb = &small.fb;
    const std::vector<uint8_t> px = Rgba(4, 4);
    WritePng("ok.png", 4, 4, PNG_FORMAT_RGBA, px.data());
    // The picture itself is acceptable on a four-byte screen, so the pixel size is the one reason
    // left to refuse it.
    Load("ok", 1);
    EXPECT_EQ(small.background, std::vector<uint8_t>(small.background.size(), kFill));
}
}  // namespace
