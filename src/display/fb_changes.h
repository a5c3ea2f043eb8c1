#pragma once
// What a display pass changed, so that it copies only that: per row, the
// columns of `back` that may differ from `background` (drawn since the last
// restore) and the columns that may differ from `screen` (changed since the
// last copy to the screen). Whole tiles are copied: a little more than
// changed, which keeps the screen exact.
//
// Layers (fb.h, FbLayer) are lines drawn every pass at the same place:
// tiles that held nothing but the background and one layer stay in `back`
// through the restore ("kept" by that layer), and the layer's lines are
// written again only where something else was drawn on them this pass.
// Until a layer comes in a pass, anything that reads or writes one of its
// kept tiles first gets the background back, so a pass without the layer
// never sees it: writers claim their pixels before they touch them.

#include <bit>
#include <cstdint>
#include <string>
#include <vector>

#include "display/fb.h"
#include "display/text_boxes.h"

// One layer's tiles; a tile is kept by one layer at most.
struct FbLayerTiles {
    std::string key;
    std::vector<uint64_t> kept;     // background and this layer only, left by the restore
    std::vector<uint64_t> covered;  // tiles its lines covered since the last restore
    bool came = false;              // drawn since the last restore: its kept tiles are final
};

// Each row is cut in at most 64 tiles of 2^tileShift columns; a set bit is a
// tile written in that row. Tiles rather than one span per row: a pass that
// draws at both ends of a row leaves its middle uncopied.
struct FbChanges {
    std::vector<uint64_t> drawn;  // back against background
    std::vector<uint64_t> moved;  // back against screen
    std::vector<uint64_t> kept;   // kept by any layer
    int tileShift = 4;
    bool backgroundNew = true;  // the next restore copies everything
    bool screenStale = true;    // the next copy to the screen copies everything
    uint32_t copies = 0;        // copies to the screen since the last whole one
    std::vector<FbLayerTiles> layers;
    FbLayerTiles* drawing = nullptr;  // the layer whose line is being drawn
    TextBoxes texts;                  // texts kept for reuse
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

// The layers' part of a restore, before the drawn tiles are restored: what
// only a layer that came holds is kept, anything else it held is restored.
void fbKeepLayers(FbChanges* c);
// Before a copy to the screen: layers that did not come go (fb_layer.cpp).
void fbDropAbsentLayers(FrameBuffer* fb);
// Kept tiles are no more: restored where their layer has not come.
void fbForgetKept(FrameBuffer* fb);
// After a whole restore: nothing is kept or covered.
void fbClearLayers(FbChanges* c);

// Kept tiles of row y get their background again where their layer has not
// come yet (fb_layer.cpp).
void fbUncoverKept(FrameBuffer* fb, int64_t y, uint64_t tiles);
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

// Before row y's tiles of `back` are read outside a layer.
inline void fbUncover(FrameBuffer* fb, int64_t y, uint64_t tiles) {
    FbChanges* c = fb->changes;
    if (c && tiles && (c->kept[size_t(y)] & tiles)) fbUncoverKept(fb, y, tiles);
}

// Before row y's tiles are written: the tiles to write. Outside a layer
// that is all of them; a layer's line leaves out the tiles that hold it
// already, nothing else having been drawn there this pass.
inline uint64_t fbClaimTiles(FrameBuffer* fb, int64_t y, uint64_t tiles) {
    FbChanges* c = fb->changes;
    if (!c) return tiles;
    const size_t row = size_t(y);
    uint64_t ordinary = tiles, write = tiles;
    if (FbLayerTiles* l = c->drawing) {
        l->covered[row] |= tiles;
        write = tiles & ~(l->kept[row] & ~c->drawn[row]);
        // Another layer's tiles: the line is drawn on them as anything else is.
        ordinary = tiles & c->kept[row] & ~l->kept[row];
        c->moved[row] |= write;
        if (!ordinary) return write;
    }
    fbUncover(fb, y, ordinary);
    c->drawn[row] |= ordinary;
    c->moved[row] |= ordinary;
    return write;
}

// Row y, columns [x0, x1) of `back` are about to be written by a text or a
// copy, which never belong to a layer.
inline void fbMarkBack(FrameBuffer* fb, int64_t y, int64_t x0, int64_t x1) {
    const uint64_t tiles = fbTilesOf(fb, y, x0, x1);
    if (!tiles) return;
    FbLayerTiles* layer = fb->changes->drawing;
    fb->changes->drawing = nullptr;
    fbClaimTiles(fb, y, tiles);
    fb->changes->drawing = layer;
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
