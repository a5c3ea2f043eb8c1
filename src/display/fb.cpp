/*
 * Sets up the screen memory with two off-screen buffers and moves pixels from `background` to
 * `back` and from `back` to `screen`. The optional FbChanges record decides how much is copied: a
 * restore turns its `drawn` tiles into `moved` ones, and the next copy out uses those up. Two
 * flags, backgroundNew and screenStale, overrule the tiles and force a whole copy. Writers of
 * whole buffers must mark them beforehand, since a listed pass still needs the old picture.
 */
#include "display/fb.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "core/log.h"
#include "core/platform.h"
#include "display/fb_changes.h"
#include "display/screen_device.h"

namespace {
// Bytes per pixel for each colour depth a screen may report.
struct DepthRule {
    uint32_t bits;
    uint32_t bytes;
};
constexpr DepthRule kDepths[] = {{4, 1}, {8, 1}, {5, 2}, {15, 2}, {16, 2}, {24, 3}, {32, 4}};

// Zero stands for a depth not in the table, and fbInitWith then gives up.
uint32_t PixelSizeFor(uint32_t bits) {
    for (const DepthRule& d : kDepths)
        if (d.bits == bits) return d.bytes;
    return 0;
}

// Also takes a half-built buffer, because calloc left the unset pointers null. The change record
// comes from `new`, so it is deleted before the rest is freed.
void FreeBuffers(FrameBuffer* fb) {
    fbTrackChanges(fb, false);
    std::free(fb->back);
    std::free(fb->background);
    std::free(fb);
}
}  // namespace

FrameBuffer* fbInit() { return fbInitWith(*ThePlatform().screen); }

FrameBuffer* fbInitWith(ScreenDevice& device) {
    device.Prepare();
    auto* fb = static_cast<FrameBuffer*>(std::calloc(1, sizeof(FrameBuffer)));
    if (!fb) {
        LogError("Unable to allocate framebuffer structure");
        return nullptr;
    }
    ScreenInfo info;
    // Close pairs only with an Open that succeeded, so this exit skips it while the later ones
    // call it.
    if (!device.Open(&info)) {
        FreeBuffers(fb);
        return nullptr;
    }
    fb->pixelSize = PixelSizeFor(info.bitsPerPixel);
    if (fb->pixelSize == 0) {
        LogError("Unknown pixel format");
        device.Close(&info);
        FreeBuffers(fb);
        return nullptr;
    }
    LogInfo("Pixel size =%d", int(fb->pixelSize));
    // Computed in 64 bits so that a size beyond memSize's 32 bits is refused, not wrapped. 800x480
    // at 16 bits gives 768000.
    const uint64_t bytes = uint64_t(info.width) * info.height * info.bitsPerPixel / 8;
    if (bytes == 0 || bytes > UINT32_MAX) {
        LogError("Unusable screen size %ux%u", info.width, info.height);
        device.Close(&info);
        FreeBuffers(fb);
        return nullptr;
    }
    fb->width = info.width;
    fb->height = info.height;
    fb->memSize = uint32_t(bytes);
    fb->screen = device.Map(&info, fb->memSize);
    if (!fb->screen) {
        device.Close(&info);
        FreeBuffers(fb);
        return nullptr;
    }
    // Zeroed rather than left undefined: a pass before the first picture shows black.
    fb->back = static_cast<uint8_t*>(std::calloc(1, fb->memSize));
    fb->background = static_cast<uint8_t*>(std::calloc(1, fb->memSize));
    if (!fb->back || !fb->background) {
        LogError("Unable to allocate screen buffers");
        device.Unmap(fb->screen, fb->memSize);
        device.Close(&info);
        FreeBuffers(fb);
        return nullptr;
    }
    fb->lineSize = fb->pixelSize * fb->width;
    fbTrackChanges(fb, true);
    LogInfo("Screen Size x: %d, y: %d, Pixel Size %d Line size: %d, Mem size: %d\n", int(fb->width), int(fb->height),
            int(fb->pixelSize), int(fb->lineSize), int(fb->memSize));
    return fb;
}

void fbReleaseWith(FrameBuffer* fb, ScreenDevice& device) {
    if (!fb) return;
    // Comes first, as the mapping's address and size are stored in the structure freed next.
    device.Unmap(fb->screen, fb->memSize);
    FreeBuffers(fb);
}

void fbRelease(FrameBuffer* fb) { fbReleaseWith(fb, *ThePlatform().screen); }

