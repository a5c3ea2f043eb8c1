#pragma once

#include <vector>

#include "canvas.h"

namespace artgen {

struct Pt {
    double x, y;
};

// Signed-distance shapes for Canvas::fill, each with the box it can touch.
struct Shape {
    Box bounds;
    DistanceFn distance;
};

Shape roundRect(float x0, float y0, float x1, float y1, float radius);
Shape disc(float cx, float cy, float radius);
Shape ring(float cx, float cy, float radius, float halfWidth);
// A straight stroke with square ends exactly at a and b.
Shape bar(Pt a, Pt b, float halfWidth);
// Joined square-ended strokes through the points; the points must be dense
// enough that the joints do not show.
Shape polyline(const std::vector<Pt>& points, float halfWidth);

// Negative distance into a rounded rectangle, for inner shading.
float roundRectDistance(float x, float y, float x0, float y0, float x1, float y1, float radius);

}  // namespace artgen
