// A screen that copies only what changed must show exactly what the whole
// copies show, whatever was drawn, wherever (clipped lines wrap by byte
// offset), and whatever replaced the background.

#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <string>
#include <vector>

#include "core/paths.h"
#include "display/fb.h"
#include "display/fb_changes.h"
#include "display/ttf.h"
#include "support/fonts.h"
#include "support/temp_root.h"
#include "test_fb.h"

namespace {
constexpr int kFont = 14;

// The same drawing on a tracked and on an untracked screen.
struct Pair {
    Pair(uint32_t w, uint32_t h, uint32_t px) : tracked(w, h, px), whole(w, h, px) {
        fbTrackChanges(&tracked.fb, true);
        Picture(1);
    }
    ~Pair() { fbTrackChanges(&tracked.fb, false); }

    // A new background on both, as a picture load brings it.
    void Picture(uint32_t seed) {
        fbMarkBackground(&tracked.fb);
        for (size_t i = 0; i < tracked.background.size(); ++i)
            tracked.background[i] = whole.background[i] = uint8_t(i * 7 + i / 97 + seed * 31);
    }
    template <typename Draw>
    void Both(Draw&& draw) {
        draw(&tracked.fb);
        draw(&whole.fb);
    }
    void Pass(const std::vector<std::function<void(FrameBuffer*)>>& draws) {
        Both(fbSetBack);
        for (const auto& d : draws) Both(d);
        Both(fbRealize);
    }
    TestFb tracked, whole;
};

std::function<void(FrameBuffer*)> RandomDraw(std::mt19937& rng, bool text) {
    std::uniform_int_distribution<int> kind(0, text ? 3 : 2), x(-60, 260), y(-30, 130), c(0, 255);
    const int a = x(rng), b = y(rng), d = x(rng), e = y(rng);
    const uint8_t r = uint8_t(c(rng)), g = uint8_t(c(rng)), bl = uint8_t(c(rng));
    switch (kind(rng)) {
        case 0:
            return [=](FrameBuffer* fb) { DrawLine(a, b, d, e, r, g, bl, fb, 0); };
        case 1:
            return [=](FrameBuffer* fb) { DrawHorizontalLine(a, b, d, r, g, bl, fb, 0); };
        case 2:  // short lines near the edges, where clipping wraps onto other rows
            return [=](FrameBuffer* fb) { DrawLine(a % 8 + 197, b, a % 8 + 203, b + 3, r, g, bl, fb, 0); };
        default: {
            // Half of the texts come again pass after pass, as labels do,
            // some of them cut by an edge.
            struct Label {
                int x, y;
                const char* text;
            };
            static const Label kLabels[] = {{10, 30, "MEM"}, {150, 95, "VIEW 5"}, {-8, 60, "Edge"},
                                            {185, 20, "Wx"}, {60, 110, "Low"}};
            if (rng() % 2) {
                const Label& l = kLabels[rng() % std::size(kLabels)];
                const uint8_t shade = rng() % 2 ? 255 : 40;
                return [=](FrameBuffer* fb) { putString(kFont, l.x, l.y, l.text, shade, 200, 0, fb, 0, 0, 0, 0); };
            }
            const std::string s = "Ab" + std::to_string(a) + "W%";
            return [=](FrameBuffer* fb) { putString(kFont, a, b, s.c_str(), r, g, bl, fb, 0, 0, 0, 0); };
        }
    }
}

class FbChangesTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(PlaceFonts(root));
        TTFLoad(RootPath("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf").c_str(), 22, kFont);
    }
    TempRoot root;
};

