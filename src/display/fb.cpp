#include "display/fb.h"

#include <cstdlib>
#include <cstring>

#include "core/log.h"
#include "core/platform.h"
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

void fbRealize(FrameBuffer* fb) {
    if (fb) std::memcpy(fb->screen, fb->back, fb->memSize);
}

void fbSetBack(FrameBuffer* fb) {
    if (fb) std::memcpy(fb->back, fb->background, fb->memSize);
}
