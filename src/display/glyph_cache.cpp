/*
 * Keeps rendered glyphs in a fixed hash table with linear probing, their bitmap bytes appended to
 * one arena. GlyphCacheStore copies a glyph in, and GlyphCacheFind hands back its metrics with a
 * pointer into that arena. Entries are not removed singly, only all together by GlyphCacheClear,
 * so a probe may stop at the first unused slot.
 */
#include "display/glyph_cache.h"

#include <cstdlib>
#include <cstring>

namespace {
constexpr uint32_t kEntries = 1024;  // power of two, for the probe mask
constexpr uint32_t kMaxUsed = kEntries * 3 / 4;
constexpr uint32_t kArenaBytes = 256 * 1024;

struct Entry {
    bool used;
    GlyphKey key;
    Glyph glyph;  // bitmap re-pointed into the arena on lookup
    uint32_t offset;
};

uint32_t Hash(GlyphKey k) {
    return (k.codePoint * 2654435761u ^ (uint32_t(k.fracX) << 8 | k.fracY) * 40503u) & (kEntries - 1);
}

bool Same(GlyphKey a, GlyphKey b) { return a.codePoint == b.codePoint && a.fracX == b.fracX && a.fracY == b.fracY; }
}  // namespace

struct GlyphCache {
    Entry entries[kEntries];
    uint32_t used;
    uint32_t arenaUsed;
    uint8_t arena[kArenaBytes];
};

// Zeroed memory is already a valid empty cache: no slot used, both counters 0. Null when the
// allocation fails.
GlyphCache* GlyphCacheNew() { return static_cast<GlyphCache*>(std::calloc(1, sizeof(GlyphCache))); }

void GlyphCacheClear(GlyphCache* c) {
    for (Entry& e : c->entries) e = Entry{};
    c->used = 0;
    c->arenaUsed = 0;
}

bool GlyphCacheFind(const GlyphCache* c, GlyphKey key, Glyph* out) {
    for (uint32_t i = Hash(key), n = 0; n < kEntries; i = (i + 1) & (kEntries - 1), ++n) {
        const Entry& e = c->entries[i];
        if (!e.used) return false;
        if (!Same(e.key, key)) continue;
        *out = e.glyph;
        out->bitmap = e.glyph.rows > 0 ? c->arena + e.offset : nullptr;
        return true;
    }
    return false;
}

void GlyphCacheStore(GlyphCache* c, GlyphKey key, const Glyph& g) {
    const uint64_t bytes = uint64_t(g.rows) * uint64_t(g.pitch);
    // The limit of 768 entries leaves 256 slots unused, so the probe below must end. arenaUsed
    // never passes kArenaBytes, so the subtraction cannot wrap.
    if (c->used >= kMaxUsed || bytes > kArenaBytes - c->arenaUsed) return;
    uint32_t i = Hash(key);
    while (c->entries[i].used) {
        if (Same(c->entries[i].key, key)) return;
        i = (i + 1) & (kEntries - 1);
    }
    Entry& e = c->entries[i];
    e.used = true;
    e.key = key;
    e.glyph = g;
    e.glyph.bitmap = nullptr;
    e.offset = c->arenaUsed;
    if (bytes > 0) std::memcpy(c->arena + e.offset, g.bitmap, size_t(bytes));
    c->arenaUsed += uint32_t(bytes);
    ++c->used;
}
