#pragma once

#include <string>

#include "canvas.h"
#include "text.h"

namespace artgen {

// The makers of the nine pictures.

// Operating screen with two meters: forward power 0..forwardFull on the
// left, 0..60 W or SWR on the right.
Canvas meterScreen(Fonts& fonts, int forwardFull, bool swrRight);
// Spectrum views: the plot screen, plain, for the program's grid and trace.
Canvas spectrumScreen();
// The status page: titles at x 5 and values at x 180 every 22 rows from 110.
Canvas statusPage(Fonts& fonts);
// Memory, filter and filter-file tables: title on row 50, header on row 100,
// lines every 22 rows from 130.
Canvas tablePage();
// Splash, screen saver and closing screen.
Canvas splash(Fonts& fonts, const std::string& rating);

}  // namespace artgen
