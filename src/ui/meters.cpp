/*
 * Turns power and SWR readings into needle angles, peak needles and printed readouts. DrawMeters
 * limits each live value, converts it to an angle, lets FollowPeak update the held peak and then
 * draws the needles and texts. The peaks, their hold times and decay counters live in the shared
 * record, one set for each meter, and PeakRefs lets the same code work on either. CountDownPeaks
 * belongs after a pass, with the time that pass took, since it uses up the hold that PeakUpdate
 * sets. A peak angle of exactly 0 marks a meter that has not been drawn yet, and RestartMeters
 * restores that state.
 */
#include "ui/meters.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "core/works.h"
#include "display/fb.h"
#include "display/ttf.h"
#include "ui/plot.h"

// CalcolaSWR searches this table upwards and interpolates between neighbours, so the SWR values
// must rise strictly; two equal ones would make a division by zero. The scale is not linear: SWR 3
// already stands at 30, half of the 60 positions.
const SwrStep CONV_SWR[kConvSwrSteps] = {
    {1.0f, 0},  {1.5f, 11}, {2.0f, 20}, {3.0f, 30}, {4.0f, 36},  {5.0f, 40},
    {6.0f, 43}, {7.0f, 45}, {8.0f, 47}, {9.0f, 48}, {10.0f, 50}, {100.0f, 60},
};

namespace {
// The panel's scale was drawn for this value, not for pi.
constexpr double kScalePi = 3.141692653;
constexpr float kScalePiF = 3.1416926f;
// Half of kScalePi, so that the tip offset in NeedlePoint uses the same value of pi as the angles.
constexpr double kQuarterTurn = 1.5708463265;
constexpr int kReadoutFont = 8;

// NaN and both infinities become 0, so an infinite reading rests at zero and not at the upper
// limit.
float Finite(float v) { return std::isfinite(v) ? v : 0.0f; }

// Finite has to come first, because std::clamp lets NaN through: each of its comparisons with NaN
// is false.
float Limit(float v, float lo, float hi) { return std::clamp(Finite(v), lo, hi); }

struct PeakRefs {
    std::atomic<float>& peak;
    std::atomic<int32_t>& timer;
    std::atomic<int32_t>& tick;
};

// A higher value is taken at once and starts the hold time again. A lower one is ignored while
// hold time is left, and afterwards pulls the peak down by a weighted mean: with fattoremedia 2, a
// peak of 50 and a value of 20 give (2 * 50 + 20) / 3 = 40.
void PeakUpdate(const works* w, PeakRefs p, float v) {
    v = Finite(v);
    const float peak = p.peak;
    if (peak < v) {
        p.peak = v;
        p.timer = w->TimerPeakSec.load();
        return;
    }
    if (p.timer >= 1) return;
    const int k = w->fattoremedia;
    // A fattoremedia of -1 or less would give a zero or negative divisor; the peak then simply
    // takes the live value.
    p.peak = k + 1 > 0 ? (float(k) * peak + v) / float(k + 1) : v;
}

// Runs only while hold time is left, and lowers the peak on one pass in PeakDecrementTime + 1.
// With 3000 ms of hold, passes of 100 ms and both decay settings at 1, there are 30 passes and 15
// steps of 1.0.
void PeakCountDown(const works* w, PeakRefs p, int elapsedMs) {
    if (p.timer <= 0) return;
    p.timer = p.timer - elapsedMs;
    if (p.tick < w->PeakDecrementTime) {
        p.tick = p.tick + 1;
        return;
    }
    // The peak stops at 0 and never turns negative.
    p.peak = float(std::max(0.0, double(p.peak) - w->PeakDecrement));
    p.tick = 0;
}

PeakRefs LeftPeak(works* w) { return {w->PeakFwd, w->TimerPeak, w->TickPeak}; }
PeakRefs RightPeak(works* w) { return {w->PeakDx, w->TimerPeak2, w->TickPeak2}; }

// The first pass (angle still exactly 0) starts the peak at the live value.
void FollowPeak(works* w, bool left, float value) {
    // This is still the angle of the previous pass; DrawMeters stores the new one after this call.
    std::atomic<double>& angle = left ? w->AngoloPeakFwd : w->AngoloPeakDx;
    if (angle == 0.0)
        (left ? w->PeakFwd : w->PeakDx) = Finite(value);
    else if (left)
        CalcolaPwrPeak(w, value);
    else
        CalcolaPwrPeak2(w, value);
}

// Three lines from neighbouring base points to one tip make a needle that tapers. Only red varies,
// so 255 gives a red needle and 0 a black one.
void DrawNeedle(FrameBuffer* fb, int cx, int cy, double angle, uint8_t red) {
    const NeedleEnd e = NeedlePoint(cx, cy, angle);
    for (int dx = -1; dx <= 1; ++dx) DrawLine(cx + dx, cy, e.x, e.y, red, 0, 0, fb, 0);
}

void Text(FrameBuffer* fb, int x, int y, const char* s) { putString(kReadoutFont, x, y, s, 0, 0, 0, fb, 0, 0, 0, 0); }

struct RightMeter {
    float value;  // needle value in the meter's units
    int fullScale;
    const char* label;
    int labelX;
    int readoutX;
};

// Returns false for a view without a right meter and leaves m unset, so the caller must not use it
// then.
bool RightMeterFor(works* w, RightMeter* m) {
    switch (int(w->ViewType)) {
    case 1:
        *m = {Limit(w->PwrRefl, 0, 60), w->number_ofStep_meter_REFL, "REFLECTED", 535, 565};
        return true;
    // The table turns the ratio into a scale position, so value is 0..60 here while RightReadout
    // prints the ratio itself.
    case 2:
        *m = {CalcolaSWR(Limit(w->SWR, 0, 100)), w->number_ofStep_meter_SWR, "SWR", 570, 580};
        return true;
    case 3:
        *m = {Limit(w->PwrIn, 0, 60), w->number_ofStep_meter_PW, "PWR IN", 560, 570};
        return true;
    default:
        return false;
    }
}

// Prints the readings without the needle's limits, so the number can go on rising when the needle
// stands at its end.
void RightReadout(works* w, char* out, size_t size) {
    switch (int(w->ViewType)) {
    case 1:
        FormatPower(w, w->PwrRefl, out, size);
        break;
    case 2:
        snprintf(out, size, "%02.01f", double(Finite(w->SWR)));
        break;
    default:
        FormatPower(w, w->PwrIn, out, size);
        break;
    }
}
}  // namespace

