#pragma once
// What a display pass changed, so that it copies only that: per row, the
// columns of `back` that may differ from `background` (drawn since the last
// restore) and the columns that may differ from `screen` (changed since the
// last copy to the screen). Whole tiles are copied: a little more than
// changed, which keeps the screen exact.

#include <cstdint>
#include <vector>

#include "display/fb.h"
#include "display/text_boxes.h"

// Each row is cut in at most 64 tiles of 2^tileShift columns; a set bit is a
// tile written in that row. Tiles rather than one span per row: a pass that
// draws at both ends of a row leaves its middle uncopied.
struct FbChanges {
    std::vector<uint64_t> drawn;  // back against background
    std::vector<uint64_t> moved;  // back against screen
    int tileShift = 4;
    bool backgroundNew = true;  // the next restore copies everything
    bool screenStale = true;    // the next copy to the screen copies everything
    uint32_t copies = 0;        // copies to the screen since the last whole one
    TextBoxes texts;            // texts kept for reuse
};

inline void fbMarkTiles(FbChanges* c, int64_t y, uint64_t tiles) {
    c->drawn[size_t(y)] |= tiles;
    c->moved[size_t(y)] |= tiles;
}

// Row y, columns [x0, x1) of `back` were written; clipped to the screen.
inline void fbMarkBack(FrameBuffer* fb, int64_t y, int64_t x0, int64_t x1) {
    FbChanges* c = fb->changes;
    if (!c || y < 0 || y >= int64_t(c->drawn.size())) return;
    if (x0 < 0) x0 = 0;
    if (x1 > int64_t(fb->width)) x1 = fb->width;
    if (x0 >= x1) return;
    const int t0 = int(x0 >> c->tileShift), t1 = int((x1 - 1) >> c->tileShift);
    fbMarkTiles(c, y, (~uint64_t(0) >> (63 - t1)) & (~uint64_t(0) << t0));
}

// A point known to be on the screen.
inline void fbMarkBackPoint(FrameBuffer* fb, int64_t y, int64_t x) {
    FbChanges* c = fb->changes;
    if (c) fbMarkTiles(c, y, uint64_t(1) << (x >> c->tileShift));
}

// The byte at `offset` of `back` was written (lines clip by byte offset).
inline void fbMarkBackByte(FrameBuffer* fb, int64_t offset) {
    if (!fb->changes || fb->lineSize == 0) return;
    const int64_t y = offset / fb->lineSize;
    const int64_t x = (offset % fb->lineSize) / fb->pixelSize;
    fbMarkBack(fb, y, x, x + 1);
}
