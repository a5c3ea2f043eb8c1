#pragma once
// What a display pass changed, so that it copies only that: per row, the
// columns of `back` that may differ from `background` (drawn since the last
// restore) and the columns that may differ from `screen` (changed since the
// last copy to the screen). Whole tiles are copied: a little more than
// changed, which keeps the screen exact.
//
// A screen's layer (fb.h, FbLayer) is drawn every pass at the same place:
// tiles that held nothing but the background and the layer stay in `back`
// through the restore ("kept"), and the layer's lines are written again only
// where something else was drawn on them this pass. Until the layer comes in
// a pass, anything that reads or writes a kept tile first gets its
// background back, so a pass without the layer never sees it: writers claim
// their pixels before they touch them.

#include <cstdint>
#include <string>
#include <vector>

#include "display/fb.h"
#include "display/text_boxes.h"

// Each row is cut in at most 64 tiles of 2^tileShift columns; a set bit is a
// tile written in that row. Tiles rather than one span per row: a pass that
// draws at both ends of a row leaves its middle uncopied.
struct FbChanges {
    std::vector<uint64_t> drawn;  // back against background
    std::vector<uint64_t> moved;  // back against screen
    std::vector<uint64_t> kept;   // background and the layer only, left by the restore
    std::vector<uint64_t> layer;  // tiles the layer covered since the last restore
    int tileShift = 4;
    bool backgroundNew = true;  // the next restore copies everything
    bool screenStale = true;    // the next copy to the screen copies everything
    uint32_t copies = 0;        // copies to the screen since the last whole one
    std::string layerKey;       // the layer the kept tiles hold
    bool layerCame = false;     // the layer was drawn since the last restore
    bool inLayer = false;       // a line of the layer is being drawn
    TextBoxes texts;            // texts kept for reuse
};

// Gives kept tiles of row y their background again (fb.cpp).
void fbRestoreKept(FrameBuffer* fb, int64_t y, uint64_t tiles);

// The tiles of row y over columns [x0, x1), clipped to the screen.
inline uint64_t fbTilesOf(const FrameBuffer* fb, int64_t y, int64_t x0, int64_t x1) {
    const FbChanges* c = fb->changes;
    if (!c || y < 0 || y >= int64_t(c->drawn.size())) return 0;
    if (x0 < 0) x0 = 0;
    if (x1 > int64_t(fb->width)) x1 = fb->width;
    if (x0 >= x1) return 0;
    const int t0 = int(x0 >> c->tileShift), t1 = int((x1 - 1) >> c->tileShift);
    return (~uint64_t(0) >> (63 - t1)) & (~uint64_t(0) << t0);
}

// Before row y's tiles of `back` are read outside the layer.
inline void fbUncover(FrameBuffer* fb, int64_t y, uint64_t tiles) {
    FbChanges* c = fb->changes;
    if (c && tiles && !c->layerCame && (c->kept[size_t(y)] & tiles)) fbRestoreKept(fb, y, c->kept[size_t(y)] & tiles);
}

// Before row y's tiles are written; false for a tile of the layer's line
// that already holds it.
inline bool fbClaimTiles(FrameBuffer* fb, int64_t y, uint64_t tiles) {
    FbChanges* c = fb->changes;
    if (!c) return true;
    if (c->inLayer) {
        c->layer[size_t(y)] |= tiles;
        if ((tiles & ~(c->kept[size_t(y)] & ~c->drawn[size_t(y)])) == 0) return false;
        c->moved[size_t(y)] |= tiles;
        return true;
    }
    fbUncover(fb, y, tiles);
    c->drawn[size_t(y)] |= tiles;
    c->moved[size_t(y)] |= tiles;
    return true;
}

// Row y, columns [x0, x1) of `back` are about to be written outside the layer.
inline void fbMarkBack(FrameBuffer* fb, int64_t y, int64_t x0, int64_t x1) {
    if (const uint64_t tiles = fbTilesOf(fb, y, x0, x1)) fbClaimTiles(fb, y, tiles);
}

// A point known to be on the screen.
inline bool fbClaimPoint(FrameBuffer* fb, int64_t y, int64_t x) {
    return !fb->changes || fbClaimTiles(fb, y, uint64_t(1) << (x >> fb->changes->tileShift));
}

// The byte at `offset` of `back` (lines clip by byte offset).
inline bool fbClaimByte(FrameBuffer* fb, int64_t offset) {
    if (!fb->changes || fb->lineSize == 0) return true;
    const int64_t y = offset / fb->lineSize;
    const int64_t x = (offset % fb->lineSize) / fb->pixelSize;
    const uint64_t tiles = fbTilesOf(fb, y, x, x + 1);
    return tiles == 0 || fbClaimTiles(fb, y, tiles);
}
