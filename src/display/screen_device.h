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

struct ScreenDevice {
    const char* name;
    // Hides whatever would show over the picture.
    void (*prepare)();
    // Opens the screen memory and reads its geometry.
    bool (*open)(ScreenInfo* info);
    // Maps `size` bytes of the opened screen for reading and writing, shared.
    uint8_t* (*map)(ScreenInfo* info, uint32_t size);
    // Gives up an opened screen after a failure.
    void (*close)(ScreenInfo* info);
    void (*unmap)(uint8_t* mem, uint32_t size);
};

extern const ScreenDevice kBoardScreen;
extern const ScreenDevice kSimScreen;

// The device of the platform selected at start-up.
const ScreenDevice& SelectedScreen();
