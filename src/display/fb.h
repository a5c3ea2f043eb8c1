#pragma once
// The screen: device memory plus two off-screen buffers of the same layout.
// Drawing goes into `back`; `background` holds the current picture.

#include <cstdint>
#include <string>

struct works;
class ScreenDevice;
struct FbChanges;

struct FrameBuffer {
    uint32_t width;
    uint32_t height;
    uint32_t memSize;
    uint32_t lineSize;
    uint32_t pixelSize;
    uint8_t* screen;
    uint8_t* back;
    uint8_t* background;
    // Change tracking (display/fb_changes.h); without it every restore and
    // every copy to the screen is whole.
    FbChanges* changes = nullptr;
};

// Opens the screen of the selected platform; nullptr on failure (logged).
FrameBuffer* fbInit();
// The same with a given screen device.
FrameBuffer* fbInitWith(ScreenDevice& device);
// Gives back everything fbInitWith took; the running system never does this.
void fbReleaseWith(FrameBuffer* fb, ScreenDevice& device);
void fbRelease(FrameBuffer* fb);

// back -> screen, and background -> back. With change tracking on they copy
// only the rows and columns that may differ, and a whole copy to the screen
// is made every kWholeScreenEvery copies, repairing anything written to the
// screen behind the program's back.
void fbRealize(FrameBuffer* fb);
void fbSetBack(FrameBuffer* fb);
constexpr uint32_t kWholeScreenEvery = 25;
// The display loop's pass instead of fbSetBack .. fbRealize: with change
// tracking, a pass that draws what the last one drew leaves those pixels
// as they are and restores, draws and copies only what changed
// (display/fb_pass.h). `repair` lets it copy the whole screen every
// kWholeScreenEvery copies.
void fbBeginPass(FrameBuffer* fb);
void fbEndPass(FrameBuffer* fb, bool repair);
// Turns change tracking on (fbInitWith does) or off, freeing it.
void fbTrackChanges(FrameBuffer* fb, bool on);
// The background, or the whole of `back`, is about to be written.
void fbMarkBackground(FrameBuffer* fb);
void fbMarkBackWhole(FrameBuffer* fb);

// A 16-bit pixel as stored little-endian: byte 0 is the low half.
constexpr uint16_t Rgb565(uint8_t red, uint8_t green, uint8_t blue) {
    return uint16_t(((green & 0x1C) << 3) | (blue >> 3)) | uint16_t(((red & 0xF8) | (green >> 5)) << 8);
}

// Row y from x0 up to, not including, x1; clipped to the screen.
void DrawHorizontalLine(int x0, int y, int x1, uint8_t red, uint8_t green, uint8_t blue, FrameBuffer* fb,
                        int toBackground);
// Both end points included; a point outside the buffer's bytes is skipped.
void DrawLine(int x0, int y0, int x1, int y1, uint8_t red, uint8_t green, uint8_t blue, FrameBuffer* fb,
              int toBackground);
// Outline in the back buffer of w->fb, under the drawing lock.
void DrawRect(works* w, int x0, int y0, int x1, int y1, uint8_t red, uint8_t green, uint8_t blue);
