#include "display/ttf.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "core/log.h"
#include "core/paths.h"
#include "display/fallback_font.h"
#include "display/fb.h"
#include "display/fb_changes.h"
#include "display/glyph_cache.h"
#include "display/text_boxes.h"
#include "display/utf8.h"

namespace {
// A FreeType face and its glyph slot hold one glyph at a time, so every use
// of the tables below, the cache included, is under this lock.
std::mutex ttfMut;
FT_Library library = nullptr;
FT_Face face[kFontSlots] = {};
FT_GlyphSlot slot[kFontSlots] = {};
GlyphCache* cache[kFontSlots] = {};
bool cacheOn = true;
// Counts the loads of a face: a text kept under another face is not reused.
uint32_t fontGen = 0;

struct FontLoad {
    const char* path;
    int pixelSize;
    int slot;
};

// Slot 0 is loaded twice and slot 3 never, as the screens were laid out for.
constexpr FontLoad kStartFonts[] = {
    {"/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf", 24, 0},
    {"/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", 22, 1},
    {"/opt/fonts/PTS55F_W.ttf", 22, 2},
    {"/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf", 24, 0},
    {"/opt/fonts/PTS75F_W.ttf", 24, 4},
    {"/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", 8, 5},
    {"/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", 14, 6},
    {"/usr/share/fonts/truetype/dejavu/DejaVuSans-Oblique.ttf", 24, 7},
    {"/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", 20, 8},
    {"/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", 30, 9},
    {"/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", 18, 10},
    {"/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf", 21, 11},
};
static_assert(sizeof kStartFonts / sizeof kStartFonts[0] == 12);

bool SlotUsable(int font) { return font >= 0 && font < kFontSlots && face[font]; }

// Why a font file could not be loaded, for the one line that names it.
std::string WhyUnreadable(const char* path) {
    if (!path) return "no file named";
    if (access(path, R_OK) != 0) return std::strerror(errno);
    return "not a font FreeType reads";
}

void EmptySlot(int index) {
    if (face[index]) FT_Done_Face(face[index]);
    face[index] = nullptr;
    slot[index] = nullptr;
    if (cache[index]) GlyphCacheClear(cache[index]);
}

// The glyph of `cp` rendered at `pen` (26.6): from the cache when it holds it,
// else from the face with the pen as translation. False when it cannot load.
bool LoadGlyph(int font, uint32_t cp, FT_Vector pen, Glyph* g) {
    const GlyphKey key{cp, uint8_t(pen.x & 63), uint8_t(pen.y & 63)};
    if (cacheOn && cache[font] && GlyphCacheFind(cache[font], key, g)) return true;
    FT_Matrix identity{0x10000, 0, 0, 0x10000};
    FT_Set_Transform(face[font], &identity, &pen);
    if (FT_Load_Char(face[font], cp, FT_LOAD_RENDER) != 0) return false;
    const FT_GlyphSlot s = slot[font];
    const FT_Bitmap& bm = s->bitmap;
    const bool gray = bm.pixel_mode == FT_PIXEL_MODE_GRAY && bm.pitch >= 0 && bm.buffer;
    g->bitmap = gray ? bm.buffer : nullptr;
    g->rows = gray ? int(bm.rows) : 0;
    g->pitch = gray ? bm.pitch : 0;
    g->height = s->metrics.height;
    g->bearingY = s->metrics.horiBearingY;
    g->advanceX = s->advance.x;
    g->advanceY = s->advance.y;
    if (cacheOn) {
        if (!cache[font]) cache[font] = GlyphCacheNew();
        if (cache[font]) GlyphCacheStore(cache[font], key, *g);
    }
    return true;
}

// x * y / 255 for all bytes x, y: the two terms of the blend by look-up.
const uint8_t* ScaleTable() {
    static const std::vector<uint8_t> table = [] {
        std::vector<uint8_t> t(256 * 256);
        for (unsigned x = 0; x < 256; ++x)
            for (unsigned y = 0; y < 256; ++y) t[x << 8 | y] = uint8_t(x * y / 255u);
        return t;
    }();
    return table.data();
}

// One run of coverage values over pixels: each channel becomes
// a * colour / 255 + (255 - a) * channel / 255, the two divided products
// looked up (their sum never passes 255), and the fourth byte 0. A glyph row
// is blank or fully covered in about two pixels of three: those are the
// byte left as it is and the colour itself, and are written without the blend.
void BlendRow(uint8_t* p, const uint8_t* coverage, int n, uint8_t red, uint8_t green, uint8_t blue) {
    const uint8_t* scale = ScaleTable();
    const uint8_t* blueRow = scale + blue;
    const uint8_t* greenRow = scale + green;
    const uint8_t* redRow = scale + red;
    for (int i = 0; i < n; ++i, p += 4) {
        const unsigned c = coverage[i];
        if (c == 0) {
            p[3] = 0;
            continue;
        }
        if (c == 255) {
            p[0] = blue;
            p[1] = green;
            p[2] = red;
            p[3] = 0;
            continue;
        }
        const unsigned a = c << 8, keep = (255u - c) << 8;
        p[0] = uint8_t(blueRow[a] + scale[keep | p[0]]);
        p[1] = uint8_t(greenRow[a] + scale[keep | p[1]]);
        p[2] = uint8_t(redRow[a] + scale[keep | p[2]]);
        p[3] = 0;
    }
}

// The bitmap stands on the baseline by its descent; its left bearing is not
// applied, so each glyph starts exactly at the pen. Clipped by column and row:
// a glyph past an edge is cut there, never carried onto another row. With
// `measure`, the rows it would write are only added to that.
void DrawGlyph(FrameBuffer* fb, const Glyph& g, FT_Vector pen, uint8_t red, uint8_t green, uint8_t blue,
               TextExtent* measure) {
    if (fb->lineSize == 0) return;
    const int64_t width = std::min<int64_t>(fb->width, fb->lineSize / 4);
    const int64_t height = std::min<int64_t>(fb->height, fb->memSize / fb->lineSize);
    const int64_t bottom = (pen.y + g.height - g.bearingY) / 64;
    const int64_t left = pen.x / 64;
    const int64_t c0 = std::max<int64_t>(0, -left);
    const int64_t c1 = std::min<int64_t>(g.pitch, width - left);
    for (int j = 0; j < g.rows; ++j) {
        const int64_t y = bottom - j;
        if (y < 0 || y >= height) continue;
        if (measure) {
            measure->Add(y, left + c0, left + c1);
            continue;
        }
        const uint8_t* src = g.bitmap + size_t(g.rows - 1 - j) * g.pitch;
        uint8_t* row = fb->back + y * fb->lineSize;
        if (c1 <= c0) continue;
        const uint64_t all = fbTilesOf(fb, y, left + c0, left + c1);
        const uint64_t tiles = fbMarkBack(fb, y, left + c0, left + c1);
        if (tiles == all) {
            BlendRow(row + (left + c0) * 4, src + c0, int(c1 - c0), red, green, blue);
            continue;
        }
        // A pass drawing only where it changed: the claimed tiles alone.
        const int shift = fb->changes->tileShift;
        fbForEachRun(tiles, [&](int first, int count) {
            const int64_t x0 = std::max(left + c0, int64_t(first) << shift);
            const int64_t x1 = std::min(left + c1, int64_t(first + count) << shift);
            if (x1 > x0) BlendRow(row + x0 * 4, src + (x0 - left), int(x1 - x0), red, green, blue);
        });
    }
}
}  // namespace