// 1 W gives 10 * log10(1000) = 30 dBm. Zero gives minus infinity and a negative power NaN, which
// the caller has to handle.
double ConvertW_to_dBm(double watts) { return 10.0 * std::log10(watts * 1000.0); }

float CalcolaSWR(float swr) {
    if (std::isnan(swr)) return 0.0f;
    const SwrStep& last = CONV_SWR[kConvSwrSteps - 1];
    // Besides holding the needle at 60, this ensures that the search below ends: a value under 100
    // always finds a larger entry.
    if (swr >= last.swr) return last.position;
    int i = 0;
    while (!(CONV_SWR[i].swr > swr)) ++i;
    // Below SWR 1 there is no lower neighbour to interpolate from.
    if (i == 0) return 0.0f;
    const SwrStep& lo = CONV_SWR[i - 1];
    const SwrStep& hi = CONV_SWR[i];
    // SWR 2.5 lies between {2, 20} and {3, 30}: 20 + 0.5 * 10 / 1 = 25.
    return lo.position + (swr - lo.swr) * (hi.position - lo.position) / (hi.swr - lo.swr);
}

// At half of full scale the angle is 0 and the needle upright; 15 of 60 gives +0.12 pi. The value
// is not limited here, so callers limit it to keep the needle on the scale. A full scale of 0 or
// less gives the rest position and avoids the division.
double NeedleAngle(double value, int fullScale) {
    if (!std::isfinite(value)) value = 0;
    if (fullScale <= 0) return 0.24 * kScalePi;
    return (0.24 - (value * 0.48) / fullScale) * kScalePi;
}

float NeedleAngleDx(float value, int fullScale) {
    value = Finite(value);
    if (fullScale <= 0) return 0.24f * kScalePiF;
    return (0.24f - (value / float(fullScale)) * 0.48f) * kScalePiF;
}

