/*
 * Builds shapes as a bounding box plus a function giving the signed distance to the outline,
 * negative inside. The makers at namespace level capture their geometry by value, so a Shape can
 * outlive the arguments it was made from. The helpers above them do the arithmetic, and polyline
 * combines several of them into one stroke.
 */
#include "shapes.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace artgen {

namespace {

// Takes the corners in either order and rounds outwards. A far edge of 10.2 with pad 1 becomes 12
// and then 13, as the upper bounds are exclusive.
Box around(double x0, double y0, double x1, double y1, double pad) {
    return {static_cast<int>(std::floor(std::min(x0, x1) - pad)), static_cast<int>(std::floor(std::min(y0, y1) - pad)),
            static_cast<int>(std::ceil(std::max(x0, x1) + pad)) + 1,
            static_cast<int>(std::ceil(std::max(y0, y1) + pad)) + 1};
}

float barDistance(float x, float y, Pt a, Pt b, float halfWidth) {
    const double dx = b.x - a.x;
    const double dy = b.y - a.y;
    const double len = std::hypot(dx, dy);
    // Without a length there is no direction to divide by; the huge distance puts each point
    // outside.
    if (len <= 0.0) {
        return std::numeric_limits<float>::max();
    }
    const double ux = dx / len;
    const double uy = dy / len;
    const double px = x - (a.x + b.x) / 2;
    const double py = y - (a.y + b.y) / 2;
    // Measured from the bar's midpoint, along its axis and across it. For a bar from (0,0) to
    // (10,0) with half width 1, the point (12,0) gives along 2 and across -1, so the larger value,
    // 2, puts it outside.
    const double along = std::abs(px * ux + py * uy) - len / 2;
    const double across = std::abs(-px * uy + py * ux) - halfWidth;
    return static_cast<float>(std::max(along, across));
}

float capsuleDistance(float x, float y, Pt a, Pt b, float halfWidth) {
    const double dx = b.x - a.x;
    const double dy = b.y - a.y;
    const double len2 = dx * dx + dy * dy;
    // Position of the nearest point on the segment, clamped to its ends, which makes them round.
    // Coinciding points give 0 and so a disc around a.
    const double t = len2 > 0 ? std::clamp(((x - a.x) * dx + (y - a.y) * dy) / len2, 0.0, 1.0) : 0.0;
    return static_cast<float>(std::hypot(x - (a.x + t * dx), y - (a.y + t * dy)) - halfWidth);
}

// Signed distance past the end point `to` of the direction from -> to.
float beyond(float x, float y, Pt from, Pt to) {
    const double dx = to.x - from.x;
    const double dy = to.y - from.y;
    const double len = std::hypot(dx, dy);
    // For coinciding points the lowest float has no effect in polyline's maximum, so that end is
    // not cut.
    return len > 0 ? static_cast<float>(((x - to.x) * dx + (y - to.y) * dy) / len)
                   : -std::numeric_limits<float>::max();
}

}  // namespace

float roundRectDistance(float x, float y, float x0, float y0, float x1, float y1, float radius) {
    const float cx = (x0 + x1) / 2;
    const float cy = (y0 + y1) / 2;
    // Offsets from an inner rectangle shrunk by the radius, which must therefore not exceed half
    // the shorter side. In a 20 by 20 square with radius 4, the centre gives -6 for both and a
    // result of -10; the middle of a side gives 4 and -6, and a result of 0.
    const float qx = std::abs(x - cx) - ((x1 - x0) / 2 - radius);
    const float qy = std::abs(y - cy) - ((y1 - y0) / 2 - radius);
    const float outside = std::hypot(std::max(qx, 0.0f), std::max(qy, 0.0f));
    return outside + std::min(std::max(qx, qy), 0.0f) - radius;
}

Shape roundRect(float x0, float y0, float x1, float y1, float radius) {
    return {around(x0, y0, x1, y1, 1),
            [=](float x, float y) { return roundRectDistance(x, y, x0, y0, x1, y1, radius); }};
}

Shape disc(float cx, float cy, float radius) {
    return {around(cx - radius, cy - radius, cx + radius, cy + radius, 1),
            [=](float x, float y) { return std::hypot(x - cx, y - cy) - radius; }};
}

Shape ring(float cx, float cy, float radius, float halfWidth) {
    const float outer = radius + halfWidth;
    return {around(cx - outer, cy - outer, cx + outer, cy + outer, 1),
            [=](float x, float y) { return std::abs(std::hypot(x - cx, y - cy) - radius) - halfWidth; }};
}

Shape bar(Pt a, Pt b, float halfWidth) {
    return {around(a.x, a.y, b.x, b.y, halfWidth + 1),
            [=](float x, float y) { return barDistance(x, y, a, b, halfWidth); }};
}

Shape polyline(const std::vector<Pt>& points, float halfWidth) {
    // Starts inverted, so the first segment's box replaces it and a list without segments leaves
    // it empty.
    Box box{kWidth, kHeight, 0, 0};
    for (std::size_t i = 1; i < points.size(); ++i) {
        const Box b = around(points[i - 1].x, points[i - 1].y, points[i].x, points[i].y, halfWidth + 1);
        box = {std::min(box.x0, b.x0), std::min(box.y0, b.y0), std::max(box.x1, b.x1), std::max(box.y1, b.y1)};
    }
    // Has to return before points[1] and points[size - 2] are read below.
    if (points.size() < 2) {
        return {box, [](float, float) { return std::numeric_limits<float>::max(); }};
    }
    // Round joints between the pieces, so that a curve has no seams; square
    // ends at the first and last point.
    const Pt first = points.front();
    const Pt second = points[1];
    const Pt last = points.back();
    const Pt beforeLast = points[points.size() - 2];
    return {box, [=](float x, float y) {
                float best = std::numeric_limits<float>::max();
                for (std::size_t i = 1; i < points.size(); ++i) {
                    const Pt& a = points[i - 1];
                    const Pt& b = points[i];
                    // Cheap rejection keeps the long scale arcs fast.
                    if (x < std::min(a.x, b.x) - halfWidth - 2 || x > std::max(a.x, b.x) + halfWidth + 2 ||
                        y < std::min(a.y, b.y) - halfWidth - 2 || y > std::max(a.y, b.y) + halfWidth + 2) {
                        continue;
                    }
                    // Skipped segments are over 2 pixels outside the stroke, so values near the
                    // edge stay exact while those further out may be the huge start value.
                    best = std::min(best, capsuleDistance(x, y, a, b, halfWidth));
                }
                // Cuts the round caps off square at both ends. Each cut removes the whole
                // half-plane past its end, so a curve that bends back behind its own end would
                // lose that part too.
                return std::max({best, beyond(x, y, second, first), beyond(x, y, beforeLast, last)});
            }};
}

}  // namespace artgen