void BlendPixel(uint8_t* p, uint8_t a, uint8_t red, uint8_t green, uint8_t blue) {
    BlendRow(p, &a, 1, red, green, blue);
}

void TTFLoad(const char* path, int pixelSize, int slotIndex) {
    std::lock_guard<std::mutex> lock(ttfMut);
    if (slotIndex < 0 || slotIndex >= kFontSlots) {
        LogError("Font slot %d out of range", slotIndex);
        return;
    }
    if (!library) {
        LogInfo("Iinitializing FreeType");
        if (FT_Init_FreeType(&library) != 0) {
            LogError("Error initializing FreeType");
            library = nullptr;
            return;
        }
    }
    EmptySlot(slotIndex);
    fontGen++;
    LogInfo("Loading face: filename=%s", path ? path : "");
    FT_Face f = nullptr;
    const FT_Error err = path ? FT_New_Face(library, path, 0, &f) : FT_Err_Cannot_Open_Resource;
    if (err != 0) {
        LogError("FreeType: %s: %s (%s); slot %d draws in the built-in font",
                 err == FT_Err_Unknown_File_Format ? "file format not supported" : "file error", path ? path : "",
                 WhyUnreadable(path).c_str(), slotIndex);
        // Its texts still show: the built-in font at the same size.
        if (FT_New_Memory_Face(library, FallbackFontData(), FT_Long(FallbackFontSize()), 0, &f) != 0) {
            LogError("FreeType: the built-in font cannot be loaded either");
            return;
        }
    }
    LogInfo("Face loaded");
    // A face that cannot take the size would draw nothing useful: the slot stays empty.
    if (FT_Set_Pixel_Sizes(f, 0, pixelSize > 0 ? FT_UInt(pixelSize) : 0) != 0) {
        LogError("Error Setting Pixel Size");
        FT_Done_Face(f);
        return;
    }
    LogInfo("Pixel size sat");
    face[slotIndex] = f;
    slot[slotIndex] = f->glyph;
}

