/*
 * Draws text into screens in plain memory and checks pixels and widths. Exact colours are tested
 * for the blending alone; the other tests mostly compare two drawings that must agree, such as
 * cached and uncached, cut and whole, or one call and two. The fixture places the fonts under a
 * temporary root and loads two faces into fixed slots before each test. Slots and the glyph cache
 * switch are shared by the whole program, so tests that change them load the slot again or rely on
 * the fixture to restore the switch.
 */
#include "display/ttf.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "core/log.h"
#include "core/paths.h"
#include "display/fb.h"
#include "support/fonts.h"
#include "support/temp_root.h"
#include "test_fb.h"

namespace {
constexpr const char* kSans = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
constexpr const char* kOblique = "/usr/share/fonts/truetype/dejavu/DejaVuSans-Oblique.ttf";
constexpr int kFont = 14;
constexpr int kOtherFont = 15;

class Text : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(PlaceFonts(root));
        TTFLoad(RootPath(kSans).c_str(), 22, kFont);
        TTFLoad(RootPath(kOblique).c_str(), 30, kOtherFont);
        ASSERT_GT(getStringSpace(kFont, "A"), 0);
    }
    // Some tests switch the cache off; this puts it back even after a failed assertion.
    void TearDown() override { TTFSetGlyphCache(true); }

    // The back buffer after drawing `text` on a clean one.
    static std::vector<uint8_t> Draw(int font, int x, int y, const char* text) {
        TestFb t(320, 80, 4, 0x20);
        putString(font, x, y, text, 250, 150, 0, &t.fb, 0, 0, 0, 0);
        return t.back;
    }
    // Must keep the size and fill that Draw uses, or the comparisons with an empty drawing fail.
    static const std::vector<uint8_t>& Clean() {
        static const std::vector<uint8_t> clean(320 * 80 * 4, 0x20);
        return clean;
    }

    TempRoot root;
};

TEST_F(Text, StartUpTableFillsElevenSlots) {
    LoadFonts();
    // Of the slots 0 to 11 only 3 stays empty, which leaves eleven; an empty slot measures 0.
    for (int s = 0; s < 12; ++s) EXPECT_EQ(getStringSpace(s, "M") > 0, s != 3) << "slot " << s;
    EXPECT_GT(getStringSpace(9, "KARVEL"), getStringSpace(5, "KARVEL"));
}

// A slot whose file is missing or no font draws in the built-in font (DejaVu
// Sans, so the screens keep their layout), and one log line names the file.
TEST_F(Text, MissingOrBadFontDrawsInTheBuiltInFont) {
    root.Write("/opt/fonts/notafont.ttf", "plain text, not a face");
    TTFLoad(RootPath(kSans).c_str(), 22, kFont);
    const std::vector<uint8_t> real = Draw(kFont, 10, 40, "Hello");
    struct Case {
        const char* path;
        // A format string: its %s takes the full path of the case.
        const char* why;
    } const cases[] = {
        {"/opt/fonts/missing.ttf",
         "FreeType: file error: %s (No such file or directory); slot 15 draws in the built-in font"},
        {"/opt/fonts/notafont.ttf",
         "FreeType: file format not supported: %s (not a font FreeType reads); slot 15 draws in the built-in font"},
    };
    LogOpen(true);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        // Puts a different face into the slot first. If the failed load simply left the old face
        // there, the width and the pixels below would not match.
        TTFLoad(RootPath(kOblique).c_str(), 30, kOtherFont);
        testing::internal::CaptureStderr();
        TTFLoad(RootPath(c.path).c_str(), 22, kOtherFont);
        const std::string log = testing::internal::GetCapturedStderr();
        char line[256];
        snprintf(line, sizeof line, c.why, RootPath(c.path).c_str());
        EXPECT_NE(log.find(line), std::string::npos) << log;
        EXPECT_EQ(getStringSpace(kOtherFont, "Hello"), getStringSpace(kFont, "Hello"));
        EXPECT_EQ(Draw(kOtherFont, 10, 40, "Hello"), real);
    }
    // Just below the first slot, just past the last one, and far beyond: these have no built-in
    // font to fall back on.
    for (int bad : {-1, kFontSlots, 3 + kFontSlots * 2}) {
        EXPECT_EQ(getStringSpace(bad, "Hello"), 0);
        EXPECT_EQ(Draw(bad, 10, 40, "Hello"), Clean());
    }
}

TEST_F(Text, EmptyStringDrawsNothingAndHasNoWidth) {
    EXPECT_EQ(getStringSpace(kFont, ""), 0);
    EXPECT_EQ(Draw(kFont, 10, 40, ""), Clean());
}

