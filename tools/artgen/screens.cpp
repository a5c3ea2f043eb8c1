/*
 * Composes the operating and spectrum screens, background first and instruments over it.
 */
#include "layout.h"
#include "meter.h"
#include "pictures.h"
#include "panel.h"

namespace artgen {

Canvas meterScreen(Fonts& fonts, int forwardFull, bool swrRight) {
    Canvas c = panelBase();
    drawFreqWindow(c, fonts);
    // Integer division: 600 gives steps of 100 and 10, and multiples of 60 divide without
    // remainder.
    drawMeter(c, fonts, kLeftPivot, powerScale(forwardFull, forwardFull / 6, forwardFull / 60), kLeftFaceX0,
              kLeftFaceX1);
    drawMeter(c, fonts, kRightPivot, swrRight ? swrScale() : powerScale(60, 10, 1), kRightFaceX0, kRightFaceX1);
    return c;
}

Canvas spectrumScreen() {
    Canvas c = panelBase();
    drawPlotScreen(c);
    return c;
}

}  // namespace artgen