void LoadFonts() {
    for (const FontLoad& f : kStartFonts) TTFLoad(RootPath(f.path).c_str(), f.pixelSize, f.slot);
}

void TTFSetGlyphCache(bool on) {
    std::lock_guard<std::mutex> lock(ttfMut);
    cacheOn = on;
}

namespace {
// Walks the glyphs of a UTF-8 text from `pen`, advancing it; a malformed
// sequence is the glyph of code 0, a glyph that fails to load is skipped.
// Called with ttfMut held.
template <typename OnGlyph>
void WalkGlyphs(int font, const char* text, FT_Vector* pen, OnGlyph&& onGlyph) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(text);
    const size_t length = std::strlen(text);
    size_t pos = 0;
    bool valid = false;
    uint32_t cp = 0;
    while (utf8_get_next_char(bytes, length, &pos, &valid, &cp) == 1) {
        Glyph g;
        if (!LoadGlyph(font, cp, *pen, &g)) continue;
        onGlyph(g, *pen);
        pen->x += g.advanceX;
        pen->y += g.advanceY;
    }
}

// What a text's pixels depend on besides the background under it.
std::string TextKey(int font, int x, int y, const char* text, uint8_t red, uint8_t green, uint8_t blue) {
    const int32_t head[] = {font, x, y, red | green << 8 | blue << 16, int32_t(fontGen)};
    std::string key(reinterpret_cast<const char*>(head), sizeof head);
    key += text;
    return key;
}
}  // namespace

namespace {
// The extent of a text's pixels. Called with ttfMut held.
TextExtent Measure(FrameBuffer* fb, int font, int x, int y, const char* text) {
    TextExtent extent;
    FT_Vector pen{FT_Pos(x) * 64, FT_Pos(y) * 64};
    WalkGlyphs(font, text, &pen, [&](const Glyph& g, const FT_Vector& at) { DrawGlyph(fb, g, at, 0, 0, 0, &extent); });
    return extent;
}
}  // namespace

void TextTiles(FrameBuffer* fb, int font, int x, int y, const char* text, FbTileRows* out) {
    if (!text || !fb || fb->pixelSize != 4) return;
    std::lock_guard<std::mutex> lock(ttfMut);
    if (!SlotUsable(font)) return;
    const TextExtent e = Measure(fb, font, x, y, text);
    if (e.Empty()) return;
    for (int64_t row = e.y0; row < e.y1; ++row)
        if (const uint64_t tiles = fbTilesOf(fb, row, e.x0, e.x1)) out->push_back({row, tiles});
}

int putString(int font, int x, int y, const char* text, uint8_t red, uint8_t green, uint8_t blue, FrameBuffer* fb, int,
              int, int, int) {
    if (!text || !fb || fb->pixelSize != 4) return 0;
    std::lock_guard<std::mutex> lock(ttfMut);
    if (!SlotUsable(font)) return 0;
    if (fbListText(fb, font, fontGen, x, y, text, red, green, blue)) return 0;
    const FT_Vector start{FT_Pos(x) * 64, FT_Pos(y) * 64};
    const auto draw = [&](TextExtent* measure) {
        FT_Vector pen = start;
        WalkGlyphs(font, text, &pen,
                   [&](const Glyph& g, const FT_Vector& at) { DrawGlyph(fb, g, at, red, green, blue, measure); });
    };
    // A pass drawing only where it changed cuts texts: none is kept.
    if (!fb->changes || fb->changes->clip) {
        draw(nullptr);
        return 0;
    }
    const std::string key = TextKey(font, x, y, text, red, green, blue);
    if (TextBoxReuse(fb, key)) return 0;
    const TextExtent extent = Measure(fb, font, x, y, text);
    std::vector<uint8_t> before = TextBoxTake(fb, extent);
    draw(nullptr);
    TextBoxKeep(fb, key, extent, std::move(before));
    return 0;
}

int getStringSpace(int font, const char* text) {
    if (!text) return 0;
    std::lock_guard<std::mutex> lock(ttfMut);
    if (!SlotUsable(font)) return 0;
    FT_Vector pen{0, 0};
    WalkGlyphs(font, text, &pen, [](const Glyph&, const FT_Vector&) {});
    return int(pen.x / 64);
}
