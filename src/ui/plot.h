#pragma once
// Geometry of the spectrum plot and the frequency text above it. The views
// without a plot use the geometry only to place the frequency.

#include <cstddef>

struct works;

// The geometry is the record's plot (PlotGeometry, ui/plot_state.h); the
// views change divX and xRangeEnd.
void InitGrid(works* w);

struct PlotPoint {
    float x, y;
};
// Screen position of point index x at level y (dBm) on a scale from bottom
// to top; levels off the scale stick to the top or bottom line.
PlotPoint CalculatePoint(const works* w, double bottom, double top, double x, double y);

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
