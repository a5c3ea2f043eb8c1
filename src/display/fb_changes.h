#pragma once
// What a display pass changed, so that it copies only that: per row, the
// columns of `back` that may differ from `background` (drawn since the last
// restore) and the columns that may differ from `screen` (changed since the
// last copy to the screen). A span per row is the hull of what was written
// there; copying a little more than changed keeps the screen exact.

#include <cstdint>
#include <vector>

#include "display/fb.h"

struct RowSpan {
    int32_t x0 = 0, x1 = 0;  // columns [x0, x1); empty when x0 >= x1
    bool Empty() const { return x0 >= x1; }
    void Add(int32_t from, int32_t to) {
        if (Empty()) {
            x0 = from;
            x1 = to;
            return;
        }
        if (from < x0) x0 = from;
        if (to > x1) x1 = to;
    }
};

struct FbChanges {
    std::vector<RowSpan> drawn;  // back against background
    std::vector<RowSpan> moved;  // back against screen
    bool backgroundNew = true;   // the next restore copies everything
    bool screenStale = true;     // the next copy to the screen copies everything
    uint32_t copies = 0;         // copies to the screen since the last whole one
};

// Row y, columns [x0, x1) of `back` were written; clipped to the screen.
inline void fbMarkBack(FrameBuffer* fb, int64_t y, int64_t x0, int64_t x1) {
    FbChanges* c = fb->changes;
    if (!c || y < 0 || y >= int64_t(c->drawn.size())) return;
    if (x0 < 0) x0 = 0;
    if (x1 > int64_t(fb->width)) x1 = fb->width;
    if (x0 >= x1) return;
    c->drawn[size_t(y)].Add(int32_t(x0), int32_t(x1));
    c->moved[size_t(y)].Add(int32_t(x0), int32_t(x1));
}

// The byte at `offset` of `back` was written (lines clip by byte offset).
inline void fbMarkBackByte(FrameBuffer* fb, int64_t offset) {
    if (!fb->changes || fb->lineSize == 0) return;
    const int64_t y = offset / fb->lineSize;
    const int64_t x = (offset % fb->lineSize) / fb->pixelSize;
    fbMarkBack(fb, y, x, x + 1);
}
