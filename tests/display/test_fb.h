/*
 * Lends a FrameBuffer three vectors as its screen, back and background, all of the same size and
 * fill, so that tests can read what drawing wrote.
 */
#pragma once
// A framebuffer in plain memory for drawing tests: no device behind it.

#include <cstdint>
#include <vector>

#include "display/fb.h"

struct TestFb {
    TestFb(uint32_t width, uint32_t height, uint32_t pixelSize, uint8_t fill = 0)
        : screen(size_t(width) * height * pixelSize, fill), back(screen.size(), fill), background(screen.size(), fill) {
        fb.width = width;
        fb.height = height;
        fb.pixelSize = pixelSize;
        fb.lineSize = width * pixelSize;
        fb.memSize = uint32_t(screen.size());
        fb.screen = screen.data();
        fb.back = back.data();
        fb.background = background.data();
    }
    // fb points into this object's vectors; the pointers in a copy would still lead to the
    // original's.
    TestFb(const TestFb&) = delete;
    TestFb& operator=(const TestFb&) = delete;

    const uint8_t* BackAt(int x, int y) const {
        return back.data() + size_t(y) * fb.lineSize + size_t(x) * fb.pixelSize;
    }

    FrameBuffer fb{};
    // The order matters: back and background take their size from screen, which must be built
    // first.
    std::vector<uint8_t> screen, back, background;
};
