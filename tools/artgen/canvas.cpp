/*
 * Holds the picture as floats and rounds to bytes only in rgba(). paint replaces pixels, while
 * fill turns a signed distance into coverage and mixes through blend, so the order of calls is the
 * stacking order.
 */
#include "canvas.h"

#include <algorithm>
#include <cmath>

namespace artgen {

namespace {

// A box wholly outside the picture comes back empty or inverted, and the callers' loops then do
// nothing.
Box clip(Box b) {
    return {std::max(b.x0, 0), std::max(b.y0, 0), std::min(b.x1, kWidth), std::min(b.y1, kHeight)};
}

std::uint8_t quantise(float v) {
    return static_cast<std::uint8_t>(std::lround(std::clamp(v, 0.0f, 255.0f)));
}

}  // namespace

ColourFn solid(Rgb c) {
    return [c](float, float) { return c; };
}

Rgb mix(Rgb a, Rgb b, float t) {
    return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t};
}

Canvas::Canvas(Rgb fill) : px_(static_cast<std::size_t>(kWidth) * kHeight, fill) {}

// Unlike blend, this does not check its coordinates; the caller must keep them inside the picture.
Rgb Canvas::at(int x, int y) const {
    return px_[static_cast<std::size_t>(y) * kWidth + x];
}

void Canvas::blend(int x, int y, Rgb c, float coverage) {
    if (x < 0 || y < 0 || x >= kWidth || y >= kHeight || coverage <= 0.0f) {
        return;
    }
    Rgb& p = px_[static_cast<std::size_t>(y) * kWidth + x];
    p = mix(p, c, std::min(coverage, 1.0f));
}

void Canvas::paint(Box box, const ColourFn& colour) {
    const Box b = clip(box);
    for (int y = b.y0; y < b.y1; ++y) {
        for (int x = b.x0; x < b.x1; ++x) {
            px_[static_cast<std::size_t>(y) * kWidth + x] = colour(float(x) + 0.5f, float(y) + 0.5f);
        }
    }
}

void Canvas::fill(Box box, const DistanceFn& distance, const ColourFn& colour, float alpha) {
    const Box b = clip(box);
    for (int y = b.y0; y < b.y1; ++y) {
        for (int x = b.x0; x < b.x1; ++x) {
            const float fx = float(x) + 0.5f;
            const float fy = float(y) + 0.5f;
            // A pixel centre on the edge is half covered: distance 0 gives 0.5, -0.5 or less gives
            // 1, and 0.5 or more gives 0, which skips the colour call.
            const float cover = std::clamp(0.5f - distance(fx, fy), 0.0f, 1.0f);
            if (cover > 0.0f) {
                blend(x, y, colour(fx, fy), cover * alpha);
            }
        }
    }
}

std::vector<std::uint8_t> Canvas::rgba() const {
    std::vector<std::uint8_t> out;
    out.reserve(px_.size() * 4);
    for (const Rgb& p : px_) {
        out.push_back(quantise(p.r));
        out.push_back(quantise(p.g));
        out.push_back(quantise(p.b));
        out.push_back(255);
    }
    return out;
}

}  // namespace artgen
