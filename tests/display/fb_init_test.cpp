/*
 * Opens screens and checks what comes back: through fbInit on a file below a temporary root, and
 * through fbInitWith on a given ScreenDevice. The file tests write into the back buffer, call
 * fbRealize and read the file again, so they see what has left the program. The other tests expect
 * a null screen, or compare sizes worked out from the colour depth. A temporary root has to exist
 * before fbInit is called, because the device path is looked up below it.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <vector>

#include "core/paths.h"
#include "display/fb.h"
#include "display/screen_device.h"
#include "support/temp_root.h"

namespace {
constexpr uint32_t kSimBytes = 800 * 480 * 4;

// Gives an empty vector when the file can't be opened, so a missing file shows up as a failed
// comparison of sizes.
std::vector<uint8_t> ReadWhole(const std::string& path) {
    std::vector<uint8_t> out;
    int fd = open(path.c_str(), O_RDONLY);
    if (fd < 0) return out;
    uint8_t buf[65536];
    ssize_t n;
    while ((n = read(fd, buf, sizeof buf)) > 0) out.insert(out.end(), buf, buf + n);
    close(fd);
    return out;
}

TEST(SimScreen, FileIsCreatedAndShowsTheBackBuffer) {
    TempRoot root;
    FrameBuffer* fb = fbInit();
    ASSERT_NE(fb, nullptr);
    EXPECT_EQ(fb->width, 800u);
    EXPECT_EQ(fb->height, 480u);
    EXPECT_EQ(fb->pixelSize, 4u);
    EXPECT_EQ(fb->lineSize, 3200u);
    EXPECT_EQ(fb->memSize, kSimBytes);
    EXPECT_EQ(ReadWhole(root.At("/dev/fb0")), std::vector<uint8_t>(kSimBytes, 0));

    // A row of 3200 bytes moves i * 13 on by 128 modulo 256, so without the row number every
    // second row would be the same. With it the shift is 129, and a row copied to a neighbouring
    // place is noticed.
    for (uint32_t i = 0; i < fb->memSize; ++i) fb->back[i] = uint8_t(i * 13 + i / 3200);
    fbRealize(fb);
    EXPECT_EQ(ReadWhole(root.At("/dev/fb0")), std::vector<uint8_t>(fb->back, fb->back + fb->memSize));
    fbRelease(fb);
}

TEST(SimScreen, ShortExistingFileIsSizedToTheScreen) {
    TempRoot root;
    root.Write("/dev/fb0", "old");
    FrameBuffer* fb = fbInit();
    ASSERT_NE(fb, nullptr);
    fb->back[fb->memSize - 1] = 0x42;
    fbRealize(fb);  // would fault past the end of a 3-byte file
    const std::vector<uint8_t> file = ReadWhole(root.At("/dev/fb0"));
    ASSERT_EQ(file.size(), kSimBytes);
    EXPECT_EQ(file.back(), 0x42);
    fbRelease(fb);
}

TEST(SimScreen, UnusableFileGivesNoScreen) {
    {
        // The block ends this temporary root before the test sets a root by hand.
        TempRoot root;
        std::filesystem::create_directories(root.At("/dev/fb0"));
        EXPECT_EQ(fbInit(), nullptr) << "a directory in its place";
    }
    SetKarvelRoot("/nonexistent-karvel-root");
    EXPECT_EQ(fbInit(), nullptr) << "no root to create it in";
    // A failed start must not leave the directories of its path behind.
    EXPECT_FALSE(std::filesystem::exists("/nonexistent-karvel-root"));
}

TEST(BoardScreen, PlainFileIsNotAFramebuffer) {
    TempRoot root;
    // The file is there and holds data, so the refusal has to come from what it is and not from
    // its absence.
    root.Write("/dev/fb0", std::string(4096, '\0'));
    EXPECT_EQ(fbInitWith(BoardScreen()), nullptr);
}

// A screen in plain memory reporting a chosen colour depth.
class FakeScreen final : public ScreenDevice {
public:
    // Read by Open, so it must be set before each fbInitWith.
    uint32_t bits = 0;
    void Prepare() override {}
    bool Open(ScreenInfo* info) override {
        info->width = 10;
        info->height = 4;
        info->bitsPerPixel = bits;
        return true;
    }
    // The memory is the caller's until Unmap frees it, which is why a screen opened with this
    // device is released with the same one.
    uint8_t* Map(ScreenInfo*, uint32_t size) override { return static_cast<uint8_t*>(std::calloc(1, size)); }
    void Close(ScreenInfo*) override {}
    void Unmap(uint8_t* mem, uint32_t) override { std::free(mem); }
};

TEST(ScreenGeometry, DepthSetsPixelSizeAndBufferSizes) {
    struct Case {
        uint32_t bits, pixelSize, memSize;
    };
    // memSize follows the exact bits while pixelSize is rounded up to whole bytes: 10 * 4 pixels
    // of 15 bits are 600 bits or 75 bytes, although a pixel counts as 2. At 4 bits it is 20 bytes
    // with a pixel size of 1.
    const Case cases[] = {{4, 1, 20}, {8, 1, 40}, {15, 2, 75}, {16, 2, 80}, {24, 3, 120}, {32, 4, 160}};
    FakeScreen fake;
    for (const Case& c : cases) {
        fake.bits = c.bits;
        FrameBuffer* fb = fbInitWith(fake);
        ASSERT_NE(fb, nullptr) << c.bits;
        EXPECT_EQ(fb->pixelSize, c.pixelSize) << c.bits;
        EXPECT_EQ(fb->memSize, c.memSize) << c.bits;
        EXPECT_EQ(fb->lineSize, c.pixelSize * 10) << c.bits;
        fbReleaseWith(fb, fake);
    }
    // 12 and 30 bits could be rounded up to whole bytes as 15 is, yet they must be refused. The
    // result is null, so there is nothing to release.
    for (uint32_t bits : {0u, 12u, 30u, 64u}) {
        fake.bits = bits;
        EXPECT_EQ(fbInitWith(fake), nullptr) << bits;
    }
}
}  // namespace
