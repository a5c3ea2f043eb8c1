#pragma once

#include "canvas.h"

namespace artgen {

// Where the program writes over the pictures decides most of this: white
// texts need dark ground, the meter labels and the frequency of the meter
// views are black and need light ground.

// Rows 0..24: the white top line (baseline 17) on every screen.
constexpr int kTopStripRows = 25;

// Meter faces; the needles pivot at (210, 260) and (590, 260).
constexpr int kFaceTop = 70;
constexpr int kFaceBottom = 272;
constexpr float kLeftFaceX0 = 14;
constexpr float kLeftFaceX1 = 394;
constexpr float kRightFaceX0 = 406;
constexpr float kRightFaceX1 = 786;

// The frequency of the meter views: black, 24 px, from x 339 on baseline 52.
constexpr Box kFreqWindow{322, 29, 508, 61};

// Spectrum views: the grid spans x 70..758, rows 60..230, its numbers reach
// out to x 35 and row 243, the orange frequency sits above it.
constexpr Box kPlotScreen{8, 29, 792, 262};

// From here down every picture but the splash is one flat colour: status
// boxes (rows 278..332), notices (row 350), alarm boxes (rows 370..414) and
// the button bar (rows 420..479) are all drawn over it.
constexpr int kLowerPanelTop = 277;

constexpr Rgb kPanel{27, 29, 33};
constexpr Rgb kTopStrip{13, 14, 17};
constexpr Rgb kAccent{250, 150, 0};
constexpr Rgb kAccentDim{128, 78, 8};

constexpr Rgb kBezelLight{104, 108, 116};
constexpr Rgb kBezelDark{44, 46, 52};

constexpr Rgb kFaceLight{247, 240, 222};
constexpr Rgb kFaceEdge{229, 218, 190};
constexpr Rgb kFaceShadow{140, 128, 100};
constexpr Rgb kInk{30, 27, 24};
constexpr Rgb kInkSoft{96, 86, 70};
constexpr Rgb kRedZone{200, 42, 30};

constexpr Rgb kCapRim{70, 70, 74};
constexpr Rgb kCapBody{18, 18, 20};
constexpr Rgb kCapHighlight{128, 128, 134};

constexpr Rgb kLcd{214, 224, 204};
constexpr Rgb kLcdEdge{184, 196, 174};

constexpr Rgb kScreenBlack{9, 11, 14};
constexpr Rgb kCaption{120, 124, 132};

}  // namespace artgen
