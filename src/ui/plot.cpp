/*
 * Draws a spectrum plot into the back buffer: grid, scales, trace and the frequency above it.
 * InitGrid puts starting values into the geometry shared through works; DrawGrid then derives
 * division sizes and edges from it again on every pass, before anything is drawn. CalculatePoint
 * and DrawFreq only read those derived edges, so new margins or divisions reach them after
 * DrawGrid or InitGrid has run. Levels flow from DrawGrid through DrawTrace, which turns
 * neighbouring pairs into line segments.
 */
#include "ui/plot.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

#include "core/works.h"
#include "display/fb.h"
#include "display/ttf.h"

namespace {
constexpr int kFreqFont = 4;
constexpr int kUnitFont = 8;
constexpr int kScaleFont = 6;
constexpr uint8_t kGrid = 120, kLabel = 180;
// View 5 shows the central half of the spectrum.
constexpr int kNarrowFirst = 213;

void Label(works* w, int font, int x, int y, const char* text) {
    putString(font, x, y, text, kLabel, kLabel, kLabel, w->fb, 0, 0, 0, 0);
}

void DrawTrace(works* w, const float* levels, double bottom, double top) {
    const PlotGeometry& g = w->plot;
    // Sixteen divisions select the whole spectrum; with any other count, point 0 of the plot is
    // level 213.
    const int first = g.divX == 16 ? 0 : kNarrowFirst;
    const double offset = w->OffsetPlot;
    // A view whose range does not fit the spectrum stops at its end.
    const int last = std::min(int(g.xRangeEnd) - 2, kSpectrumPoints - 2 - first);
    // Each point ends one segment and starts the next: computed once.
    double a = first < kSpectrumPoints ? double(levels[first]) + offset : 0;
    PlotPoint p = CalculatePoint(w, bottom, top, 0, a);
    for (int i = 0; i <= last; ++i) {
        const double b = double(levels[first + i + 1]) + offset;
        const PlotPoint q = CalculatePoint(w, bottom, top, i + 1, b);
        // A NaN level passes through CalculatePoint's clamps, since comparisons with NaN are
        // false, and converting it to int is undefined. One bad level therefore leaves out the two
        // segments that touch it.
        if (std::isfinite(a) && std::isfinite(b))
            DrawLine(int(p.x), int(p.y), int(q.x), int(q.y), 255, 255, 255, w->fb, 0);
        a = b;
        p = q;
    }
}
}  // namespace

void InitGrid(works* w) {
    PlotGeometry& g = w->plot;
    g.SchermoWidth = 800;
    g.SchermoHeight = 280;
    g.divX = 16;
    g.divY = 10;
    g.borderLeft = 70;
    g.borderRight = 40;
    g.borderTop = 60;
    g.borderBottom = 50;
    g.xRangeStart = 0;
    g.xRangeEnd = 854;
    // Integer division drops the remainder and the far edges are built from whole divisions: 690 /
    // 16 gives 43, so the right edge is 70 + 16 * 43 = 758, not 760.
    g.r_x = (g.SchermoWidth - g.borderLeft - g.borderRight) / g.divX;
    g.r_y = (g.SchermoHeight - g.borderTop - g.borderBottom) / g.divY;
    g.bound_left = int(g.borderLeft);
    g.bound_right = g.bound_left + g.divX * g.r_x;
    g.b_top = int(g.borderTop);
    g.b_bottom = g.b_top + g.divY * g.r_y;
}

