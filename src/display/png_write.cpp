/*
 * Saves the current screen as a PNG. WriteScreenPng checks the frame buffer, takes an RGB copy
 * under the drawing lock, then encodes it with the lock released, so drawing does not wait for
 * compression or the disk. The picture goes to a temporary file that is renamed to the wanted path
 * only once complete; if writing or renaming fails, that file is removed.
 */
#include "display/png_write.h"

#include <png.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "core/log.h"
#include "core/works.h"
#include "display/draw_lock.h"
#include "display/fb.h"

namespace {
constexpr uint32_t kBgrxBytes = 4;

// The screen as packed RGB rows, copied under the drawing lock so that a
// pass in progress is not caught half-drawn.
std::vector<uint8_t> CopyScreenRgb(works* w) {
    const FrameBuffer* fb = w->fb;
    std::vector<uint8_t> rgb(size_t(fb->width) * fb->height * 3);
    DrawLock lock(w);
    for (uint32_t y = 0; y < fb->height; ++y) {
        // Source rows start lineSize bytes apart, which may be more than their pixels take; the
        // copy is packed. At width 800, row 2 starts at byte 4800 of rgb.
        const uint8_t* src = fb->screen + size_t(y) * fb->lineSize;
        uint8_t* dst = rgb.data() + size_t(y) * fb->width * 3;
        for (uint32_t x = 0; x < fb->width; ++x, src += kBgrxBytes, dst += 3) {
            dst[0] = src[2];
            dst[1] = src[1];
            dst[2] = src[0];
        }
    }
    return rgb;
}

bool WriteRgb(const std::string& path, const std::vector<uint8_t>& rgb, uint32_t width, uint32_t height) {
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    image.width = width;
    image.height = height;
    image.format = PNG_FORMAT_RGB;
    // The row stride of 0 tells libpng that the rows are packed, as CopyScreenRgb leaves them.
    const bool ok = png_image_write_to_file(&image, path.c_str(), 0, rgb.data(), 0, nullptr) != 0;
    if (!ok) LogError("%s: %s", path.c_str(), image.message);
    png_image_free(&image);
    return ok;
}
}  // namespace

bool WriteScreenPng(works* w, const std::string& path) {
    const FrameBuffer* fb = w->fb;
    if (!fb || !fb->screen) {
        LogError("%s: no screen to take", path.c_str());
        return false;
    }
    if (fb->pixelSize != kBgrxBytes) {
        LogError("%s: screens of %d bytes a pixel are not taken", path.c_str(), int(fb->pixelSize));
        return false;
    }
    const std::vector<uint8_t> rgb = CopyScreenRgb(w);
    const std::string tmp = path + ".tmp" + std::to_string(getpid());
    if (!WriteRgb(tmp, rgb, fb->width, fb->height)) {
        std::remove(tmp.c_str());
        return false;
    }
    if (std::rename(tmp.c_str(), path.c_str()) != 0) {
        LogError("%s: %s", path.c_str(), std::strerror(errno));
        std::remove(tmp.c_str());
        return false;
    }
    return true;
}