TEST_F(Text, BlendingIsExactAtBothEndsAndTruncatesBetween) {
    struct Case {
        uint8_t a, r, g, b;
        uint8_t old[4], want[4];
    };
    // The old and wanted bytes are blue, green, red and a fourth that ends as 0, while the colour
    // is given as red, green, blue. In the last case blue is 254 * 254 / 255 = 253.004, cut to
    // 253, and red is 254 * 1 / 255 = 0.996, cut to 0.
    const Case cases[] = {
        {255, 10, 20, 30, {200, 100, 50, 9}, {30, 20, 10, 0}},
        {0, 10, 20, 30, {200, 100, 50, 0}, {200, 100, 50, 0}},
        {128, 255, 0, 0, {255, 0, 0, 0}, {127, 0, 128, 0}},
        {1, 254, 0, 0, {254, 0, 0, 0}, {253, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        uint8_t px[4] = {c.old[0], c.old[1], c.old[2], c.old[3]};
        BlendPixel(px, c.a, c.r, c.g, c.b);
        EXPECT_EQ(std::vector<uint8_t>(px, px + 4), std::vector<uint8_t>(c.want, c.want + 4)) << int(c.a);
    }
    // A solid stem reaches full coverage; outside the glyph nothing changes.
    TestFb t(60, 60, 4, 0x20);
    putString(kOtherFont, 20, 40, "l", 250, 150, 0, &t.fb, 0, 0, 0, 0);
    int exact = 0;
    for (size_t i = 0; i < t.back.size(); i += 4) {
        const uint8_t* p = &t.back[i];
        // The text colour 250, 150, 0 in the order of the buffer.
        if (p[0] == 0 && p[1] == 150 && p[2] == 250) ++exact;
        const int x = int(i / 4 % 60), y = int(i / 4 / 60);
        if (x < 20 || y > 45) {
            EXPECT_EQ(p[0] | p[1] << 8 | p[2] << 16, 0x202020) << x << "," << y;
        }
    }
    EXPECT_GT(exact, 10);
}

// The lowest bitmap row sits on the row of the baseline plus the descent, and
// the bitmap starts at the pen, without the left bearing.
TEST_F(Text, GlyphsStandOnTheBaselineFromThePen) {
    // Starts out empty: the minima are larger than any coordinate here and maxY is -1.
    struct Box {
        int minX = 1 << 20, minY = 1 << 20, maxY = -1;
        int topWidth = 0, bottomWidth = 0;
    };
    auto boxOf = [](const char* text) {
        TestFb t(60, 60, 4, 0x20);
        putString(kOtherFont, 20, 40, text, 250, 150, 0, &t.fb, 0, 0, 0, 0);
        Box b;
        for (size_t i = 0; i < t.back.size(); i += 4)
            if (t.back[i] != 0x20 || t.back[i + 1] != 0x20 || t.back[i + 2] != 0x20) {
                b.minX = std::min(b.minX, int(i / 4 % 60));
                b.minY = std::min(b.minY, int(i / 4 / 60));
                b.maxY = std::max(b.maxY, int(i / 4 / 60));
            }
        // The test of maxY keeps an empty drawing from reading row 1 << 20, far outside the
        // buffer.
        for (int x = 0; x < 60 && b.maxY >= 0; ++x) {
            // Blue alone will do: the text has none, so even a coverage of 1 lowers 32 to 32 * 254
            // / 255, cut to 31.
            b.topWidth += t.BackAt(x, b.minY)[0] != 0x20;
            b.bottomWidth += t.BackAt(x, b.maxY)[0] != 0x20;
        }
        return b;
    };
    EXPECT_EQ(boxOf("l").maxY, 40);
    EXPECT_EQ(boxOf("l").minX, 20);
    EXPECT_GT(boxOf("p").maxY, 44);
    // The bar of the T is its widest part and must be in the top row, the thin stem in the bottom
    // one.
    EXPECT_GT(boxOf("T").topWidth, 3 * boxOf("T").bottomWidth) << "upright, not flipped";
}

// Text crossing an edge is cut there: the screen shows exactly its part of the
// same text drawn on a larger screen, and nothing wraps onto another row.
TEST_F(Text, TextIsClippedAtEveryEdgeOfTheScreen) {
    // The large screen is the small one with 60 more pixels on each side, so (x, y) here is (x +
    // 60, y + 60) there.
    constexpr int kSmallW = 120, kSmallH = 60, kMargin = 60;
    struct Case {
        const char* edge;
        int x, y;
    };
    const Case cases[] = {
        {"right", 80, 30}, {"left", -20, 30}, {"top", 10, 8}, {"bottom", 10, 66}, {"bottom right", 85, 62},
    };
    for (const Case& c : cases) {
        TestFb small(kSmallW, kSmallH, 4, 0x20);
        TestFb large(kSmallW + 2 * kMargin, kSmallH + 2 * kMargin, 4, 0x20);
        putString(kFont, c.x, c.y, "Remote", 250, 150, 0, &small.fb, 0, 0, 0, 0);
        putString(kFont, c.x + kMargin, c.y + kMargin, "Remote", 250, 150, 0, &large.fb, 0, 0, 0, 0);
        int wrong = 0, inked = 0;
        for (int y = 0; y < kSmallH; ++y)
            for (int x = 0; x < kSmallW; ++x) {
                const uint8_t* want = large.BackAt(x + kMargin, y + kMargin);
                wrong += !std::equal(want, want + 4, small.BackAt(x, y));
                // Counts text inside the window, since two empty screens would agree as well.
                inked += want[0] != 0x20;
            }
        EXPECT_EQ(wrong, 0) << c.edge;
        EXPECT_GT(inked, 0) << c.edge << ": part of the text is on the screen";
    }
}

TEST_F(Text, StringSpaceIsHowFarThePenMoves) {
    for (const char* text : {"Hello, w\xC3\xB6rld", "TUNE  1.25", "W\xE2\x82\xAC"}) {
        const std::string joined = std::string(text) + "X";
        TestFb t(320, 80, 4, 0x20);
        putString(kFont, 7, 40, text, 250, 150, 0, &t.fb, 0, 0, 0, 0);
        // The X starts where the measured width ends. The result must equal one call with the
        // joined text, so the width has to count characters of two and three bytes once, and the
        // last advance must not depend on what follows.
        putString(kFont, 7 + getStringSpace(kFont, text), 40, "X", 250, 150, 0, &t.fb, 0, 0, 0, 0);
        EXPECT_EQ(t.back, Draw(kFont, 7, 40, joined.c_str())) << text;
    }
}

TEST_F(Text, MalformedBytesDrawTheGlyphOfCodeZero) {
    // Split in two because a hex escape takes in as many hex digits as follow: "\x80A" would be
    // read as one number.
    const char* loneContinuation =
        "\x80"
        "A";
    // C3 announces a second byte that 41 can't be, and 80 is a second byte without a first; both
    // must give the same picture.
    EXPECT_EQ(Draw(kFont, 10, 40, "\xC3\x41"), Draw(kFont, 10, 40, loneContinuation));
    EXPECT_NE(Draw(kFont, 10, 40, "\xC3\x41"), Draw(kFont, 10, 40, "A"));
    // A character the font lacks maps to the same glyph 0.
    EXPECT_EQ(Draw(kFont, 10, 40, "\xF5"), Draw(kFont, 10, 40, "\xEE\x80\x80"));
    // Two bytes, one glyph.
    EXPECT_EQ(getStringSpace(kFont, "\xC3\xA9"), getStringSpace(kFont, "e"));
    EXPECT_NE(Draw(kFont, 10, 40, "\xC3\xA9"), Draw(kFont, 10, 40, "e"));
}

TEST_F(Text, CachedGlyphsDrawTheSamePixels) {
    const char* text = "Aé gy 120W ÄÖ ->";
    for (int font : {kFont, kOtherFont}) {
        // The reference comes from drawing without the cache, before it is switched on.
        TTFSetGlyphCache(false);
        const std::vector<uint8_t> plain = Draw(font, 33, 50, text);
        const int width = getStringSpace(font, text);
        TTFSetGlyphCache(true);
        // The kept glyphs must not depend on where they were first drawn, nor be mixed up between
        // the two fonts of the loop.
        Draw(font, 3, 30, text);  // fills the cache at another position
        EXPECT_EQ(Draw(font, 33, 50, text), plain) << font;
        EXPECT_EQ(getStringSpace(font, text), width) << font;
        EXPECT_NE(plain, Clean());
    }
}

TEST_F(Text, ThreadsDrawingInOneFontDoNotDisturbEachOther) {
    for (bool cached : {false, true}) {
        TTFSetGlyphCache(cached);
        // Taken before the threads start, so the reference can't suffer from the disturbance being
        // looked for.
        const std::vector<uint8_t> ref = Draw(kFont, 5, 40, "FORWARD 59.9W");
        const int width = getStringSpace(kFont, "SWR 1.25");
        // One counter for each thread, so they need no lock; the sums are read after the joins.
        std::vector<int> bad(4, 0);
        std::vector<std::thread> threads;
        for (int i = 0; i < 4; ++i)
            threads.emplace_back([&, i] {
                for (int n = 0; n < 30; ++n) {
                    if (Draw(kFont, 5, 40, "FORWARD 59.9W") != ref) ++bad[i];
                    if (getStringSpace(kFont, "SWR 1.25") != width) ++bad[i];
                }
            });
        // The threads use ref, width and bad by reference, so they must end before this round of
        // the loop does.
        for (auto& th : threads) th.join();
        EXPECT_EQ(bad, std::vector<int>(4, 0)) << "cache " << cached;
    }
}
}  // namespace
