#pragma once
// Rendered glyphs of one font slot, so a redraw does not render the same
// glyph again. A glyph is keyed by code point and by the pen's position
// within its pixel, the only part of the position that changes the bitmap.

#include <cstdint>

// One rendered glyph: an 8-bit coverage bitmap, top row first, and the
// metrics and advance in 26.6 fixed point.
struct Glyph {
    const uint8_t* bitmap = nullptr;
    int rows = 0;
    int pitch = 0;
    long height = 0;
    long bearingY = 0;
    long advanceX = 0;
    long advanceY = 0;
};

struct GlyphKey {
    uint32_t codePoint;
    uint8_t fracX, fracY;
};

struct GlyphCache;

GlyphCache* GlyphCacheNew();
void GlyphCacheClear(GlyphCache* c);
// On a hit `out` points at the cache's own copy of the bitmap.
bool GlyphCacheFind(const GlyphCache* c, GlyphKey key, Glyph* out);
// Copies the glyph in; a full cache keeps what it has and takes no more.
void GlyphCacheStore(GlyphCache* c, GlyphKey key, const Glyph& g);
