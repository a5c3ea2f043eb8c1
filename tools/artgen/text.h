#pragma once

#include <map>
#include <string>
#include <string_view>
#include <utility>

#include "canvas.h"

typedef struct FT_LibraryRec_* FT_Library;
typedef struct FT_FaceRec_* FT_Face;

namespace artgen {

// Ink extent of a text relative to its pen origin on the baseline (y grows downwards).
struct Ink {
    int x0, y0, x1, y1;
};

class Font {
public:
    Font(FT_Library library, const std::string& path, int pixels);
    ~Font();
    Font(const Font&) = delete;
    Font& operator=(const Font&) = delete;

    bool ok() const { return face_ != nullptr; }
    // Pen advance of the whole text, with extra pixels after every glyph but the last.
    int advance(std::string_view utf8, int spacing = 0) const;
    Ink ink(std::string_view utf8, int spacing = 0) const;
    void draw(Canvas& canvas, int x, int baseline, std::string_view utf8, const ColourFn& colour,
              int spacing = 0) const;

private:
    template <typename Glyph>
    void walk(std::string_view utf8, int spacing, Glyph&& glyph) const;

    FT_Face face_ = nullptr;
};

enum class Align { Left, Centre, Right };

// The DejaVu faces the artwork uses, opened once per size.
class Fonts {
public:
    explicit Fonts(std::string directory);
    ~Fonts();
    Fonts(const Fonts&) = delete;
    Fonts& operator=(const Fonts&) = delete;

    bool ok() const { return library_ != nullptr && failed_.empty(); }
    const std::string& failed() const { return failed_; }

    const Font& get(const std::string& file, int pixels);

private:
    std::string directory_;
    std::string failed_;
    FT_Library library_ = nullptr;
    std::map<std::pair<std::string, int>, Font> fonts_;
};

constexpr const char* kSans = "DejaVuSans.ttf";
constexpr const char* kSansBold = "DejaVuSans-Bold.ttf";

// Text on a baseline, horizontally placed by the pen advance.
void drawText(Canvas& canvas, const Font& font, int x, int baseline, std::string_view utf8, const ColourFn& colour,
              Align align = Align::Left, int spacing = 0);
// Text whose ink box is centred on a point (scale numbers).
void drawCentred(Canvas& canvas, const Font& font, double cx, double cy, std::string_view utf8, const ColourFn& colour);

}  // namespace artgen