PlotPoint CalculatePoint(const works* w, double bottom, double top, double x, double y) {
    const PlotGeometry& g = w->plot;
    const double span = g.xRangeEnd - g.xRangeStart;
    const double px = g.bound_left + (span != 0 ? (x - g.xRangeStart) / span : 0.0) * (g.bound_right - g.borderLeft);
    const double range = top - bottom;
    // Screen rows grow downward, so the level is subtracted from the bottom edge: -50 on a scale
    // from -100 to 0 gives 230 - 0.5 * 170 = 145. An empty range maps to the bottom line instead
    // of dividing by zero.
    const double py = g.b_bottom - (range != 0 ? (y - bottom) / range : 0.0) * (g.b_bottom - g.borderTop);
    PlotPoint p{float(px), float(py)};
    if (p.y < float(g.borderTop)) p.y = float(g.borderTop);
    if (p.y > float(g.b_bottom)) p.y = float(g.b_bottom);
    return p;
}

void DrawGrid(works* w, const float* levels) {
    if (w->ViewFlags != 0 || !w->fb) return;
    PlotGeometry& g = w->plot;
    // Local copies keep one division count for the whole pass while the shared fields may change,
    // and the fallback to 1 prevents a division by zero.
    const int dx = g.divX > 0 ? int(g.divX) : 1;
    const int dy = g.divY > 0 ? int(g.divY) : 1;
    g.r_x = (g.SchermoWidth - g.borderLeft - g.borderRight) / dx;
    g.r_y = (g.SchermoHeight - g.borderTop - g.borderBottom) / dy;
    g.bound_left = int(g.borderLeft);
    g.bound_right = dx * g.r_x + g.bound_left;
    g.b_top = int(g.borderTop);
    g.b_bottom = dy * g.r_y + g.b_top;

    const int step = w->PointDivPlot;
    // RefPosPlot counts the divisions below the reference level: reference -60, step 10 and
    // position 4 put the bottom at -100 and, with ten divisions, the top at 0.
    const int bottom = w->RefLevelPlot - step * w->RefPosPlot;
    const int top = dy * step + bottom;
    char text[16];
    Label(w, kUnitFont, g.bound_left - 35, g.borderTop - g.r_y, "dBm");
    for (int i = 0; i <= dy; ++i) {
        const int row = g.b_top + i * g.r_y;
        DrawHorizontalLine(g.bound_left, row, g.bound_right, kGrid, kGrid, kGrid, w->fb, 0);
        snprintf(text, sizeof text, "%d", top - i * step);
        Label(w, kScaleFont, g.bound_left - 35, row, text);
    }
    const int span = w->SpanPlot;
    for (int i = 0; i <= dx; ++i) {
        const int x = g.bound_left + i * g.r_x;
        DrawLine(x, g.b_top, x, g.b_bottom, kGrid, kGrid, kGrid, w->fb, 0);
        // Offset from the centre, 10 per division: a SpanPlot of 160000 labels 16 divisions from
        // -80 to +80.
        const int v = i * 10 - span / 2000;
        snprintf(text, sizeof text, v >= 1 ? "+%d" : "%d", v);
        Label(w, kScaleFont, v == 0 ? x : x - 10, g.b_bottom + 13, text);
    }
    if (levels) DrawTrace(w, levels, bottom, top);
    DrawFreq(w);
}

void FormatFreq(int hz, char* out, size_t size) {
    const float f = float(hz);
    if (!(f > 0))
        snprintf(out, size, "%s", "");
    else if (f < 1000)
        snprintf(out, size, "%.00fHz", double(f));
    else if (hz < 1000000)
        snprintf(out, size, "%.03fkHz", double(f) / 1000);
    else
        snprintf(out, size, "%.03fMHz", double(f) / 1000000);
}

void DrawFreq(works* w) {
    char text[32];
    FormatFreq(w->Frequenza, text, sizeof text);
    // FormatFreq leaves the text empty for zero or negative values, and then nothing is drawn.
    if (!text[0]) return;
    const PlotGeometry& g = w->plot;
    const int x = (g.bound_right - g.bound_left) / 2 + g.bound_left - 75;
    const int y = g.b_top - g.r_y / 2;
    const bool plotView = w->ViewType >= 4;
    putString(kFreqFont, x, y, text, plotView ? 250 : 0, plotView ? 150 : 0, 0, w->fb, 0, 0, 0, 0);
}