TEST_F(FbChangesTest, RandomPassesShowWhatWholeCopiesShow) {
    for (uint32_t px : {4u, 2u}) {
        Pair p(200, 100, px);
        std::mt19937 rng(px * 1000 + 7);
        for (int pass = 0; pass < 300; ++pass) {
            if (pass % 37 == 36) p.Picture(uint32_t(pass));
            // Another size in the same slot: texts drawn before are not reused.
            if (pass % 100 == 50)
                TTFLoad(RootPath("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf").c_str(), 18 + pass % 7, kFont);
            std::vector<std::function<void(FrameBuffer*)>> draws;
            // Some passes draw nothing: what the last one drew must go.
            const int n = pass % 5 == 0 ? 0 : int(rng() % 12);
            for (int i = 0; i < n; ++i) draws.push_back(RandomDraw(rng, px == 4));
            p.Pass(draws);
            ASSERT_EQ(p.tracked.back, p.whole.back) << "pixel size " << px << ", pass " << pass;
            ASSERT_EQ(p.tracked.screen, p.whole.screen) << "pixel size " << px << ", pass " << pass;
        }
    }
}

// Up to two layers, a grid and a bar of fills across part of it, each in
// one of two forms or absent, with other drawing between their lines and
// around them.
std::vector<std::function<void(FrameBuffer*)>> LayerPass(std::mt19937& rng, int grid, int bar, bool text) {
    std::vector<std::function<void(FrameBuffer*)>> draws;
    const auto others = [&] {
        for (int n = int(rng() % 3); n > 0; --n) draws.push_back(RandomDraw(rng, text));
        // Now and then a new picture in the middle of a pass.
        if (rng() % 25 == 0)
            draws.push_back([seed = uint8_t(rng())](FrameBuffer* fb) {
                fbMarkBackground(fb);
                for (uint32_t i = 0; i < fb->memSize; ++i) fb->background[i] = uint8_t(i / 5 + seed);
            });
    };
    const auto line = [&](std::string key, auto draw) {
        draws.push_back([=](FrameBuffer* fb) {
            FbLayer layer(fb, key);
            draw(fb);
        });
    };
    others();
    for (int i = 0; i < 6; ++i) {
        const int x = 12 + i * (30 + grid), y = 8 + i * (14 + grid);
        const uint8_t shade = uint8_t(100 + grid * 40);
        if (grid) {
            const std::string key = "grid" + std::to_string(grid);
            line(key, [=](FrameBuffer* fb) { DrawLine(x, 5, x, 95, shade, shade, shade, fb, 0); });
            line(key, [=](FrameBuffer* fb) { DrawHorizontalLine(-5, y, 185 + grid * 30, shade, 90, shade, fb, 0); });
        }
        if (bar && i < 3)
            line("bar" + std::to_string(bar), [=](FrameBuffer* fb) {
                for (int row = 60 + i * 4; row < 64 + i * 4; ++row) DrawHorizontalLine(20 * bar, row, 150, 40, 40, 90, fb, 0);
            });
        if (rng() % 3 == 0) others();
    }
    others();
    return draws;
}

TEST_F(FbChangesTest, LayersThatComeAndGoShowWhatWholeCopiesShow) {
    for (uint32_t px : {4u, 2u}) {
        Pair p(200, 100, px);
        std::mt19937 rng(px * 77 + 3);
        int grid = 0, bar = 0;
        for (int pass = 0; pass < 600; ++pass) {
            if (pass % 53 == 52) p.Picture(uint32_t(pass));
            // Runs of passes with the same layers, then others or none.
            if (rng() % 9 == 0) grid = int(rng() % 3);
            if (rng() % 9 == 0) bar = int(rng() % 3);
            p.Pass(LayerPass(rng, grid, bar, px == 4));
            ASSERT_EQ(p.tracked.back, p.whole.back) << "pixel size " << px << ", pass " << pass;
            ASSERT_EQ(p.tracked.screen, p.whole.screen) << "pixel size " << px << ", pass " << pass;
        }
    }
}

