// A screen that copies only what changed must show exactly what the whole
// copies show, whatever was drawn, wherever (clipped lines wrap by byte
// offset), and whatever replaced the background.

#include "display/fb_changes.h"

#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <string>
#include <vector>

#include "core/paths.h"
#include "display/fb.h"
#include "display/fb_pass.h"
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
    // A pass of the display loop on the tracked screen, a whole one on the other.
    void LoopPass(const std::vector<std::function<void(FrameBuffer*)>>& draws, bool repair = true) {
        fbBeginPass(&tracked.fb);
        fbSetBack(&whole.fb);
        for (const auto& d : draws) Both(d);
        fbEndPass(&tracked.fb, repair);
        fbRealize(&whole.fb);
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
        static const Label kLabels[] = {
            {10, 30, "MEM"}, {150, 95, "VIEW 5"}, {-8, 60, "Edge"}, {185, 20, "Wx"}, {60, 110, "Low"}};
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

// The display loop's passes change from one to the next as a screen does:
// a drawing moves, comes or goes, two swap, or nothing changes; now and then
// a new picture or a restore comes in the middle of a pass, something is
// drawn between two passes, or a face is loaded again.
TEST_F(FbChangesTest, LoopPassesDrawnWhereTheyChangedShowWhatWholePassesShow) {
    using Draws = std::vector<std::function<void(FrameBuffer*)>>;
    for (uint32_t px : {4u, 2u}) {
        Pair p(200, 100, px);
        std::mt19937 rng(px * 313 + 11);
        Draws scene;
        for (int i = 0; i < 10; ++i) scene.push_back(RandomDraw(rng, px == 4));
        for (int pass = 0; pass < 800; ++pass) {
            switch (rng() % 8) {
            case 0:
            case 1:
                if (!scene.empty()) scene[rng() % scene.size()] = RandomDraw(rng, px == 4);
                break;
            case 2:
                if (scene.size() < 20)
                    scene.insert(scene.begin() + long(rng() % (scene.size() + 1)), RandomDraw(rng, px == 4));
                break;
            case 3:
                if (!scene.empty()) scene.erase(scene.begin() + long(rng() % scene.size()));
                break;
            case 4:
                if (scene.size() > 1) {
                    const size_t k = rng() % (scene.size() - 1);
                    std::swap(scene[k], scene[k + 1]);
                }
                break;
            default:
                break;
            }
            Draws draws = scene;
            const uint32_t event = uint32_t(rng() % 40);
            if (event == 0)
                draws.insert(draws.begin() + long(rng() % (draws.size() + 1)),
                             [seed = uint8_t(rng())](FrameBuffer* fb) {
                                 fbMarkBackground(fb);
                                 for (uint32_t i = 0; i < fb->memSize; ++i) fb->background[i] = uint8_t(i / 5 + seed);
                             });
            if (event == 1) draws.insert(draws.begin() + long(rng() % (draws.size() + 1)), fbSetBack);
            if (event == 2) p.Both(RandomDraw(rng, px == 4));
            if (event == 3 && px == 4)
                TTFLoad(RootPath("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf").c_str(), 18 + pass % 7, kFont);
            p.LoopPass(draws);
            ASSERT_EQ(p.tracked.back, p.whole.back) << "pixel size " << px << ", pass " << pass;
            ASSERT_EQ(p.tracked.screen, p.whole.screen) << "pixel size " << px << ", pass " << pass;
        }
    }
}

// A pass that draws what the last one drew restores, draws and copies
// nothing, the screen saver's (no repair) not even the whole copy; a moved
// line costs its own tiles and those it crosses.
TEST_F(FbChangesTest, AnUnchangedPassRestoresAndCopiesNothing) {
    Pair p(200, 100, 4);
    const auto label = [](FrameBuffer* fb) { putString(kFont, 10, 30, "MEM", 255, 200, 0, fb, 0, 0, 0, 0); };
    const auto needle = [](int x) { return [x](FrameBuffer* fb) { DrawLine(150, 99, x, 10, 255, 0, 0, fb, 0); }; };
    for (int i = 0; i < 3; ++i) p.LoopPass({label, needle(140)});
    // Written on the screen behind the program's back: a copy would show.
    p.tracked.screen[0] ^= 0xFF;
    for (uint32_t i = 0; i < 2 * kWholeScreenEvery; ++i) {
        p.LoopPass({label, needle(140)}, false);
        ASSERT_EQ(p.tracked.fb.changes->pass.restoredTiles, 0u) << i;
        ASSERT_EQ(p.tracked.fb.changes->pass.replayedOps, 0u) << i;
    }
    EXPECT_EQ(p.tracked.screen[0], uint8_t(p.whole.screen[0] ^ 0xFF)) << "nothing copied";
    p.LoopPass({label, needle(144)}, false);
    const FbPassState& pass = p.tracked.fb.changes->pass;
    EXPECT_GT(pass.restoredTiles, 0u);
    EXPECT_LT(pass.restoredTiles, 200u) << "a needle's tiles, not the screen's 700";
    EXPECT_EQ(pass.replayedOps, 1u) << "the label is not under the needle";
    EXPECT_EQ(p.tracked.back, p.whole.back);
    // With repair, the next whole copy mends the screen.
    for (uint32_t i = 0; i < kWholeScreenEvery; ++i) p.LoopPass({label, needle(144)});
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
