#pragma once
// Anti-aliased UTF-8 text in one of twenty font slots. Safe to call from any
// thread: the faces are used under a lock of their own. Drawing into the back
// buffer is still serialised by the caller's DrawLock.

#include <cstdint>

struct FrameBuffer;

constexpr int kFontSlots = 20;

// Loads a font file into a slot at a pixel height. A file that is missing or
// not a font is logged by name and the slot draws in the built-in font.
void TTFLoad(const char* path, int pixelSize, int slotIndex);
// The start-up font table, in its order, with the paths under the system root.
void LoadFonts();
// Draws `text` with its first pen position at (x, y), y being the baseline,
// clipped to the screen by column and row.
// The four options select rotation and other targets; every screen passes 0.
int putString(int font, int x, int y, const char* text, uint8_t red, uint8_t green, uint8_t blue, FrameBuffer* fb,
              int opt1, int opt2, int opt3, int opt4);
// Width in pixels that putString would advance for `text`.
int getStringSpace(int font, const char* text);

// Rendered glyphs are kept per slot and code point (on by default); the
// output is the same either way.
void TTFSetGlyphCache(bool on);

// One 4-byte pixel (blue, green, red, 0) blended with a colour at a coverage.
void BlendPixel(uint8_t* pixel, uint8_t coverage, uint8_t red, uint8_t green, uint8_t blue);
