/*
 * Computes where a meter's needle would point for a value and draws the dial from the same
 * formula, so its marks line up with the needle. powerScale and swrScale turn values into ticks at
 * positions in meter steps; needleAngle turns a position into an angle, and needlePoint turns that
 * into a pixel position. drawMeter then paints in layers: face, red band, scale line, ticks with
 * their numbers, unit and pivot cap. The geometry constants must match those of the display loop,
 * which draws the needle.
 */
#include "meter.h"

#include <array>
#include <cmath>

#include "layout.h"

namespace artgen {

namespace {

// About 0.0001 above pi; kQuarterTurnOfDisplay is exactly half of it.
constexpr double kPiOfDisplay = 3.141692653;
constexpr double kNeedleLength = 200;
constexpr double kNeedleOffset = 15;
constexpr double kQuarterTurnOfDisplay = 1.5708463265;

// Radial layout as fractions of the needle: the scale line just inside the
// tip, ticks hanging inwards from it, numbers further in.
constexpr double kArc = 0.97;
// Ticks run inwards, so a smaller fraction means a longer tick: 0.885 for major, 0.94 for minor.
constexpr double kMajorEnd = 0.885;
constexpr double kMiddleEnd = 0.915;
constexpr double kMinorEnd = 0.94;
constexpr double kNumbers = 0.81;
constexpr double kRedBand = 0.99;
constexpr float kRedHalfWidth = 2.2f;
// The unit goes low in the middle, clear of the program's label and readout.
constexpr int kUnitBaseline = 232;

// The display loop's SWR-to-position table (60 steps at full scale).
struct SwrPair {
    double swr, position;
};
// Must stay in rising order of swr without repeats: swrPosition stops at the first larger entry
// and divides by the gap between neighbours.
constexpr std::array<SwrPair, 12> kConvSwr{{
    {1.0, 0}, {1.5, 11}, {2.0, 20}, {3.0, 30}, {4.0, 36}, {5.0, 40},
    {6.0, 43}, {7.0, 45}, {8.0, 47}, {9.0, 48}, {10.0, 50}, {100.0, 60},
}};

struct SwrMark {
    double swr;
    TickSize size;
    const char* label;
};
constexpr const char* kInfinity = "\u221E";
constexpr std::array<SwrMark, 21> kSwrMarks{{
    {1.0, TickSize::Major, "1"},    {1.1, TickSize::Minor, ""},   {1.2, TickSize::Minor, ""},
    {1.3, TickSize::Minor, ""},     {1.4, TickSize::Minor, ""},   {1.5, TickSize::Major, "1.5"},
    {1.6, TickSize::Minor, ""},     {1.7, TickSize::Minor, ""},   {1.8, TickSize::Minor, ""},
    {1.9, TickSize::Minor, ""},     {2.0, TickSize::Major, "2"},  {2.5, TickSize::Middle, ""},
    {3.0, TickSize::Major, "3"},    {4.0, TickSize::Middle, ""},  {5.0, TickSize::Major, "5"},
    {6.0, TickSize::Minor, ""},     {7.0, TickSize::Minor, ""},   {8.0, TickSize::Minor, ""},
    {9.0, TickSize::Minor, ""},     {10.0, TickSize::Major, "10"}, {100.0, TickSize::Major, kInfinity},
}};

// Samples of the scale curve at fraction t between two positions.
std::vector<Pt> curve(Pt pivot, double full, double from, double to, double t) {
    std::vector<Pt> points;
    const int steps = 240;
    for (int i = 0; i <= steps; ++i) {
        const double v = from + (to - from) * i / steps;
        points.push_back(needlePoint(pivot, needleAngle(v, full), t));
    }
    return points;
}

void drawFace(Canvas& canvas, Pt pivot, float x0, float x1) {
    // One pixel wider than the bezel on each side, so its soft outer edge is not cut off.
    const Box outer{static_cast<int>(x0) - 5, kFaceTop - 5, static_cast<int>(x1) + 5, kFaceBottom + 5};
    const Shape bezel = roundRect(x0 - 4, kFaceTop - 4, x1 + 4, kFaceBottom + 4, 12);
    canvas.fill(outer, bezel.distance, [](float, float y) {
        return mix(kBezelLight, kBezelDark, (y - kFaceTop + 4) / (kFaceBottom - kFaceTop + 8));
    });
    const Shape face = roundRect(x0, kFaceTop, x1, kFaceBottom, 8);
    const float hx = static_cast<float>(pivot.x);
    canvas.fill(outer, face.distance, [=](float x, float y) {
        // Lighter towards the scale, darker into the corners, with a soft
        // shadow under the bezel's upper edge.
        const float r = std::hypot((x - hx) / 260.0f, (y - 120.0f) / 220.0f);
        const Rgb c = mix(kFaceLight, kFaceEdge, std::min(r, 1.0f));
        const float inside = -roundRectDistance(x, y, x0, kFaceTop, x1, kFaceBottom, 8);
        // The shade fades out 7 pixels inside the edge. At 3.5 pixels from the left edge, halfway
        // down, it is 0.5 * 0.25 = 0.125; near the top the factor is 0.45.
        const float shade = std::max(0.0f, 1.0f - inside / 7.0f) * (y < kFaceTop + 12 ? 0.45f : 0.25f);
        return mix(c, kFaceShadow, shade);
    });
}

void drawPivotCap(Canvas& canvas, Pt pivot) {
    const auto cx = static_cast<float>(pivot.x);
    const auto cy = static_cast<float>(pivot.y);
    const Shape skirt = disc(cx, cy, 10.5f);
    canvas.fill(skirt.bounds, skirt.distance, solid(kCapRim));
    const Shape cap = disc(cx, cy, 8.0f);
    canvas.fill(cap.bounds, cap.distance, [=](float x, float y) {
        const float r = std::hypot(x - (cx - 2.5f), y - (cy - 3.0f)) / 10.0f;
        return mix(kCapHighlight, kCapBody, std::min(r, 1.0f));
    });
}

}  // namespace

double needleAngle(double v, double s) {
    return (0.24 - v * 0.48 / s) * kPiOfDisplay;
}

// The 15-pixel term is turned by a quarter, so it adds to the sideways reach and takes from the
// upward one: the tip is about 215 sin(angle) to the side and 185 cos(angle) up. It therefore
// follows an ellipse, not a circle. Unlike the drawn needle's end, the point is not cut to whole
// pixels.
Pt needlePoint(Pt pivot, double angle, double t) {
    const double turned = angle + kQuarterTurnOfDisplay;
    const double ex = pivot.x - kNeedleLength * std::sin(angle) + kNeedleOffset * std::cos(turned);
    const double ey = pivot.y - kNeedleLength * std::cos(angle) + kNeedleOffset * std::sin(turned);
    return {pivot.x + t * (ex - pivot.x), pivot.y + t * (ey - pivot.y)};
}

// Values below 1 give 0, values from 100 up give 60. For 2.5 the neighbours are (2, 20) and (3,
// 30), so the result is 20 + 0.5 * 10 / 1 = 25. A NaN makes each comparison false and ends at 60.
double swrPosition(double swr) {
    if (swr >= kConvSwr.back().swr) {
        return kConvSwr.back().position;
    }
    for (std::size_t i = 0; i < kConvSwr.size(); ++i) {
        if (kConvSwr[i].swr > swr) {
            if (i == 0) {
                return 0;
            }
            const SwrPair& lo = kConvSwr[i - 1];
            const SwrPair& hi = kConvSwr[i];
            return lo.position + (swr - lo.swr) * (hi.position - lo.position) / (hi.swr - lo.swr);
        }
    }
    return kConvSwr.back().position;
}

// minor must be positive or the loop does not end properly, and major at least 2, as major / 2 is
// a divisor. With major 10 and minor 1, 20 gets a number, 25 a middle tick and 26 a minor one.
// redFrom keeps its default, so there is no red band.
Scale powerScale(int full, int major, int minor) {
    Scale s{static_cast<double>(full), {}, "WATTS"};
    for (int v = 0; v <= full; v += minor) {
        if (v % major == 0) {
            s.ticks.push_back({static_cast<double>(v), TickSize::Major, std::to_string(v)});
        } else if (v % (major / 2) == 0) {
            s.ticks.push_back({static_cast<double>(v), TickSize::Middle, ""});
        } else {
            s.ticks.push_back({static_cast<double>(v), TickSize::Minor, ""});
        }
    }
    return s;
}

Scale swrScale() {
    Scale s{60, {}, ""};
    for (const SwrMark& m : kSwrMarks) {
        s.ticks.push_back({swrPosition(m.swr), m.size, m.label});
    }
    // Position 30, so the band covers the upper half of the 60 steps.
    s.redFrom = swrPosition(3.0);
    return s;
}

void drawMeter(Canvas& canvas, Fonts& fonts, Pt pivot, const Scale& scale, float faceX0, float faceX1) {
    drawFace(canvas, pivot, faceX0, faceX1);

    if (scale.redFrom >= 0) {
        const Shape band = polyline(curve(pivot, scale.full, scale.redFrom, scale.full, kRedBand), kRedHalfWidth);
        canvas.fill(band.bounds, band.distance, solid(kRedZone));
    }
    const Shape arc = polyline(curve(pivot, scale.full, 0, scale.full, kArc), 0.9f);
    canvas.fill(arc.bounds, arc.distance, solid(kInk));

    const Font& numbers = fonts.get(kSans, 16);
    const Font& infinity = fonts.get(kSans, 24);
    for (const Tick& t : scale.ticks) {
        const double a = needleAngle(t.position, scale.full);
        const double end = t.size == TickSize::Major ? kMajorEnd : t.size == TickSize::Middle ? kMiddleEnd : kMinorEnd;
        const float half = t.size == TickSize::Major ? 1.5f : t.size == TickSize::Middle ? 1.0f : 0.65f;
        // From just outside the scale line, so that the line and tick join cleanly.
        const Shape tick = bar(needlePoint(pivot, a, kArc + 0.004), needlePoint(pivot, a, end), half);
        canvas.fill(tick.bounds, tick.distance, solid(kInk));
        if (!t.label.empty()) {
            // The number is centred on the same line as its tick, so it too follows the needle.
            const Pt at = needlePoint(pivot, a, kNumbers);
            // At the numbers' size the infinity sign would read as a small 8.
            drawCentred(canvas, t.label == kInfinity ? infinity : numbers, at.x, at.y, t.label, solid(kInk));
        }
    }
    if (!scale.unit.empty()) {
        drawText(canvas, fonts.get(kSansBold, 13), static_cast<int>(pivot.x), kUnitBaseline, scale.unit,
                 solid(kInkSoft), Align::Centre, 2);
    }
    drawPivotCap(canvas, pivot);
}

}  // namespace artgen
