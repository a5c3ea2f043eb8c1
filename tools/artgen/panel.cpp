/*
 * Paints the panel ground and the recessed windows and captions that sit on it. panelBase makes
 * the canvas and so comes first; the other functions draw over what is already there. Windows go
 * through drawInset, which lays a rim and then covers its middle with the caller's fill.
 */
#include "panel.h"

#include <algorithm>
#include <cmath>

#include "layout.h"
#include "shapes.h"

namespace artgen {

Canvas panelBase() {
    Canvas c(kPanel);
    c.paint({0, 0, kWidth, kTopStripRows - 1}, [](float, float y) {
        return mix(Rgb{20, 21, 25}, kTopStrip, std::min(y / 20.0f, 1.0f));
    });
    c.paint({0, kTopStripRows - 1, kWidth, kTopStripRows}, [](float x, float) {
        // The accent line fades out towards both edges.
        const float t = std::abs(x - kWidth / 2.0f) / (kWidth / 2.0f);
        return mix(kAccentDim, kTopStrip, t * t);
    });
    // A gentle light fall-off over the upper panel, flat again before the
    // rows the program writes on.
    c.paint({0, kTopStripRows, kWidth, kLowerPanelTop}, [](float x, float y) {
        // The lift is 1 at (400, 150) and falls to 0 on an ellipse reaching 520 pixels sideways
        // and 180 up or down. The fade takes it out over the last 40 rows, with half left at y
        // 257. Rows from kLowerPanelTop down keep the plain fill, which the flat-ground test
        // needs.
        const float lift = 1.0f - std::min(1.0f, std::hypot((x - 400.0f) / 520.0f, (y - 150.0f) / 180.0f));
        const float fade = std::clamp((kLowerPanelTop - y) / 40.0f, 0.0f, 1.0f);
        return mix(kPanel, Rgb{38, 41, 47}, lift * fade);
    });
    return c;
}

void drawInset(Canvas& canvas, Box inside, float radius, const ColourFn& fill) {
    const auto x0 = static_cast<float>(inside.x0);
    const auto y0 = static_cast<float>(inside.y0);
    const auto x1 = static_cast<float>(inside.x1);
    const auto y1 = static_cast<float>(inside.y1);
    // The rim reaches 2.5 pixels beyond the window and its soft edge half a pixel more, so a
    // margin of 4 does not cut it off.
    const Box around{inside.x0 - 4, inside.y0 - 4, inside.x1 + 4, inside.y1 + 4};
    const Shape rim = roundRect(x0 - 2.5f, y0 - 2.5f, x1 + 2.5f, y1 + 2.5f, radius + 2.5f);
    canvas.fill(around, rim.distance, [=](float, float y) {
        // Shadowed above, caught by the light below: the window sits in the panel.
        return mix(Rgb{8, 9, 11}, Rgb{86, 90, 98}, std::clamp((y - y0) / (y1 - y0), 0.0f, 1.0f));
    });
    const Shape body = roundRect(x0, y0, x1, y1, radius);
    canvas.fill(around, body.distance, fill);
}

void drawFreqWindow(Canvas& canvas, Fonts& fonts) {
    const Box w = kFreqWindow;
    drawInset(canvas, w, 4, [=](float x, float y) {
        const float inside = -roundRectDistance(x, y, float(w.x0), float(w.y0), float(w.x1), float(w.y1), 4);
        // Shading is full at the edge and gone 5 pixels inside. At a depth of 2.5 the mix is 0.5
        // in the top eight rows and 0.25 below them.
        const float shade = std::max(0.0f, 1.0f - inside / 5.0f);
        return mix(kLcd, kLcdEdge, shade * (y < float(w.y0 + 8) ? 1.0f : 0.5f));
    });
    drawCaption(canvas, fonts, w.x0 - 10, 50, "FREQ", Align::Right);
}

void drawPlotScreen(Canvas& canvas) {
    const Box s = kPlotScreen;
    drawInset(canvas, s, 6, [=](float x, float y) {
        const float inside = -roundRectDistance(x, y, float(s.x0), float(s.y0), float(s.x1), float(s.y1), 6);
        return mix(kScreenBlack, Rgb{2, 3, 4}, std::max(0.0f, 1.0f - inside / 6.0f));
    });
}

void drawCaption(Canvas& canvas, Fonts& fonts, int x, int baseline, const char* text, Align align) {
    const Font& f = fonts.get(kSansBold, 11);
    // The dark copy one row lower must come first, so that the light text covers all but its lower
    // edge.
    drawText(canvas, f, x, baseline + 1, text, solid(Rgb{6, 7, 9}), align, 2);
    drawText(canvas, f, x, baseline, text, solid(kCaption), align, 2);
}

}  // namespace artgen