void fbCopyTiles(const FrameBuffer* fb, size_t y, uint64_t tiles, uint8_t* to, const uint8_t* from) {
    const int tileShift = fb->changes->tileShift;
    const size_t row = y * fb->lineSize;
    fbForEachRun(tiles, [&](int first, int count) {
        const size_t x0 = size_t(first) << tileShift;
        // The last tile may reach past the row: at width 1000 with 16-column tiles, tile 62 spans
        // 992 to 1008 and is cut at 1000.
        const size_t x1 = std::min<size_t>(size_t(first + count) << tileShift, fb->width);
        std::memcpy(to + row + x0 * fb->pixelSize, from + row + x0 * fb->pixelSize, (x1 - x0) * fb->pixelSize);
    });
}

namespace {
// Zeroes the masks but keeps their length, which is the row count the loops rely on.
void Clear(std::vector<uint64_t>& rows) { std::fill(rows.begin(), rows.end(), 0); }
}  // namespace

void fbTrackChanges(FrameBuffer* fb, bool on) {
    if (!fb) return;
    // Switching on again starts afresh, with both whole-copy flags set.
    delete fb->changes;
    fb->changes = nullptr;
    // Row by row copying needs whole rows inside the buffer.
    if (!on || fb->lineSize == 0 || uint64_t(fb->height) * fb->lineSize > fb->memSize) return;
    fb->changes = new FbChanges;
    for (auto* rows : {&fb->changes->drawn, &fb->changes->moved, &fb->changes->pass.dirty}) rows->resize(fb->height);
    // Widens the tiles until a row fits the 64 bits of its mask: 1024 columns fit at 16 each,
    // while 1920 would need 120 tiles and so get 32 columns each, making 60.
    while ((uint64_t(fb->width) + (uint64_t(1) << fb->changes->tileShift) - 1) >> fb->changes->tileShift > 64)
        ++fb->changes->tileShift;
}

// Called before the background or the whole of `back` is written, while
// the old picture is still there: a listed pass draws what it listed first.
// The next restore is whole.
void fbMarkBackground(FrameBuffer* fb) {
    if (!fb || !fb->changes) return;
    fbPassDrawNow(fb, false);
    fb->changes->backgroundNew = true;
}

void fbMarkBackWhole(FrameBuffer* fb) {
    if (!fb || !fb->changes) return;
    fbMarkBackground(fb);
    // A whole write leaves no tile marks, so the copy out can't rely on `moved`.
    fb->changes->screenStale = true;
}

void fbCopyOut(FrameBuffer* fb, bool repair) {
    FbChanges* c = fb->changes;
    // Copies count only with `repair` and when the screen isn't already stale; after 24 partial
    // ones the 25th is whole.
    if (!c || c->screenStale || (repair && ++c->copies >= kWholeScreenEvery)) {
        std::memcpy(fb->screen, fb->back, fb->memSize);
        if (!c) return;
        Clear(c->moved);
        c->screenStale = false;
        c->copies = 0;
        return;
    }
    for (size_t y = 0; y < c->moved.size(); ++y) {
        if (!c->moved[y]) continue;
        fbCopyTiles(fb, y, c->moved[y], fb->screen, fb->back);
        c->moved[y] = 0;
    }
}

void fbRestore(FrameBuffer* fb) {
    FbChanges* c = fb->changes;
    if (!c || c->backgroundNew) {
        std::memcpy(fb->back, fb->background, fb->memSize);
        if (!c) return;
        Clear(c->drawn);
        c->backgroundNew = false;
        // All of `back` may have changed, more than `moved` records.
        c->screenStale = true;
        return;
    }
    for (size_t y = 0; y < c->drawn.size(); ++y) {
        if (!c->drawn[y]) continue;
        fbCopyTiles(fb, y, c->drawn[y], fb->back, fb->background);
        // The restored pixels still differ from the screen, which shows the old drawing until the
        // next copy out.
        c->moved[y] |= c->drawn[y];
        c->drawn[y] = 0;
    }
}

void fbRealize(FrameBuffer* fb) {
    if (!fb) return;
    // A listed pass has not reached `back` yet, so its drawings go there before the copy.
    fbPassDrawNow(fb, false);
    fbCopyOut(fb, true);
}

void fbSetBack(FrameBuffer* fb) {
    if (!fb) return;
    // Whatever a pass drew so far is gone with the restore.
    fbPassDrawNow(fb, true);
    fbRestore(fb);
}
