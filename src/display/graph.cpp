#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "core/works.h"
#include "display/draw_lock.h"
#include "display/fb.h"
#include "display/fb_changes.h"

namespace {
using PixelWriter = void (*)(uint8_t* p, uint8_t red, uint8_t green, uint8_t blue);

void Write16(uint8_t* p, uint8_t red, uint8_t green, uint8_t blue) {
    const uint16_t v = Rgb565(red, green, blue);
    p[0] = uint8_t(v & 0xFF);
    p[1] = uint8_t(v >> 8);
}

void Write32(uint8_t* p, uint8_t red, uint8_t green, uint8_t blue) {
    p[0] = blue;
    p[1] = green;
    p[2] = red;
    p[3] = 0;
}

// Indexed by bytes per pixel; 1- and 3-byte screens are not drawn on.
constexpr PixelWriter kWriters[] = {nullptr, nullptr, Write16, nullptr, Write32};

PixelWriter WriterFor(const FrameBuffer* fb) {
    if (!fb || fb->pixelSize >= sizeof kWriters / sizeof kWriters[0]) return nullptr;
    return kWriters[fb->pixelSize];
}

uint8_t* Target(FrameBuffer* fb, int toBackground) {
    if (!toBackground) return fb->back;
    fbMarkBackground(fb);
    return fb->background;
}

// Clipping by byte offset: a point past the right edge lands on a later row,
// and the last pixel of the buffer is never drawn.
void Plot(FrameBuffer* fb, uint8_t* buf, PixelWriter put, int64_t x, int64_t y, uint8_t red, uint8_t green,
          uint8_t blue) {
    const int64_t off = y * fb->lineSize + x * fb->pixelSize;
    if (off < 0 || off >= int64_t(fb->memSize) - int64_t(fb->pixelSize)) return;
    if (buf == fb->back && !fbClaimByte(fb, off)) return;
    put(buf + off, red, green, blue);
}
}  // namespace

namespace {
// n pixels from p: the first written, the rest copies of it, doubled block by
// block on 4-byte screens (the fills of the key faces are rows of hundreds
// of pixels every pass).
void FillRow(uint8_t* p, int64_t n, uint32_t pixelSize, PixelWriter put, uint8_t red, uint8_t green, uint8_t blue) {
    put(p, red, green, blue);
    if (pixelSize != 4) {
        for (int64_t x = 1; x < n; ++x) put(p + x * pixelSize, red, green, blue);
        return;
    }
    const size_t total = size_t(n) * 4;
    for (size_t done = 4; done < total;) {
        const size_t k = std::min(done, total - done);
        std::memcpy(p + done, p, k);
        done += k;
    }
}
}  // namespace

namespace {
// The columns [from, to) of row y that a horizontal line writes; false for none.
bool HLineSpan(const FrameBuffer* fb, int x0, int y, int x1, int64_t* from, int64_t* to) {
    if (!WriterFor(fb) || y < 0 || uint32_t(y) >= fb->height) return false;
    const int64_t row = int64_t(y) * fb->lineSize;
    *from = x0 < 0 ? 0 : x0;
    *to = x1 > int64_t(fb->width) ? int64_t(fb->width) : x1;
    const int64_t fits = (int64_t(fb->memSize) - row) / fb->pixelSize;
    if (*to > fits) *to = fits;
    return *from < *to;
}
}  // namespace

void fbHLineTiles(FrameBuffer* fb, int x0, int y, int x1, FbTileRows* out) {
    int64_t from, to;
    if (!HLineSpan(fb, x0, y, x1, &from, &to)) return;
    if (const uint64_t tiles = fbTilesOf(fb, y, from, to)) out->push_back({y, tiles});
}

void DrawHorizontalLine(int x0, int y, int x1, uint8_t red, uint8_t green, uint8_t blue, FrameBuffer* fb,
                        int toBackground) {
    PixelWriter put = WriterFor(fb);
    if (!put) return;
    if (!toBackground && fbListHLine(fb, x0, y, x1, red, green, blue)) return;
    int64_t from, to;
    if (!HLineSpan(fb, x0, y, x1, &from, &to)) return;
    uint8_t* p = Target(fb, toBackground) + int64_t(y) * fb->lineSize;
    const uint32_t size = fb->pixelSize;
    if (toBackground || !fb->changes) return FillRow(p + from * size, to - from, size, put, red, green, blue);
    // Only the tiles claimed: all of them unless a pass draws where it changed.
    const int shift = fb->changes->tileShift;
    fbForEachRun(fbClaimTiles(fb, y, fbTilesOf(fb, y, from, to)), [&](int first, int count) {
        const int64_t x = std::max(from, int64_t(first) << shift);
        const int64_t end = std::min(to, int64_t(first + count) << shift);
        FillRow(p + x * size, end - x, size, put, red, green, blue);
    });
}

