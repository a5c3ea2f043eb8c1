#pragma once

#include "canvas.h"
#include "text.h"

namespace artgen {

// Flat panel colour with the dark top strip and its accent line.
Canvas panelBase();
// A recessed window: dark bezel with a lit lower edge around a filled inside.
void drawInset(Canvas& canvas, Box inside, float radius, const ColourFn& fill);
// The light window the meter views write their frequency into.
void drawFreqWindow(Canvas& canvas, Fonts& fonts);
// The dark screen the spectrum grid and trace are drawn on.
void drawPlotScreen(Canvas& canvas);
// A small engraved caption in the panel colour scheme.
void drawCaption(Canvas& canvas, Fonts& fonts, int x, int baseline, const char* text, Align align);

}  // namespace artgen