// The angle is measured from the vertical, positive to the left, and y grows downwards. The offset
// shortens the vertical reach to about 185 and widens the sideways reach to about 215. The casts
// truncate: angle 0 from (210, 260) ends at (209, 74), as kQuarterTurn is slightly more than a
// right angle.
NeedleEnd NeedlePoint(int cx, int cy, double a) {
    const double x = cx - kNeedleLength * std::sin(a) + kNeedleOffset * std::cos(a + kQuarterTurn);
    const double y = cy - kNeedleLength * std::cos(a) + kNeedleOffset * std::sin(a + kQuarterTurn);
    return {int(x), int(y)};
}

void CalcolaPwrPeak(works* w, float value) { PeakUpdate(w, LeftPeak(w), value); }
void CalcolaPwrPeak2(works* w, float value) { PeakUpdate(w, RightPeak(w), value); }

void CountDownPeaks(works* w, int elapsedMs) {
    PeakCountDown(w, LeftPeak(w), elapsedMs);
    PeakCountDown(w, RightPeak(w), elapsedMs);
}

void RestartMeters(works* w) {
    for (PeakRefs p : {LeftPeak(w), RightPeak(w)}) {
        p.peak = 0;
        p.timer = 0;
        p.tick = 0;
    }
    // The zero angles make FollowPeak copy the next live value into the peak; with only the peak
    // cleared, it would go through the usual hold and averaging.
    w->AngoloPeakFwd = 0;
    w->AngoloPeakDx = 0;
}

void FormatPower(works* w, float watts, char* out, size_t size) {
    if (w->PowerUnits == 0) {
        snprintf(out, size, "%02.01fW", double(watts));
        return;
    }
    // 0.5 W gives about 26.99 and is shown as "27.0dBm".
    const double dbm = ConvertW_to_dBm(watts);
    // Below 1 mW, nothing (zero power is minus infinity, noise is NaN).
    if (!(dbm >= 0))
        snprintf(out, size, "---dBm");
    else
        snprintf(out, size, "%02.01fdBm", dbm);
}

void DrawMeters(works* w) {
    FrameBuffer* fb = w->fb;
    const bool big = w->eeModel == '1';
    const int fwdScale = w->number_ofStep_meter_FWD;
    const float cap = big ? 120.0f : 60.0f;
    const bool peaks = w->EnablePwrPeak == 1;

    w->AngoloFwd = NeedleAngle(Limit(w->PwrFwd, 0, cap), fwdScale);
    // The left peak follows PwrPeak, not the PwrFwd that moves the live needle; the right peak
    // follows the live needle's own value. Each peak needle is drawn before the live one, so the
    // live one lies on top where they cross.
    if (peaks) {
        FollowPeak(w, true, w->PwrPeak);
        // A held peak above the scale stays on the scale's end.
        w->AngoloPeakFwd = NeedleAngle(Limit(w->PeakFwd, 0, cap), fwdScale);
        DrawNeedle(fb, kLeftMeterX, kMeterY, w->AngoloPeakFwd, 0);
    }
    DrawNeedle(fb, kLeftMeterX, kMeterY, w->AngoloFwd, 255);

    RightMeter m;
    char text[32];
    if (RightMeterFor(w, &m)) {
        w->AngoloDx = NeedleAngleDx(m.value, m.fullScale);
        if (peaks) {
            FollowPeak(w, false, m.value);
            w->AngoloPeakDx = NeedleAngle(w->PeakDx, m.fullScale);
            DrawNeedle(fb, kRightMeterX, kMeterY, w->AngoloPeakDx, 0);
        }
        DrawNeedle(fb, kRightMeterX, kMeterY, w->AngoloDx, 255);
        Text(fb, m.labelX, 160, m.label);
        RightReadout(w, text, sizeof text);
        Text(fb, m.readoutX, 180, text);
    }

    DrawFreq(w);
    Text(fb, 155, 160, "FORWARD");
    FormatPower(w, w->PwrFwd, text, sizeof text);
    Text(fb, 180, 180, text);
}
