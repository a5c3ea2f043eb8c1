#include "ui/plot.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

#include "core/works.h"
#include "display/fb.h"
#include "display/ttf.h"

std::atomic<int> SchermoWidth{800}, SchermoHeight{280};
std::atomic<int> divX{16}, divY{10};
std::atomic<int> borderLeft{70}, borderRight{40}, borderTop{60}, borderBottom{50};
std::atomic<int> xRangeStart{0}, xRangeEnd{854};
std::atomic<int> r_x{43}, r_y{17};
std::atomic<int> bound_left{70}, bound_right{758}, b_top{60}, b_bottom{230};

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
    const int first = divX == 16 ? 0 : kNarrowFirst;
    const double offset = w->OffsetPlot;
    // A view whose range does not fit the spectrum stops at its end.
    const int last = std::min(int(xRangeEnd) - 2, kSpectrumPoints - 2 - first);
    // Each point ends one segment and starts the next: computed once.
    double a = first < kSpectrumPoints ? double(levels[first]) + offset : 0;
    PlotPoint p = CalculatePoint(bottom, top, 0, a);
    for (int i = 0; i <= last; ++i) {
        const double b = double(levels[first + i + 1]) + offset;
        const PlotPoint q = CalculatePoint(bottom, top, i + 1, b);
        if (std::isfinite(a) && std::isfinite(b))
            DrawLine(int(p.x), int(p.y), int(q.x), int(q.y), 255, 255, 255, w->fb, 0);
        a = b;
        p = q;
    }
}
}  // namespace

void InitGrid() {
    SchermoWidth = 800;
    SchermoHeight = 280;
    divX = 16;
    divY = 10;
    borderLeft = 70;
    borderRight = 40;
    borderTop = 60;
    borderBottom = 50;
    xRangeStart = 0;
    xRangeEnd = 854;
    r_x = (SchermoWidth - borderLeft - borderRight) / divX;
    r_y = (SchermoHeight - borderTop - borderBottom) / divY;
    bound_left = int(borderLeft);
    bound_right = bound_left + divX * r_x;
    b_top = int(borderTop);
    b_bottom = b_top + divY * r_y;
}

PlotPoint CalculatePoint(double bottom, double top, double x, double y) {
    const double span = xRangeEnd - xRangeStart;
    const double px = bound_left + (span != 0 ? (x - xRangeStart) / span : 0.0) * (bound_right - borderLeft);
    const double range = top - bottom;
    const double py = b_bottom - (range != 0 ? (y - bottom) / range : 0.0) * (b_bottom - borderTop);
    PlotPoint p{float(px), float(py)};
    if (p.y < borderTop) p.y = float(borderTop);
    if (p.y > b_bottom) p.y = float(b_bottom);
    return p;
}

void DrawGrid(works* w, const float* levels) {
    if (w->ViewFlags != 0 || !w->fb) return;
    const int dx = divX > 0 ? int(divX) : 1;
    const int dy = divY > 0 ? int(divY) : 1;
    r_x = (SchermoWidth - borderLeft - borderRight) / dx;
    r_y = (SchermoHeight - borderTop - borderBottom) / dy;
    bound_left = int(borderLeft);
    bound_right = dx * r_x + bound_left;
    b_top = int(borderTop);
    b_bottom = dy * r_y + b_top;

    const int step = w->PointDivPlot;
    const int bottom = w->RefLevelPlot - step * w->RefPosPlot;
    const int top = dy * step + bottom;
    char text[16];
    Label(w, kUnitFont, bound_left - 35, borderTop - r_y, "dBm");
    for (int i = 0; i <= dy; ++i) {
        const int row = b_top + i * r_y;
        DrawHorizontalLine(bound_left, row, bound_right, kGrid, kGrid, kGrid, w->fb, 0);
        snprintf(text, sizeof text, "%d", top - i * step);
        Label(w, kScaleFont, bound_left - 35, row, text);
    }
    const int span = w->SpanPlot;
    for (int i = 0; i <= dx; ++i) {
        const int x = bound_left + i * r_x;
        DrawLine(x, b_top, x, b_bottom, kGrid, kGrid, kGrid, w->fb, 0);
        const int v = i * 10 - span / 2000;
        snprintf(text, sizeof text, v >= 1 ? "+%d" : "%d", v);
        Label(w, kScaleFont, v == 0 ? x : x - 10, b_bottom + 13, text);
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
    if (!text[0]) return;
    const int x = (bound_right - bound_left) / 2 + bound_left - 75;
    const int y = b_top - r_y / 2;
    const bool plotView = w->ViewType >= 4;
    putString(kFreqFont, x, y, text, plotView ? 250 : 0, plotView ? 150 : 0, 0, w->fb, 0, 0, 0, 0);
}
