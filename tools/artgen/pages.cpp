#include "pictures.h"

#include <algorithm>

#include "layout.h"
#include "panel.h"
#include "shapes.h"

namespace artgen {

namespace {

constexpr int kLinePitch = 22;
constexpr Rgb kLine{33, 36, 41};
constexpr Rgb kLineAlt{38, 41, 47};

// Alternate shading behind text lines whose baselines are first + 22 k, so
// that long rows stay easy to follow across the page.
void drawLines(Canvas& c, int firstBaseline, int count, int x0, int x1) {
    for (int k = 0; k < count; ++k) {
        const int top = firstBaseline - 17 + k * kLinePitch;
        c.paint({x0, top, x1, top + kLinePitch}, solid(k % 2 == 0 ? kLine : kLineAlt));
    }
}

void drawRule(Canvas& c, int y, int x0, int x1, Rgb colour) {
    c.paint({x0, y, x1, y + 1}, [=](float x, float) {
        const float t = std::clamp(std::min(x - float(x0), float(x1) - x) / 60.0f, 0.0f, 1.0f);
        return mix(kPanel, colour, t);
    });
}

}  // namespace

Canvas statusPage(Fonts& fonts) {
    Canvas c = panelBase();
    drawText(c, fonts.get(kSansBold, 22), 14, 62, "SYSTEM STATUS", solid(kAccent), Align::Left, 1);
    drawRule(c, 74, 0, kWidth, kAccentDim);
    // Twelve lines from baseline 110; the titles' column is set off from the values'.
    drawLines(c, 110, 12, 0, kWidth);
    c.paint({0, 93, 172, 93 + 12 * kLinePitch}, [&](float x, float y) {
        const Rgb under = c.at(static_cast<int>(x), static_cast<int>(y));
        return mix(under, Rgb{52, 56, 64}, 0.35f);
    });
    c.paint({172, 93, 173, 93 + 12 * kLinePitch}, solid(Rgb{70, 74, 82}));
    drawRule(c, 93 + 12 * kLinePitch, 0, kWidth, Rgb{70, 74, 82});
    return c;
}

Canvas tablePage() {
    Canvas c = panelBase();
    // Title band for the orange page titles on baseline 50.
    drawInset(c, {8, 30, 792, 60}, 5, solid(Rgb{17, 18, 22}));
    // Column header on baseline 100, then up to eleven table lines.
    c.paint({0, 82, kWidth, 108}, solid(Rgb{44, 47, 54}));
    drawRule(c, 108, 0, kWidth, kAccentDim);
    drawLines(c, 130, 11, 0, kWidth);
    drawRule(c, 113 + 11 * kLinePitch, 0, kWidth, Rgb{70, 74, 82});
    return c;
}

}  // namespace artgen
