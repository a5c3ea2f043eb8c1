/*
 * Draws lines, rectangles and whole-buffer copies on screens in plain memory and compares the
 * result pixel by pixel. Most tests start from zeroed buffers and turn what was written into a set
 * of coordinates, so the order of drawing and pixels hit twice don't matter. Where zero bytes or
 * the absence of writing must be seen, the buffers start with another fill.
 */
#include <gtest/gtest.h>

#include <set>
#include <utility>

#include "display/fb.h"
#include "support/temp_root.h"
#include "test_fb.h"

namespace {
using Pixels = std::set<std::pair<int, int>>;

// The pixels of a 4-byte buffer that are no longer zero.
Pixels Changed(const std::vector<uint8_t>& buf, uint32_t width) {
    // Byte offsets become coordinates: with a width of 20, byte 84 belongs to pixel 21, which is
    // (1, 1). Black drawn on zeros would go unnoticed, so the tests use other colours.
    Pixels out;
    for (size_t i = 0; i + 3 < buf.size(); i += 4)
        if (buf[i] | buf[i + 1] | buf[i + 2] | buf[i + 3]) out.insert({int(i / 4 % width), int(i / 4 / width)});
    return out;
}

struct LineCase {
    const char* name;
    int x0, y0, x1, y1;
    Pixels expected;
};

TEST(DrawLine, PlotsTheBresenhamPixels) {
    // A tie steps towards the end point, so a line and its reverse can differ. From (5, 5) to (6,
    // 9) row 7 lies at x = 5.5 and gets 6, while the way back gets 5. Equal end points draw
    // nothing, although both ends of other lines are drawn.
    const LineCase cases[] = {
        {"example", 10, 10, 13, 11, {{10, 10}, {11, 10}, {12, 11}, {13, 11}}},
        {"reversed", 13, 11, 10, 10, {{13, 11}, {12, 11}, {11, 10}, {10, 10}}},
        {"equal end points", 7, 7, 7, 7, {}},
        {"error term at zero", 0, 0, 2, 1, {{0, 0}, {1, 1}, {2, 1}}},
        {"steep", 5, 5, 6, 9, {{5, 5}, {5, 6}, {6, 7}, {6, 8}, {6, 9}}},
        {"steep reversed", 6, 9, 5, 5, {{6, 9}, {6, 8}, {5, 7}, {5, 6}, {5, 5}}},
        {"vertical upwards", 3, 8, 3, 5, {{3, 8}, {3, 7}, {3, 6}, {3, 5}}},
        {"horizontal leftwards", 4, 2, 0, 2, {{0, 2}, {1, 2}, {2, 2}, {3, 2}, {4, 2}}},
    };
    for (const LineCase& c : cases) {
        TestFb t(20, 15, 4);
        DrawLine(c.x0, c.y0, c.x1, c.y1, 255, 255, 255, &t.fb, 0);
        EXPECT_EQ(Changed(t.back, 20), c.expected) << c.name;
    }
}

TEST(DrawLine, ClipsByByteOffset) {
    // A row has 16 bytes and the buffer 48. Point (4, 0) has offset 16, which is also that of (0,
    // 1); point (0, -1) has -16 and is dropped. The last pixel has offset 44, and 44 + 4 reaches
    // the buffer's size.
    const LineCase cases[] = {
        // The buffer's last pixel (3, 2) is never drawn.
        {"last pixel", 1, 2, 3, 2, {{1, 2}, {2, 2}}},
        {"negative offset", 0, -1, 0, 0, {{0, 0}}},
        // Past the right edge a point lands at the start of the next row.
        {"beyond right edge", 4, 0, 5, 0, {{0, 1}, {1, 1}}},
        {"below the buffer", 0, 5, 3, 7, {}},
    };
    for (const LineCase& c : cases) {
        TestFb t(4, 3, 4);
        DrawLine(c.x0, c.y0, c.x1, c.y1, 255, 255, 255, &t.fb, 0);
        EXPECT_EQ(Changed(t.back, 4), c.expected) << c.name;
    }
}

TEST(DrawHorizontalLine, IsHalfOpenAndClipped) {
    struct Case {
        int x0, y, x1;
        Pixels expected;
    };
    // The right end is left out, so 5 to 6 is one pixel and a reversed pair is empty, unlike with
    // DrawLine. The ends are cut to the row: -3 becomes 0 and 25 becomes 8. The buffer's last
    // pixel (7, 3) is drawn here.
    const Case cases[] = {
        {5, 1, 5, {}},
        {5, 1, 6, {{5, 1}}},
        {6, 1, 5, {}},
        {2, 0, 5, {{2, 0}, {3, 0}, {4, 0}}},
        {-3, 2, 2, {{0, 2}, {1, 2}}},
        {6, 3, 25, {{6, 3}, {7, 3}}},
        {0, -1, 8, {}},
        {0, 4, 8, {}},
    };
    for (const Case& c : cases) {
        TestFb t(8, 4, 4);
        DrawHorizontalLine(c.x0, c.y, c.x1, 1, 2, 3, &t.fb, 0);
        EXPECT_EQ(Changed(t.back, 8), c.expected) << c.x0 << "," << c.y << "," << c.x1;
    }
}

TEST(Primitives, WriteBothPixelFormats) {
    struct Case {
        uint8_t r, g, b;
        uint8_t bytes[4];
        uint32_t pixelSize;
    };
    // Two-byte pixels are 5-6-5 with the low byte first: pure red is 0xF800 and is stored as 00
    // F8. Four-byte pixels are blue, green, red and a zero.
    const Case cases[] = {
        {255, 255, 255, {0xFF, 0xFF}, 2},
        {255, 0, 0, {0x00, 0xF8}, 2},
        {0, 255, 0, {0xE0, 0x07}, 2},
        {0, 0, 255, {0x1F, 0x00}, 2},
        {0x12, 0x34, 0x56, {0x56, 0x34, 0x12, 0x00}, 4},
    };
    for (const Case& c : cases) {
        // On a fill of 0xAA the zero in the fourth byte is seen to be written, and the pixel next
        // to the line to be left alone.
        TestFb t(4, 2, c.pixelSize, 0xAA);
        DrawHorizontalLine(0, 0, 1, c.r, c.g, c.b, &t.fb, 0);
        DrawLine(0, 1, 1, 1, c.r, c.g, c.b, &t.fb, 0);
        for (uint32_t i = 0; i < c.pixelSize; ++i) {
            EXPECT_EQ(t.BackAt(0, 0)[i], c.bytes[i]) << int(c.r) << "," << int(c.g) << "," << int(c.b);
            EXPECT_EQ(t.BackAt(0, 1)[i], c.bytes[i]);
        }
        EXPECT_EQ(t.BackAt(2, 0)[0], 0xAA);
    }
}

TEST(Primitives, LeaveEightAndTwentyFourBitScreensAlone) {
    for (uint32_t px : {1u, 3u}) {
        TestFb t(8, 4, px, 0x5A);
        DrawLine(0, 0, 7, 3, 255, 255, 255, &t.fb, 0);
        DrawLine(0, 0, 7, 3, 255, 255, 255, &t.fb, 1);
        DrawHorizontalLine(0, 1, 8, 255, 255, 255, &t.fb, 0);
        EXPECT_EQ(t.back, std::vector<uint8_t>(t.back.size(), 0x5A)) << px;
        EXPECT_EQ(t.background, std::vector<uint8_t>(t.back.size(), 0x5A)) << px;
    }
}

TEST(Primitives, ToBackgroundSelectsTheBackgroundBuffer) {
    TestFb t(8, 4, 4);
    DrawLine(0, 0, 3, 0, 9, 9, 9, &t.fb, 1);
    DrawHorizontalLine(0, 2, 4, 9, 9, 9, &t.fb, 1);
    EXPECT_EQ(Changed(t.back, 8), Pixels{});
    // Four pixels from x = 0 to 3 with both ends, and four from the half-open 0 to 4.
    EXPECT_EQ(Changed(t.background, 8).size(), 8u);
}

TEST(DrawRect, DrawsAClosedOutlineInTheBackBuffer) {
    TestFb t(10, 6, 4);
    TestWorks w;
    w->fb = &t.fb;
    DrawRect(w.get(), 2, 1, 6, 4, 0, 0, 200);
    // The corners belong to two sides but count once in the set: 2 * 5 + 2 * 4 - 4 = 14 pixels.
    Pixels expected;
    for (int x = 2; x <= 6; ++x) expected.insert({{x, 1}, {x, 4}});
    for (int y = 1; y <= 4; ++y) expected.insert({{2, y}, {6, y}});
    EXPECT_EQ(Changed(t.back, 10), expected);
    EXPECT_EQ(Changed(t.background, 10), Pixels{});
    // The buffer belongs to t, so the pointer is given up before either object is destroyed.
    w->fb = nullptr;
}

TEST(Buffers, SetBackThenRealizeShowsExactlyTheBackground) {
    TestFb t(16, 8, 4);
    for (size_t i = 0; i < t.background.size(); ++i) t.background[i] = uint8_t(i * 7 + 3);
    // Screen, back and background now hold three different contents, so leaving out either copy
    // below would show.
    std::fill(t.back.begin(), t.back.end(), 0x11);
    fbSetBack(&t.fb);
    fbRealize(&t.fb);
    EXPECT_EQ(t.screen, t.background);
    EXPECT_EQ(t.back, t.background);
}
}  // namespace
