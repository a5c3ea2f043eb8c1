#pragma once
// Geometry of the spectrum plot and the frequency text above it. The views
// without a plot use the geometry only to place the frequency.

#include <atomic>
#include <cstddef>

struct works;

// Screen area of the plot, margins, divisions and the index range of the
// plotted points; the views change divX and xRangeEnd.
extern std::atomic<int> SchermoWidth, SchermoHeight;
extern std::atomic<int> divX, divY;
extern std::atomic<int> borderLeft, borderRight, borderTop, borderBottom;
extern std::atomic<int> xRangeStart, xRangeEnd;
// Derived: size of one division and the edges of the grid.
extern std::atomic<int> r_x, r_y;
extern std::atomic<int> bound_left, bound_right, b_top, b_bottom;

void InitGrid();

struct PlotPoint {
    float x, y;
};
// Screen position of point index x at level y (dBm) on a scale from bottom
// to top; levels off the scale stick to the top or bottom line.
PlotPoint CalculatePoint(double bottom, double top, double x, double y);

// Number of spectrum levels the transceiver sends (160 kHz).
constexpr int kSpectrumPoints = 854;

// Grid, scale, trace and frequency of views 4 and 5; nothing while an
// overlay page is open. `levels` is a copy of the kSpectrumPoints levels
// (dBm) taken under the link's lock, or null while none has arrived: the
// grid and the scale are drawn without a trace.
void DrawGrid(works* w, const float* levels);

// "999Hz", "7.000kHz", "14.070MHz"; empty for no frequency.
void FormatFreq(int hz, char* out, size_t size);
// The operating frequency above the plot area.
void DrawFreq(works* w);
