/*
 * Paints the splash from back to front: glow, emblem, name with its shadow, accent rule, then the
 * text lines. Each step blends over the one before, so the order matters. An empty rating gives
 * one centred subtitle; otherwise a plain and a bold run are measured and placed together as one
 * centred line.
 */
#include <algorithm>
#include <cmath>

#include "layout.h"
#include "meter.h"
#include "pictures.h"
#include "shapes.h"

namespace artgen {

namespace {

constexpr Rgb kDeep{8, 9, 12};
constexpr Rgb kGlow{36, 41, 52};

// A small meter above the name: the instrument's own motif.
void drawEmblem(Canvas& c) {
    const Pt pivot{400, 134};
    const double radius = 66;
    // Turns a scale fraction and a radius into a point, sweeping from 43.2 degrees left of
    // vertical to 43.2 degrees right. Fraction 0.5 at radius 66 gives (400, 68), straight above
    // the pivot.
    const auto at = [&](double fraction, double r) {
        const double a = (0.24 - fraction * 0.48) * 3.14159265;
        return Pt{pivot.x - r * std::sin(a), pivot.y - r * std::cos(a)};
    };
    const Rgb scale{120, 128, 144};
    std::vector<Pt> arc;
    // The 121 points lie about 0.8 pixels apart, close enough to hide the joints of the polyline.
    for (int i = 0; i <= 120; ++i) {
        arc.push_back(at(i / 120.0, radius));
    }
    const Shape line = polyline(arc, 1.0f);
    c.fill(line.bounds, line.distance, solid(scale));
    std::vector<Pt> hot;
    // Starts at 96 of 120, so the red band covers the last fifth of the scale, 4 pixels outside
    // the arc.
    for (int i = 96; i <= 120; ++i) {
        hot.push_back(at(i / 120.0, radius + 4));
    }
    const Shape zone = polyline(hot, 1.6f);
    c.fill(zone.bounds, zone.distance, solid(Rgb{190, 52, 36}));
    for (int k = 0; k <= 10; ++k) {
        const double inner = k % 5 == 0 ? radius - 11 : radius - 6;
        const Shape tick = bar(at(k / 10.0, radius + 0.5), at(k / 10.0, inner), k % 5 == 0 ? 1.3f : 0.8f);
        c.fill(tick.bounds, tick.distance, solid(scale));
    }
    const Pt tip = at(0.72, radius + 2);
    const Shape needle = bar(pivot, tip, 1.1f);
    c.fill(needle.bounds, needle.distance, solid(kAccent));
    // Drawn last to cover the square end of the needle at the pivot.
    const Shape cap = disc(static_cast<float>(pivot.x), static_cast<float>(pivot.y), 4.5f);
    c.fill(cap.bounds, cap.distance, solid(Rgb{200, 204, 212}));
}

}  // namespace

Canvas splash(Fonts& fonts, const std::string& rating) {
    Canvas c(kDeep);
    c.paint({0, 0, kWidth, kHeight}, [](float x, float y) {
        const float r = std::hypot((x - 400.0f) / 460.0f, (y - 190.0f) / 300.0f);
        return mix(kGlow, kDeep, std::min(r, 1.0f));
    });
    drawEmblem(c);

    const Font& name = fonts.get(kSansBold, 112);
    const int spacing = 10;
    const Ink ink = name.ink("KARVEL", spacing);
    // Centres the visible ink, not the advance width, so blank margins beside the outer letters do
    // not shift the name. Ink from 5 to 605 would give a start of 95.
    const int nameX = 400 - (ink.x0 + ink.x1) / 2;
    const int baseline = 238;
    const float top = static_cast<float>(baseline + ink.y0);
    const float height = static_cast<float>(ink.y1 - ink.y0);
    name.draw(c, nameX + 3, baseline + 4, "KARVEL", solid(Rgb{2, 2, 3}), spacing);
    name.draw(c, nameX, baseline, "KARVEL", [=](float, float y) {
        // Polished metal: bright at the top, darkest just below the middle.
        const float t = std::clamp((y - top) / height, 0.0f, 1.0f);
        const Rgb hi{246, 247, 250};
        const Rgb mid{186, 192, 204};
        const Rgb lo{222, 226, 234};
        // Both branches give mid at t 0.55, so the gradient has no visible step.
        return t < 0.55f ? mix(hi, mid, t / 0.55f) : mix(mid, lo, (t - 0.55f) / 0.45f);
    }, spacing);

    // Accent rule under the name, fading out at both ends.
    for (int y = 258; y < 261; ++y) {
        for (int x = 180; x < 620; ++x) {
            const float t = std::abs(float(x) + 0.5f - 400.0f) / 220.0f;
            // Coverage is nearly full at x 400, about 0.75 at x 290 and close to 0 at the ends.
            c.blend(x, y, kAccent, 1.0f - t * t);
        }
    }

    const Font& sub = fonts.get(kSans, 28);
    if (rating.empty()) {
        drawText(c, sub, 400, 304, "HF Linear Amplifier", solid(Rgb{206, 210, 218}), Align::Centre, 1);
    } else {
        const std::string lead = "HF Linear Amplifier  ";
        const Font& strong = fonts.get(kSansBold, 28);
        // advance adds no spacing after the last glyph, so the two spaces that end lead make the
        // gap before the rating.
        const int w = sub.advance(lead, 1) + strong.advance(rating, 1);
        const int x = 400 - w / 2;
        drawText(c, sub, x, 304, lead, solid(Rgb{206, 210, 218}), Align::Left, 1);
        drawText(c, strong, x + sub.advance(lead, 1), 304, rating, solid(kAccent), Align::Left, 1);
    }
    drawText(c, fonts.get(kSans, 15), 400, 336, "Solid-state  \u00B7  Automatic antenna tuner",
             solid(Rgb{124, 130, 142}), Align::Centre, 2);
    return c;
}

}  // namespace artgen
