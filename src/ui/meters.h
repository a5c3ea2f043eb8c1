#pragma once
// The two needle meters of the work screen: scale arithmetic, peak hold,
// needle geometry and the readouts.

#include <cstddef>

struct works;

// Pairs of SWR and meter position, ascending.
struct SwrStep {
    float swr;
    float position;
};
constexpr int kConvSwrSteps = 12;
extern const SwrStep CONV_SWR[kConvSwrSteps];

constexpr int kLeftMeterX = 210, kRightMeterX = 590, kMeterY = 260;
constexpr int kNeedleLength = 200, kNeedleOffset = 15;

double ConvertW_to_dBm(double watts);
// Position 0..60 of the SWR meter.
float CalcolaSWR(float swr);

// Needle angle of the left meter and of every peak needle (double precision).
double NeedleAngle(double value, int fullScale);
// Angle of the right live needle, computed in single precision.
float NeedleAngleDx(float value, int fullScale);

struct NeedleEnd {
    int x, y;
};
NeedleEnd NeedlePoint(int cx, int cy, double angle);

// New value for the left / right peak hold.
void CalcolaPwrPeak(works* w, float value);
void CalcolaPwrPeak2(works* w, float value);
// Hold and decay of both peaks after a pass that took `elapsedMs`.
void CountDownPeaks(works* w, int elapsedMs);
// Both meters from rest, as at the start of the display loop: the peaks start
// again from the live values on the next drawing, with no hold or decay left.
void RestartMeters(works* w);

// "%02.01fW", or in dBm ("---dBm" below 1 mW) when PowerUnits is set.
void FormatPower(works* w, float watts, char* out, size_t size);

// Needles, peaks, frequency and readouts of both meters (ViewType 1..3).
void DrawMeters(works* w);
