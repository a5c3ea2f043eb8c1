#pragma once
// Finding a text in a snapshot of the 800x480 screen file: the pixels the
// text covers fully show exactly its colour whatever the background, so a
// match on all of them (and not on the gaps between its strokes) is the text.

#include <string>

#include "ui/screens.h"

struct TextArea {
    int x0, x1;                // range of pen x positions
    int baseline0, baseline1;  // range of baselines, inclusive
};

// Whole screen.
constexpr TextArea kAnywhere{0, 800, 0, 479};
// The six key labels of the button bar.
constexpr TextArea kButtonBar{0, 800, 420, 479};

// True when `text` drawn in `font` and colour `c` shows in `screen` with
// its pen inside `area`. Needs the fonts loaded in this process.
bool ScreenShows(const std::string& screen, int font, const std::string& text, Rgb c, TextArea area = kAnywhere);
