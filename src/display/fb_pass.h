#pragma once
// A pass of the display loop as the list of what it drew. While a pass
// draws what the last one drew, the same pixels are already in `back` and
// on the screen: the pass is only listed, and at its end the two lists are
// compared. The tiles of what went, came or changed are restored and drawn
// again (only there, by everything of the pass that covers them, in the
// pass's order) and copied to the screen; the rest is left alone. A pass
// that changed nothing restores and copies nothing.
//
// Anything that the list does not hold (a new picture, a restore or a copy
// in the middle of the pass, drawing into the background) first draws what
// was listed so far, and the pass goes on drawing as it comes. So does a
// pass after anything was drawn outside a pass.

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

struct FrameBuffer;

// (row, tiles) pairs.
using FbTileRows = std::vector<std::pair<int64_t, uint64_t>>;

enum class FbPassMode : uint8_t {
    None,       // no pass: drawing goes straight into back
    Listed,     // drawing is only listed, for the end of the pass
    Drawn,      // drawing goes into back and is listed
    Replaying,  // the end of a listed pass draws where it changed
};

// One drawing of a pass. Its tiles: rows footY0 .. footY0 + footRows - 1,
// their masks at foot[footAt ..] of the list.
struct FbOp {
    enum Kind : uint8_t { HLine, Line, Text } kind;
    uint8_t red, green, blue;
    int32_t a, b, c, d;  // x0, y, x1 / x0, y0, x1, y1 / font, x, y, face load
    uint32_t textAt = 0, textLen = 0;
    uint64_t hash = 0;
    int32_t footY0 = 0;
    uint32_t footRows = 0, footAt = 0;
    bool footKnown = false;
};

struct FbPassList {
    std::vector<FbOp> ops;
    std::string text;            // the texts' characters
    std::vector<uint64_t> foot;  // the ops' tile masks
    void Clear() {
        ops.clear();
        text.clear();
        foot.clear();
    }
};

struct FbPassState {
    FbPassMode mode = FbPassMode::None;
    FbPassList last, now;
    bool lastValid = false;     // `last` is what back holds over the background
    bool touched = true;        // back was drawn on outside a pass since the last one
    bool drawnPending = false;  // drawn still lacks the tiles of `last`
    std::vector<uint64_t> dirty;
    FbTileRows scratch;
    uint32_t restoredTiles = 0, replayedOps = 0;  // of the last pass, for tests and figures
};

// Called by the primitives: true when the drawing was only listed (the
// primitive draws nothing). `fontLoad` tells apart loads of a face.
bool fbListHLine(FrameBuffer* fb, int x0, int y, int x1, uint8_t red, uint8_t green, uint8_t blue);
bool fbListLine(FrameBuffer* fb, int x0, int y0, int x1, int y1, uint8_t red, uint8_t green, uint8_t blue);
bool fbListText(FrameBuffer* fb, int font, uint32_t fontLoad, int x, int y, const char* text, uint8_t red,
                uint8_t green, uint8_t blue);
// The tiles of `back` that DrawHorizontalLine, DrawLine (graph.cpp) and
// putString (ttf.cpp) would write.
void fbHLineTiles(FrameBuffer* fb, int x0, int y, int x1, FbTileRows* out);
void fbLineTiles(FrameBuffer* fb, int x0, int y0, int x1, int y1, FbTileRows* out);
void TextTiles(FrameBuffer* fb, int font, int x, int y, const char* text, FbTileRows* out);
// A listed pass meets something its list cannot hold: what was listed is
// drawn, and the pass goes on drawing (the restore of fbSetBack included
// unless `restoring`, which makes its own).
void fbPassDrawNow(FrameBuffer* fb, bool restoring);
