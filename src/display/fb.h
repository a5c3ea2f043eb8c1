#pragma once
// The screen: device memory plus two off-screen buffers of the same layout.
// Drawing goes into `back`; `background` holds the current picture.

#include <cstdint>

struct works;

struct FrameBuffer {
    uint32_t width;
    uint32_t height;
    uint32_t memSize;
    uint32_t lineSize;
    uint32_t pixelSize;
    uint8_t* screen;
    uint8_t* back;
    uint8_t* background;
};

// Opens the screen of the selected platform; nullptr on failure (logged).
FrameBuffer* fbInit();
void fbRealize(FrameBuffer* fb);
void fbSetBack(FrameBuffer* fb);

void DrawHorizontalLine(int x0, int y, int x1, uint8_t red, uint8_t green, uint8_t blue,
                        FrameBuffer* fb, int toBackground);
void DrawLine(int x0, int y0, int x1, int y1, uint8_t red, uint8_t green, uint8_t blue,
              FrameBuffer* fb, int toBackground);
void DrawRect(works* w, int x0, int y0, int x1, int y1, uint8_t red, uint8_t green, uint8_t blue);
