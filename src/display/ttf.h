#pragma once
// Anti-aliased UTF-8 text in one of twenty font slots.

#include <cstdint>

struct FrameBuffer;

constexpr int kFontSlots = 20;

void TTFLoad(const char* path, int pixelSize, int slotIndex);
// Draws `text` with its first pen position at (x, y), y being the baseline.
int putString(int font, int x, int y, const char* text, uint8_t red, uint8_t green, uint8_t blue,
              FrameBuffer* fb, int opt1, int opt2, int opt3, int opt4);
// Width in pixels that putString would advance for `text`.
int getStringSpace(int font, const char* text);
