/*
 * Lays out and draws UTF-8 text with FreeType. advance, ink and draw all run through walk, so
 * measured and drawn positions agree. Fonts owns the library and caches one Font per file and
 * size, and must outlive the references it returns. A font that fails to load measures zero and
 * draws nothing; Fonts keeps the name of the first failure.
 */
#include "text.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <cmath>
#include <limits>

namespace artgen {

namespace {

// The artwork's texts are literals of this program, so only well-formed
// UTF-8 up to three bytes is expected; anything else becomes U+FFFD.
char32_t nextCodePoint(std::string_view s, std::size_t& i) {
    // Plain char may be signed, so without the cast bytes from 0x80 up could turn negative and
    // pass for ASCII.
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
    const unsigned char lead = byte(i);
    if (lead < 0x80) {
        ++i;
        return lead;
    }
    if ((lead & 0xE0) == 0xC0 && i + 1 < s.size()) {
        // The middle dot, bytes C2 B7, becomes 2 shifted left by 6 plus 0x37, which is 0xB7.
        const char32_t cp = ((lead & 0x1Fu) << 6) | (byte(i + 1) & 0x3Fu);
        i += 2;
        return cp;
    }
    if ((lead & 0xF0) == 0xE0 && i + 2 < s.size()) {
        const char32_t cp = ((lead & 0x0Fu) << 12) | ((byte(i + 1) & 0x3Fu) << 6) | (byte(i + 2) & 0x3Fu);
        i += 3;
        return cp;
    }
    // Steps one byte so that the caller's loop always moves on; a four-byte sequence thus yields
    // four replacement characters.
    ++i;
    return 0xFFFD;
}

}  // namespace

Font::Font(FT_Library library, const std::string& path, int pixels) {
    if (FT_New_Face(library, path.c_str(), 0, &face_) != 0) {
        face_ = nullptr;
        return;
    }
    if (FT_Set_Pixel_Sizes(face_, 0, static_cast<FT_UInt>(pixels)) != 0) {
        // The face is released and set to null here, so the destructor does not release it again.
        FT_Done_Face(face_);
        face_ = nullptr;
    }
}

Font::~Font() {
    if (face_ != nullptr) {
        FT_Done_Face(face_);
    }
}

// Calls glyph(pen x, slot) for every rendered character, then once with no slot at
// the final pen position.
template <typename Glyph>
void Font::walk(std::string_view utf8, int spacing, Glyph&& glyph) const {
    if (face_ == nullptr) {
        return;
    }
    // The pen counts in 64ths of a pixel, FreeType's unit for advances and kerning.
    long pen = 0;
    FT_UInt previous = 0;
    bool first = true;
    for (std::size_t i = 0; i < utf8.size();) {
        const char32_t cp = nextCodePoint(utf8, i);
        const FT_UInt index = FT_Get_Char_Index(face_, cp);
        if (previous != 0 && index != 0 && FT_HAS_KERNING(face_)) {
            FT_Vector kern{};
            FT_Get_Kerning(face_, previous, index, FT_KERNING_DEFAULT, &kern);
            pen += kern.x;
        }
        // A character whose glyph does not load is skipped without spacing or advance.
        if (FT_Load_Glyph(face_, index, FT_LOAD_RENDER) != 0) {
            continue;
        }
        // Spacing goes between glyphs only: six letters at 10 pixels gain 50, not 60.
        if (!first) {
            pen += static_cast<long>(spacing) * 64;
        }
        first = false;
        // Adding 32 rounds to the nearest pixel, so a pen of 100 gives 2. The pen itself keeps its
        // fraction, so rounding errors do not build up along the line.
        glyph(static_cast<int>((pen + 32) >> 6), face_->glyph);
        pen += face_->glyph->advance.x;
        previous = index;
    }
    glyph(static_cast<int>((pen + 32) >> 6), nullptr);
}

int Font::advance(std::string_view utf8, int spacing) const {
    int end = 0;
    walk(utf8, spacing, [&](int pen, FT_GlyphSlot g) {
        if (g == nullptr) {
            end = pen;
        }
    });
    return end;
}

Ink Font::ink(std::string_view utf8, int spacing) const {
    Ink box{std::numeric_limits<int>::max(), std::numeric_limits<int>::max(), std::numeric_limits<int>::min(),
            std::numeric_limits<int>::min()};
    walk(utf8, spacing, [&](int pen, FT_GlyphSlot g) {
        // Blanks such as the space have no bitmap and must not widen the box.
        if (g == nullptr || g->bitmap.width == 0) {
            return;
        }
        const int left = pen + g->bitmap_left;
        box.x0 = std::min(box.x0, left);
        box.x1 = std::max(box.x1, left + static_cast<int>(g->bitmap.width));
        // bitmap_top counts upwards from the baseline while rows count downwards, hence the minus.
        // A top of 80 with 82 rows gives y0 -80 and y1 2.
        box.y0 = std::min(box.y0, -g->bitmap_top);
        box.y1 = std::max(box.y1, -g->bitmap_top + static_cast<int>(g->bitmap.rows));
    });
    // Without any ink the box still holds the integer limits, and a caller subtracting them would
    // overflow.
    if (box.x0 > box.x1) {
        return {0, 0, 0, 0};
    }
    return box;
}

void Font::draw(Canvas& canvas, int x, int baseline, std::string_view utf8, const ColourFn& colour,
                int spacing) const {
    walk(utf8, spacing, [&](int pen, FT_GlyphSlot g) {
        if (g == nullptr) {
            return;
        }
        const FT_Bitmap& bm = g->bitmap;
        const int left = x + pen + g->bitmap_left;
        const int top = baseline - g->bitmap_top;
        for (unsigned row = 0; row < bm.rows; ++row) {
            // pitch is the byte distance between rows and may differ from the width, so it sets
            // the row start.
            const unsigned char* line = bm.buffer + static_cast<long>(row) * bm.pitch;
            for (unsigned col = 0; col < bm.width; ++col) {
                if (line[col] == 0) {
                    continue;
                }
                const int px = left + static_cast<int>(col);
                const int py = top + static_cast<int>(row);
                canvas.blend(px, py, colour(float(px) + 0.5f, float(py) + 0.5f), line[col] / 255.0f);
            }
        }
    });
}

Fonts::Fonts(std::string directory) : directory_(std::move(directory)) {
    if (FT_Init_FreeType(&library_) != 0) {
        library_ = nullptr;
        failed_ = "FreeType";
    }
}

Fonts::~Fonts() {
    // Faces must go before the library. Left to the member destructors, they would be released
    // after FT_Done_FreeType had already destroyed them.
    fonts_.clear();
    if (library_ != nullptr) {
        FT_Done_FreeType(library_);
    }
}

const Font& Fonts::get(const std::string& file, int pixels) {
    const auto key = std::make_pair(file, pixels);
    auto it = fonts_.find(key);
    if (it == fonts_.end()) {
        // A font that failed is cached too, so it is not opened again. Later insertions do not
        // move the entry, so a caller may hold one font while asking for another.
        it = fonts_.try_emplace(key, library_, directory_ + "/" + file, pixels).first;
        if (!it->second.ok() && failed_.empty()) {
            failed_ = directory_ + "/" + file;
        }
    }
    return it->second;
}

void drawText(Canvas& canvas, const Font& font, int x, int baseline, std::string_view utf8, const ColourFn& colour,
              Align align, int spacing) {
    const int width = font.advance(utf8, spacing);
    // x is the left edge, the middle or the right edge of the text. Centred at 400, a width of 101
    // starts at 350.
    const int start = align == Align::Left ? x : align == Align::Centre ? x - width / 2 : x - width;
    font.draw(canvas, start, baseline, utf8, colour, spacing);
}

// Centres the ink box in both directions, unlike drawText, which uses the advance width and a
// given baseline. Ink from -14 to 0 around cy 100 puts the baseline at 107.
void drawCentred(Canvas& canvas, const Font& font, double cx, double cy, std::string_view utf8,
                 const ColourFn& colour) {
    const Ink box = font.ink(utf8);
    const int x = static_cast<int>(std::lround(cx - (box.x0 + box.x1) / 2.0));
    const int y = static_cast<int>(std::lround(cy - (box.y0 + box.y1) / 2.0));
    font.draw(canvas, x, y, utf8, colour);
}

}  // namespace artgen
