#pragma once

#include <cstdint>
#include <functional>
#include <vector>

namespace artgen {

constexpr int kWidth = 800;
constexpr int kHeight = 480;

struct Rgb {
    float r, g, b;
};

// Half-open pixel rectangle [x0, x1) x [y0, y1).
struct Box {
    int x0, y0, x1, y1;
};

using ColourFn = std::function<Rgb(float x, float y)>;
// Signed distance in pixels from a pixel centre to a shape's edge, negative inside.
using DistanceFn = std::function<float(float x, float y)>;

ColourFn solid(Rgb c);
Rgb mix(Rgb a, Rgb b, float t);

// A full-screen picture kept in floating point until it is written out, so
// that layered shading does not band.
class Canvas {
public:
    explicit Canvas(Rgb fill);

    Rgb at(int x, int y) const;
    void blend(int x, int y, Rgb c, float coverage);

    // Sets every pixel of the box to colour(x + 0.5, y + 0.5).
    void paint(Box box, const ColourFn& colour);
    // Antialiased fill of a shape within the box: coverage is taken from the
    // signed distance over a one-pixel ramp.
    void fill(Box box, const DistanceFn& distance, const ColourFn& colour, float alpha = 1.0f);

    // Opaque 8-bit RGBA rows, top to bottom.
    std::vector<std::uint8_t> rgba() const;

private:
    std::vector<Rgb> px_;
};

}  // namespace artgen
