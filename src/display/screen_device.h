#pragma once
// The screen seam: where the screen memory comes from. The board maps the
// framebuffer device; the simulator maps a plain file that other programs can
// read. Each step logs its own failure.

#include <cstdint>

struct ScreenInfo {
    int fd = -1;
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t bitsPerPixel = 0;
};

class ScreenDevice {
public:
    virtual ~ScreenDevice() = default;
    // Hides whatever would show over the picture.
    virtual void Prepare() = 0;
    // Opens the screen memory and reads its geometry.
    virtual bool Open(ScreenInfo* info) = 0;
    // Maps `size` bytes of the opened screen for reading and writing, shared.
    virtual uint8_t* Map(ScreenInfo* info, uint32_t size) = 0;
    // Gives up an opened screen after a failure.
    virtual void Close(ScreenInfo* info) = 0;
    virtual void Unmap(uint8_t* mem, uint32_t size) = 0;
};

// The board library's and the simulation library's screens.
ScreenDevice& BoardScreen();
ScreenDevice& SimScreen();
