// Plot geometry, the frequency text and the spectrum trace.

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "display/test_fb.h"
#include "support/temp_root.h"
#include "ui/plot.h"

namespace {

struct PlotFixture : ::testing::Test {
    TestWorks w;
    TestFb screen{800, 480, 4};
    std::vector<float> levels = std::vector<float>(kSpectrumPoints, -200.0f);

    void SetUp() override {
        InitGrid();
        w->fb = &screen.fb;
    }
    void TearDown() override { InitGrid(); }
    bool White(int x, int y) const {
        const uint8_t* p = screen.BackAt(x, y);
        return p[0] == 255 && p[1] == 255 && p[2] == 255;
    }
    // Columns of the plot area that the trace marks above the bottom line.
    int RaisedColumns() const {
        int n = 0;
        for (int x = bound_left; x < bound_right; ++x)
            for (int y = b_top; y < b_bottom - 1; ++y)
                if (White(x, y)) {
                    ++n;
                    break;
                }
        return n;
    }
};

TEST(Plot, StartUpGeometry) {
    InitGrid();
    EXPECT_EQ(r_x, 43);
    EXPECT_EQ(r_y, 17);
    EXPECT_EQ(bound_left, 70);
    EXPECT_EQ(bound_right, 758);
    EXPECT_EQ(b_top, 60);
    EXPECT_EQ(b_bottom, 230);
    EXPECT_EQ((bound_right - bound_left) / 2 + bound_left - 75, 339) << "frequency text x";
    EXPECT_EQ(b_top - r_y / 2, 52) << "frequency text y";
}

TEST(Plot, LevelsOffTheScaleStickToItsEdges) {
    InitGrid();
    // Default scale: 0 dBm on the top line down to -100 dBm on the bottom line.
    EXPECT_FLOAT_EQ(CalculatePoint(-100, 0, 0, -120).y, 230);
    EXPECT_FLOAT_EQ(CalculatePoint(-100, 0, 0, 20).y, 60);
    EXPECT_FLOAT_EQ(CalculatePoint(-100, 0, 0, -50).y, 145);
    EXPECT_FLOAT_EQ(CalculatePoint(-100, 0, 854, -50).x, 758);
    EXPECT_FLOAT_EQ(CalculatePoint(-50, -50, 0, -50).y, 230) << "an empty range cannot divide";
}

TEST(Plot, FrequencyText) {
    struct Case {
        int hz;
        const char* text;
    } const cases[] = {{999, "999Hz"}, {7000, "7.000kHz"}, {14070000, "14.070MHz"}, {0, ""}, {-5, ""}};
    for (const Case& c : cases) {
        char out[32] = "x";
        FormatFreq(c.hz, out, sizeof out);
        EXPECT_STREQ(out, c.text) << c.hz;
    }
}

TEST_F(PlotFixture, WideViewTracesEveryPointNarrowViewTheCentralHalf) {
    w->ViewType = 4;
    levels[100] = -10;
    DrawGrid(w.get(), levels.data());
    EXPECT_GT(RaisedColumns(), 0) << "element 100 is inside the wide view";

    screen.back.assign(screen.back.size(), 0);
    divX = 8;
    xRangeEnd = 427;
    DrawGrid(w.get(), levels.data());
    EXPECT_EQ(RaisedColumns(), 0) << "element 100 is outside the central half";
    levels[213] = -10;
    DrawGrid(w.get(), levels.data());
    EXPECT_GT(RaisedColumns(), 0);
}

TEST_F(PlotFixture, NothingUnderAnOverlayAndNoTraceWithoutSpectrum) {
    w->ViewFlags = 1;
    DrawGrid(w.get(), levels.data());
    EXPECT_EQ(screen.back, std::vector<uint8_t>(screen.back.size(), 0));

    w->ViewFlags = 0;
    DrawGrid(w.get(), nullptr);
    const uint8_t* grid = screen.BackAt(bound_left, b_top);
    EXPECT_EQ(grid[0], 120) << "grid lines are drawn";
    EXPECT_EQ(RaisedColumns(), 0);
}

TEST_F(PlotFixture, MismatchedViewRangeStaysInsideTheSpectrum) {
    divX = 8;
    xRangeEnd = 854;  // the narrow view's offset with the wide range
    levels[kSpectrumPoints - 1] = NAN;
    DrawGrid(w.get(), levels.data());
    // The trace lies on the bottom line and ends with the last element
    // (index 640 of the view, near x 585) instead of reading past it.
    EXPECT_TRUE(White(580, b_bottom));
    EXPECT_FALSE(White(600, b_bottom));
}

}  // namespace
