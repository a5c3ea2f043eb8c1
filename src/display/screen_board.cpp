/*
 * Gives the display code the board's framebuffer memory through the Linux framebuffer interface.
 * Open reads the geometry and leaves the descriptor in ScreenInfo, Map needs that descriptor to
 * share the device memory with the process, and Close gives it up. A failed Open or Map logs its
 * reason and returns false or null.
 */
#include <fcntl.h>
#include <linux/fb.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <unistd.h>

#include "core/log.h"
#include "core/paths.h"
#include "core/platform.h"
#include "display/screen_device.h"

namespace {
class BoardScreenDevice final : public ScreenDevice {
public:
    // The text console's cursor would otherwise blink over the picture.
    void Prepare() override { Runner().Run("/bin/echo -e -n '\\e[?25l' >/dev/tty0", kSystemLimit); }
    bool Open(ScreenInfo* info) override;
    uint8_t* Map(ScreenInfo* info, uint32_t size) override;
    void Close(ScreenInfo* info) override;
    void Unmap(uint8_t* mem, uint32_t size) override { munmap(mem, size); }
};

// Fills info only on success; a failure after the device was opened closes fd here, so the caller
// has nothing to give up.
bool BoardScreenDevice::Open(ScreenInfo* info) {
    const std::string path = RootPath("/dev/fb0");
    int fd = open(path.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0) {
        LogError("Unable to read framebuffer device: /dev/fb0\n");
        return false;
    }
    // The put call below takes the whole structure, so the current mode is read first and only the
    // offsets change.
    fb_var_screeninfo var{};
    if (ioctl(fd, FBIOGET_VSCREENINFO, &var) != 0) {
        LogError("Unable to read screen info.\n");
        LogError("Do you have read+write privilages to /dev/fb0?\n");
        close(fd);
        return false;
    }
    // Panning back to the origin: the mapping at offset 0 is what shows.
    var.xoffset = 0;
    var.yoffset = 0;
    if (ioctl(fd, FBIOPUT_VSCREENINFO, &var) != 0) {
        LogError("Unable to change screen data\n");
        LogError("Do you have write privilages to /dev/fb0?\n");
        LogError("Does your video card support double buffering?\n");
        close(fd);
        return false;
    }
    info->fd = fd;
    info->width = static_cast<uint16_t>(var.xres);
    info->height = var.yres;
    info->bitsPerPixel = var.bits_per_pixel;
    return true;
}

// The device stays open for the life of the process once mapped.
uint8_t* BoardScreenDevice::Map(ScreenInfo* info, uint32_t size) {
    // MAP_SHARED makes writes reach the device; a private mapping would keep them in this process.
    void* mem = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, info->fd, 0);
    if (mem == MAP_FAILED) {
        LogError("Unable to map shared memory\n");
        LogError("Make sure, that you have compiled shared memory support into your kernel.\n");
        return nullptr;
    }
    return static_cast<uint8_t*>(mem);
}

void BoardScreenDevice::Close(ScreenInfo* info) {
    if (info->fd >= 0) close(info->fd);
    // With -1 stored, a second Close cannot close a descriptor number that was reused since.
    info->fd = -1;
}
}  // namespace

ScreenDevice& BoardScreen() {
    static BoardScreenDevice screen;
    return screen;
}
