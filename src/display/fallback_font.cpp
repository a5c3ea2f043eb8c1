#include "display/fallback_font.h"

// The font file as it stands, assembled into the program's read-only data
// at build time (KARVEL_FALLBACK_FONT names it).
asm(".section .rodata.karvel_font,\"a\"\n"
    ".balign 16\n"
    ".hidden karvel_fallback_font\n"
    ".hidden karvel_fallback_font_end\n"
    "karvel_fallback_font:\n"
    ".incbin \"" KARVEL_FALLBACK_FONT
    "\"\n"
    "karvel_fallback_font_end:\n"
    ".previous\n");

extern "C" __attribute__((visibility("hidden"))) const unsigned char karvel_fallback_font[];
extern "C" __attribute__((visibility("hidden"))) const unsigned char karvel_fallback_font_end[];

const unsigned char* FallbackFontData() { return karvel_fallback_font; }

size_t FallbackFontSize() { return size_t(karvel_fallback_font_end - karvel_fallback_font); }
