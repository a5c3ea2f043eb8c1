#include "display/fb.h"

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

uint32_t PixelSizeFor(uint32_t bits) {
    for (const DepthRule& d : kDepths)
        if (d.bits == bits) return d.bytes;
    return 0;
}

void FreeBuffers(FrameBuffer* fb) {
    fbTrackChanges(fb, false);
    std::free(fb->back);
    std::free(fb->background);
    std::free(fb);
}
}  // namespace

const ScreenDevice& SelectedScreen() {
    return CurrentPlatform() == PlatformKind::Sim ? kSimScreen : kBoardScreen;
}

FrameBuffer* fbInit() { return fbInitWith(SelectedScreen()); }

FrameBuffer* fbInitWith(const ScreenDevice& device) {
    device.prepare();
    auto* fb = static_cast<FrameBuffer*>(std::calloc(1, sizeof(FrameBuffer)));
    if (!fb) {
        LogError("Unable to allocate framebuffer structure");
        return nullptr;
    }
    ScreenInfo info;
    if (!device.open(&info)) {
        FreeBuffers(fb);
        return nullptr;
    }
    fb->pixelSize = PixelSizeFor(info.bitsPerPixel);
    if (fb->pixelSize == 0) {
        LogError("Unknown pixel format");
        device.close(&info);
        FreeBuffers(fb);
        return nullptr;
    }
    LogInfo("Pixel size =%d", int(fb->pixelSize));
    const uint64_t bytes = uint64_t(info.width) * info.height * info.bitsPerPixel / 8;
    if (bytes == 0 || bytes > UINT32_MAX) {
        LogError("Unusable screen size %ux%u", info.width, info.height);
        device.close(&info);
        FreeBuffers(fb);
        return nullptr;
    }
    fb->width = info.width;
    fb->height = info.height;
    fb->memSize = uint32_t(bytes);
    fb->screen = device.map(&info, fb->memSize);
    if (!fb->screen) {
        device.close(&info);
        FreeBuffers(fb);
        return nullptr;
    }
    // Zeroed rather than left undefined: a pass before the first picture shows black.
    fb->back = static_cast<uint8_t*>(std::calloc(1, fb->memSize));
    fb->background = static_cast<uint8_t*>(std::calloc(1, fb->memSize));
    if (!fb->back || !fb->background) {
        LogError("Unable to allocate screen buffers");
        device.unmap(fb->screen, fb->memSize);
        device.close(&info);
        FreeBuffers(fb);
        return nullptr;
    }
    fb->lineSize = fb->pixelSize * fb->width;
    fbTrackChanges(fb, true);
    LogInfo("Screen Size x: %d, y: %d, Pixel Size %d Line size: %d, Mem size: %d\n", int(fb->width),
            int(fb->height), int(fb->pixelSize), int(fb->lineSize), int(fb->memSize));
    return fb;
}

void fbReleaseWith(FrameBuffer* fb, const ScreenDevice& device) {
    if (!fb) return;
    device.unmap(fb->screen, fb->memSize);
    FreeBuffers(fb);
}

void fbRelease(FrameBuffer* fb) { fbReleaseWith(fb, SelectedScreen()); }

namespace {
uint8_t* At(uint8_t* buf, const FrameBuffer* fb, size_t y, const RowSpan& s) {
    return buf + y * fb->lineSize + size_t(s.x0) * fb->pixelSize;
}

size_t Bytes(const FrameBuffer* fb, const RowSpan& s) { return size_t(s.x1 - s.x0) * fb->pixelSize; }

void ClearSpans(std::vector<RowSpan>& spans) {
    for (RowSpan& s : spans) s = RowSpan{};
}
}  // namespace

void fbTrackChanges(FrameBuffer* fb, bool on) {
    if (!fb) return;
    delete fb->changes;
    fb->changes = nullptr;
    // Row by row copying needs whole rows inside the buffer.
    if (!on || fb->lineSize == 0 || uint64_t(fb->height) * fb->lineSize > fb->memSize) return;
    fb->changes = new FbChanges;
    fb->changes->drawn.resize(fb->height);
    fb->changes->moved.resize(fb->height);
}

void fbMarkBackground(FrameBuffer* fb) {
    if (fb && fb->changes) fb->changes->backgroundNew = true;
}

void fbMarkBackWhole(FrameBuffer* fb) {
    if (!fb || !fb->changes) return;
    fb->changes->backgroundNew = true;
    fb->changes->screenStale = true;
}

void fbRealize(FrameBuffer* fb) {
    if (!fb) return;
    FbChanges* c = fb->changes;
    if (!c || c->screenStale || ++c->copies >= kWholeScreenEvery) {
        std::memcpy(fb->screen, fb->back, fb->memSize);
        if (!c) return;
        ClearSpans(c->moved);
        c->screenStale = false;
        c->copies = 0;
        return;
    }
    for (size_t y = 0; y < c->moved.size(); ++y) {
        RowSpan& s = c->moved[y];
        if (s.Empty()) continue;
        std::memcpy(At(fb->screen, fb, y, s), At(fb->back, fb, y, s), Bytes(fb, s));
        s = RowSpan{};
    }
}

void fbSetBack(FrameBuffer* fb) {
    if (!fb) return;
    FbChanges* c = fb->changes;
    if (!c || c->backgroundNew) {
        std::memcpy(fb->back, fb->background, fb->memSize);
        if (!c) return;
        ClearSpans(c->drawn);
        c->backgroundNew = false;
        c->screenStale = true;
        return;
    }
    for (size_t y = 0; y < c->drawn.size(); ++y) {
        RowSpan& s = c->drawn[y];
        if (s.Empty()) continue;
        std::memcpy(At(fb->back, fb, y, s), At(fb->background, fb, y, s), Bytes(fb, s));
        c->moved[y].Add(s.x0, s.x1);
        s = RowSpan{};
    }
}
