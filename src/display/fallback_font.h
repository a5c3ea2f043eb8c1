#pragma once
// The font built into the program: it draws the texts of a slot whose font
// file is missing or unreadable, so that the panel never goes without text.

#include <cstddef>

const unsigned char* FallbackFontData();
size_t FallbackFontSize();