// Once the layer stays, a pass copies only what else it drew.
TEST_F(FbChangesTest, ALayerThatStaysIsNotCopiedAgain) {
    Pair p(200, 100, 4);
    const auto grid = [](FrameBuffer* fb) {
        for (int x = 10; x < 200; x += 20) {
            FbLayer line(fb, "grid");
            DrawLine(x, 0, x, 99, 120, 120, 120, fb, 0);
        }
    };
    const auto dot = [](FrameBuffer* fb) { DrawHorizontalLine(100, 50, 104, 255, 255, 255, fb, 0); };
    for (int i = 0; i < 3; ++i) p.Pass({grid, dot});
    p.Both(fbSetBack);
    p.Both(grid);
    p.Both(dot);
    // Only the dot's tile is restored and drawn again; the grid's stay.
    const FbChanges& c = *p.tracked.fb.changes;
    for (size_t y = 0; y < c.moved.size(); ++y)
        ASSERT_EQ(c.moved[y], y == 50 ? uint64_t(1) << (100 >> c.tileShift) : 0u) << "row " << y;
    p.Both(fbRealize);
    EXPECT_EQ(p.tracked.screen, p.whole.screen);
}

TEST_F(FbChangesTest, CopiesOnlyWhatChangedAndRepairsTheScreenPeriodically) {
    Pair p(200, 100, 4);
    p.Pass({});
    ASSERT_EQ(p.tracked.screen, p.tracked.background);
    // Something else writes on the screen: partial copies leave it there...
    p.tracked.screen[0] = uint8_t(p.tracked.screen[0] ^ 0xFF);
    p.tracked.screen[5000] = uint8_t(p.tracked.screen[5000] ^ 0xFF);
    const auto line = [](FrameBuffer* fb) { DrawHorizontalLine(10, 50, 20, 1, 2, 3, fb, 0); };
    p.Pass({line});
    EXPECT_NE(p.tracked.screen, p.whole.screen);
    EXPECT_EQ(p.tracked.screen[5000], uint8_t(p.whole.screen[5000] ^ 0xFF));
    // ...until the next whole copy, within kWholeScreenEvery passes.
    for (uint32_t i = 0; i < kWholeScreenEvery; ++i) p.Pass({line});
    EXPECT_EQ(p.tracked.screen, p.whole.screen);
}

TEST_F(FbChangesTest, BackgroundDrawingAndWholeBackWritesAreCopiedWhole) {
    Pair p(200, 100, 4);
    p.Pass({});
    // Drawn into the background: the next restore must bring it.
    p.Both([](FrameBuffer* fb) { DrawLine(0, 0, 150, 90, 9, 9, 9, fb, 1); });
    p.Pass({});
    EXPECT_EQ(p.tracked.screen, p.whole.screen);
    // All of back written at once (a picture straight to the screen).
    p.Both([](FrameBuffer* fb) {
        for (uint32_t i = 0; i < fb->memSize; ++i) fb->back[i] = uint8_t(i / 3);
        fbMarkBackWhole(fb);
        fbRealize(fb);
    });
    EXPECT_EQ(p.tracked.screen, p.whole.screen);
    p.Pass({});
    EXPECT_EQ(p.tracked.back, p.whole.back);
    EXPECT_EQ(p.tracked.screen, p.whole.screen);
}

// Texts that never come again and write nothing (off the screen) still
// count towards the kept texts' bound.
TEST_F(FbChangesTest, KeptTextsStayBounded) {
    Pair p(200, 100, 4);
    const TextBoxes& kept = p.tracked.fb.changes->texts;
    size_t most = 0;
    for (int i = 0; i < 60000; ++i) {
        const std::string text = std::to_string(i);
        putString(kFont, 10, 5000, text.c_str(), 200, 200, 200, &p.tracked.fb, 0, 0, 0, 0);
        most = std::max(most, kept.boxes.size());
        ASSERT_LE(kept.bytes, size_t(4u << 20)) << i;
    }
    EXPECT_LT(most, 60000u) << "dropped together past the bound";
}
}  // namespace
