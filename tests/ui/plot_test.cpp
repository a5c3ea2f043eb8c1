// Plot geometry, the frequency text and the spectrum trace.

#include "ui/plot.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "display/test_fb.h"
#include "support/temp_root.h"
#include "ui/screens.h"

namespace {

struct PlotFixture : ::testing::Test {
    TestWorks w;
    TestFb screen{800, 480, 4};
    std::vector<float> levels = std::vector<float>(kSpectrumPoints, -200.0f);

    void SetUp() override {
        InitGrid(w.get());
        w->fb = &screen.fb;
    }
    bool White(int x, int y) const {
        const uint8_t* p = screen.BackAt(x, y);
        return p[0] == 255 && p[1] == 255 && p[2] == 255;
    }
    // Columns of the plot area that the trace marks above the bottom line.
    int RaisedColumns() {
        const PlotGeometry& g = w->plot;
        int n = 0;
        for (int x = g.bound_left; x < g.bound_right; ++x)
            for (int y = g.b_top; y < g.b_bottom - 1; ++y)
                if (White(x, y)) {
                    ++n;
                    break;
                }
        return n;
    }
};

TEST(Plot, StartUpGeometry) {
    TestWorks w;
    w->plot.divX = 8;
    w->plot.r_x = 0;
    InitGrid(w.get());
    const PlotGeometry& g = w->plot;
    EXPECT_EQ(g.r_x, 43);
    EXPECT_EQ(g.r_y, 17);
    EXPECT_EQ(g.bound_left, 70);
    EXPECT_EQ(g.bound_right, 758);
    EXPECT_EQ(g.b_top, 60);
    EXPECT_EQ(g.b_bottom, 230);
    EXPECT_EQ((g.bound_right - g.bound_left) / 2 + g.bound_left - 75, 339) << "frequency text x";
    EXPECT_EQ(g.b_top - g.r_y / 2, 52) << "frequency text y";
}

TEST(Plot, LevelsOffTheScaleStickToItsEdges) {
    TestWorks w;
    InitGrid(w.get());
    // Default scale: 0 dBm on the top line down to -100 dBm on the bottom line.
    EXPECT_FLOAT_EQ(CalculatePoint(w.get(), -100, 0, 0, -120).y, 230);
    EXPECT_FLOAT_EQ(CalculatePoint(w.get(), -100, 0, 0, 20).y, 60);
    EXPECT_FLOAT_EQ(CalculatePoint(w.get(), -100, 0, 0, -50).y, 145);
    EXPECT_FLOAT_EQ(CalculatePoint(w.get(), -100, 0, 854, -50).x, 758);
    EXPECT_FLOAT_EQ(CalculatePoint(w.get(), -50, -50, 0, -50).y, 230) << "an empty range cannot divide";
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
    w->plot.divX = 8;
    w->plot.xRangeEnd = 427;
    DrawGrid(w.get(), levels.data());
    EXPECT_EQ(RaisedColumns(), 0) << "element 100 is outside the central half";
    levels[213] = -10;
    DrawGrid(w.get(), levels.data());
    EXPECT_GT(RaisedColumns(), 0);
}

// The geometry is each record's own: another record's narrow view leaves
// this one's sixteen divisions of 43 pixels.
TEST_F(PlotFixture, AnotherRecordsViewLeavesThisGridAlone) {
    TestWorks other;
    other->ViewType = 5;
    SetWorkImg(other.get());
    w->ViewType = 4;
    DrawGrid(w.get(), nullptr);
    for (int x : {70, 113, 156, 758}) EXPECT_EQ(screen.BackAt(x, 100)[0], 120) << "grid line at " << x;
}

TEST_F(PlotFixture, NothingUnderAnOverlayAndNoTraceWithoutSpectrum) {
    w->ViewFlags = 1;
    DrawGrid(w.get(), levels.data());
    EXPECT_EQ(screen.back, std::vector<uint8_t>(screen.back.size(), 0));

    w->ViewFlags = 0;
    DrawGrid(w.get(), nullptr);
    const uint8_t* grid = screen.BackAt(w->plot.bound_left, w->plot.b_top);
    EXPECT_EQ(grid[0], 120) << "grid lines are drawn";
    EXPECT_EQ(RaisedColumns(), 0);
}

TEST_F(PlotFixture, MismatchedViewRangeStaysInsideTheSpectrum) {
    w->plot.divX = 8;
    w->plot.xRangeEnd = 854;  // the narrow view's offset with the wide range
    levels[kSpectrumPoints - 1] = NAN;
    DrawGrid(w.get(), levels.data());
    // The trace lies on the bottom line and ends with the last element
    // (index 640 of the view, near x 585) instead of reading past it.
    EXPECT_TRUE(White(580, w->plot.b_bottom));
    EXPECT_FALSE(White(600, w->plot.b_bottom));
}

}  // namespace
