#pragma once
// What a display pass changed, so that it copies only that: per row, the
// columns of `back` that may differ from `background` (drawn since the last
// restore) and the columns that may differ from `screen` (changed since the
// last copy to the screen). Whole tiles are copied: a little more than
// changed, which keeps the screen exact.
//
// A pass of the display loop (fbBeginPass .. fbEndPass) is also kept as the
// list of what it drew (display/fb_pass.h): the next pass is first only
// listed, and where its list is the last one's, `back` holds its pixels
// already; only the tiles of what came, went or moved are restored, drawn
// and copied.

#include <bit>
#include <cstdint>
#include <string>
#include <vector>

#include "display/fb.h"
#include "display/fb_pass.h"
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
    FbPassState pass;           // the display loop's passes
    // Rows whose tiles a drawing may write, while a pass draws only where it
    // changed; null: everywhere.
    const std::vector<uint64_t>* clip = nullptr;
};

// Calls run(first, count) for each run of set bits of `tiles`, lowest first.
template <typename Run>
void fbForEachRun(uint64_t tiles, Run&& run) {
    while (tiles) {
        const int first = std::countr_zero(tiles);
        const int count = std::countr_one(tiles >> first);
        run(first, count);
        tiles = count == 64 ? 0 : tiles & ~(((uint64_t(1) << count) - 1) << first);
    }
}

// Copies the tiles set in `tiles` of row y from `from` to `to` (fb.cpp).
void fbCopyTiles(const FrameBuffer* fb, size_t y, uint64_t tiles, uint8_t* to, const uint8_t* from);
// background -> back where they may differ, and back -> screen where they
// may differ, the latter whole every kWholeScreenEvery copies when
// `repair` (fb.cpp); they leave the passes' state alone.
void fbRestore(FrameBuffer* fb);
void fbCopyOut(FrameBuffer* fb, bool repair);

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

// Drawing outside a pass of the display loop changes what the next pass
// finds in `back` (fb_pass.cpp).
void fbTouchedOutsidePass(FbChanges* c);

// Before row y's tiles of `back` are written: the tiles to write, which are
// all of them unless a pass draws only where it changed.
inline uint64_t fbClaimTiles(FrameBuffer* fb, int64_t y, uint64_t tiles) {
    FbChanges* c = fb->changes;
    if (!c) return tiles;
    const size_t row = size_t(y);
    if (c->clip) tiles &= (*c->clip)[row];
    if (c->pass.mode == FbPassMode::None) fbTouchedOutsidePass(c);
    c->drawn[row] |= tiles;
    c->moved[row] |= tiles;
    return tiles;
}

// Row y, columns [x0, x1) of `back` are about to be written: the tiles to write.
inline uint64_t fbMarkBack(FrameBuffer* fb, int64_t y, int64_t x0, int64_t x1) {
    const uint64_t tiles = fbTilesOf(fb, y, x0, x1);
    return tiles ? fbClaimTiles(fb, y, tiles) : 0;
}

// A point known to be on the screen.
inline bool fbClaimPoint(FrameBuffer* fb, int64_t y, int64_t x) {
    return !fb->changes || fbClaimTiles(fb, y, uint64_t(1) << (x >> fb->changes->tileShift)) != 0;
}

// The byte at `offset` of `back` (lines clip by byte offset).
inline bool fbClaimByte(FrameBuffer* fb, int64_t offset) {
    if (!fb->changes || fb->lineSize == 0) return true;
    const int64_t y = offset / fb->lineSize;
    const int64_t x = (offset % fb->lineSize) / fb->pixelSize;
    const uint64_t tiles = fbTilesOf(fb, y, x, x + 1);
    return tiles == 0 || fbClaimTiles(fb, y, tiles) != 0;
}
