#pragma once

#include <string>
#include <vector>

#include "canvas.h"
#include "shapes.h"
#include "text.h"

namespace artgen {

// Needle pivots of the two meters on the operating screen.
constexpr Pt kLeftPivot{210, 260};
constexpr Pt kRightPivot{590, 260};

// Needle angle for value v on a meter of full scale s, with the display
// loop's own constant (which is not quite pi).
double needleAngle(double v, double s);
// Point at fraction t of the way from the pivot to the needle tip; the tip
// (t = 1) follows the display loop's end-point formula, so ticks placed along
// this line sit exactly under the drawn needle.
Pt needlePoint(Pt pivot, double angle, double t);

enum class TickSize { Minor, Middle, Major };

struct Tick {
    double position;  // in meter steps, 0 .. full scale
    TickSize size;
    std::string label;  // empty for unlabelled ticks
};

struct Scale {
    double full;  // meter steps at full scale
    std::vector<Tick> ticks;
    std::string unit;      // printed low on the face; may be empty
    double redFrom = -1;   // start of the red danger band in steps, or none
};

// 0 .. full watts: labelled every `major`, middle ticks halfway, minor ticks every `minor`.
Scale powerScale(int full, int major, int minor);
// SWR marks at the display loop's SWR-to-position conversion.
Scale swrScale();
// Meter position of an SWR value: linear between the pairs of the conversion table.
double swrPosition(double swr);

// Cream face between faceX0 and faceX1 with bezel, scale, numbers and pivot cap.
void drawMeter(Canvas& canvas, Fonts& fonts, Pt pivot, const Scale& scale, float faceX0, float faceX1);

}  // namespace artgen