namespace {
// Bresenham from (x0, y0) to (x1, y1), both ends included; `plot` takes x, y.
template <typename PlotFn>
void WalkLine(int64_t x0, int64_t y0, int64_t x1, int64_t y1, PlotFn&& plot) {
    const int64_t sx = x1 - x0 > 0 ? 1 : -1;
    const int64_t sy = y1 - y0 > 0 ? 1 : -1;
    const int64_t dx = std::llabs(x1 - x0);
    const int64_t dy = std::llabs(y1 - y0);
    int64_t x = x0, y = y0;
    if (dy <= dx) {
        int64_t e = 2 * dy - dx;
        for (int64_t i = 0; i <= dx; ++i) {
            plot(x, y);
            while (e >= 0) {
                y += sy;
                e -= 2 * dx;
            }
            x += sx;
            e += 2 * dy;
        }
    } else {
        int64_t e = 2 * dx - dy;
        for (int64_t i = 0; i <= dy; ++i) {
            plot(x, y);
            while (e >= 0) {
                x += sx;
                e -= 2 * dy;
            }
            y += sy;
            e += 2 * dx;
        }
    }
}

// A line of 4-byte pixels whose ends, and so all its points, lie on the
// screen above the last row (whose last pixel is never drawn): no point
// needs clipping, so it is written straight.
bool Unclipped(const FrameBuffer* fb, int x0, int y0, int x1, int y1) {
    if (fb->pixelSize != 4 || uint64_t(fb->height) * fb->lineSize > fb->memSize) return false;
    const auto in = [fb](int x, int y) {
        return x >= 0 && uint32_t(x) < fb->width && y >= 0 && uint32_t(y) + 1 < fb->height;
    };
    return in(x0, y0) && in(x1, y1);
}

void StraightLine(FrameBuffer* fb, uint8_t* buf, int x0, int y0, int x1, int y1, uint8_t red, uint8_t green,
                  uint8_t blue) {
    const uint8_t bytes[4] = {blue, green, red, 0};
    const bool back = buf == fb->back;
    // Marked point by point: a needle's bounding box is mostly untouched.
    WalkLine(x0, y0, x1, y1, [&](int64_t x, int64_t y) {
        if (back && !fbClaimPoint(fb, y, x)) return;
        std::memcpy(buf + y * fb->lineSize + x * 4, bytes, 4);
    });
}
}  // namespace

void fbLineTiles(FrameBuffer* fb, int x0, int y0, int x1, int y1, FbTileRows* out) {
    if (!WriterFor(fb) || (x0 == x1 && y0 == y1) || !fb->changes) return;
    const int shift = fb->changes->tileShift;
    const auto add = [&](int64_t y, uint64_t tiles) {
        if (!out->empty() && out->back().first == y)
            out->back().second |= tiles;
        else if (tiles)
            out->push_back({y, tiles});
    };
    if (Unclipped(fb, x0, y0, x1, y1))
        return WalkLine(x0, y0, x1, y1, [&](int64_t x, int64_t y) { add(y, uint64_t(1) << (x >> shift)); });
    WalkLine(x0, y0, x1, y1, [&](int64_t x, int64_t y) {
        const int64_t off = y * fb->lineSize + x * fb->pixelSize;
        if (off < 0 || off >= int64_t(fb->memSize) - int64_t(fb->pixelSize) || fb->lineSize == 0) return;
        const int64_t row = off / fb->lineSize, col = (off % fb->lineSize) / fb->pixelSize;
        add(row, fbTilesOf(fb, row, col, col + 1));
    });
}

void DrawLine(int x0, int y0, int x1, int y1, uint8_t red, uint8_t green, uint8_t blue, FrameBuffer* fb,
              int toBackground) {
    PixelWriter put = WriterFor(fb);
    if (!put || (x0 == x1 && y0 == y1)) return;
    if (!toBackground && fbListLine(fb, x0, y0, x1, y1, red, green, blue)) return;
    uint8_t* buf = Target(fb, toBackground);
    if (Unclipped(fb, x0, y0, x1, y1)) return StraightLine(fb, buf, x0, y0, x1, y1, red, green, blue);
    WalkLine(x0, y0, x1, y1, [&](int64_t x, int64_t y) { Plot(fb, buf, put, x, y, red, green, blue); });
}

void DrawRect(works* w, int x0, int y0, int x1, int y1, uint8_t red, uint8_t green, uint8_t blue) {
    if (!w || !w->fb) return;
    DrawLock lock(w);
    DrawLine(x0, y0, x0, y1, red, green, blue, w->fb, 0);
    DrawLine(x1, y0, x1, y1, red, green, blue, w->fb, 0);
    DrawHorizontalLine(x0, y0, x1, red, green, blue, w->fb, 0);
    DrawHorizontalLine(x0, y1, x1, red, green, blue, w->fb, 0);
}
