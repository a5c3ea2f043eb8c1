#include "support/screen_text.h"

#include <algorithm>
#include <cstdint>
#include <utility>
#include <vector>

#include "display/test_fb.h"
#include "display/ttf.h"

namespace {
constexpr int kW = 800, kH = 480, kPixel = 4;
constexpr int kPadX = 10, kPenY = 50, kBoxW = 640, kBoxH = 80;

using Offsets = std::vector<std::pair<int, int>>;

struct Shape {
    Offsets full;  // pixels fully covered, relative to the pen
    Offsets gaps;  // untouched pixels inside the text's bounding box
};

// Renders on black and on white: a pixel that has the text colour on both
// is fully covered; one that keeps each background is a gap.
Shape ShapeOf(int font, const std::string& text, Rgb c) {
    TestFb black(kBoxW, kBoxH, kPixel, 0), white(kBoxW, kBoxH, kPixel, 255);
    putString(font, kPadX, kPenY, text.c_str(), c.r, c.g, c.b, &black.fb, 0, 0, 0, 0);
    putString(font, kPadX, kPenY, text.c_str(), c.r, c.g, c.b, &white.fb, 0, 0, 0, 0);
    auto is = [](const uint8_t* p, uint8_t b, uint8_t g, uint8_t r) { return p[0] == b && p[1] == g && p[2] == r; };
    Shape s;
    int x0 = kBoxW, x1 = -1, y0 = kBoxH, y1 = -1;
    for (int y = 0; y < kBoxH; y++)
        for (int x = 0; x < kBoxW; x++)
            if (is(black.BackAt(x, y), c.b, c.g, c.r) && is(white.BackAt(x, y), c.b, c.g, c.r)) {
                s.full.push_back({x - kPadX, y - kPenY});
                x0 = std::min(x0, x), x1 = std::max(x1, x), y0 = std::min(y0, y), y1 = std::max(y1, y);
            }
    for (int y = y0; y <= y1; y++)
        for (int x = x0; x <= x1; x++)
            if (is(black.BackAt(x, y), 0, 0, 0) && is(white.BackAt(x, y), 255, 255, 255))
                s.gaps.push_back({x - kPadX, y - kPenY});
    return s;
}

bool Matches(const uint8_t* screen, int x, int y, const Offsets& at, Rgb c, bool want) {
    for (auto [dx, dy] : at) {
        const int px = x + dx, py = y + dy;
        if (px < 0 || py < 0 || px >= kW || py >= kH) return false;
        const uint8_t* p = screen + (size_t(py) * kW + px) * kPixel;
        const bool same = p[0] == c.b && p[1] == c.g && p[2] == c.r;
        if (same != want) return false;
    }
    return true;
}
}  // namespace

bool ScreenShows(const std::string& screen, int font, const std::string& text, Rgb c, TextArea area) {
    if (screen.size() < size_t(kW) * kH * kPixel) return false;
    const Shape s = ShapeOf(font, text, c);
    if (s.full.empty()) return false;
    const auto* bytes = reinterpret_cast<const uint8_t*>(screen.data());
    for (int y = area.baseline0; y <= area.baseline1; y++)
        for (int x = area.x0; x < area.x1; x++) {
            if (!Matches(bytes, x, y, s.full, c, true)) continue;
            // A block of the text's colour is not the text: some gap must differ.
            if (s.gaps.empty() || !Matches(bytes, x, y, s.gaps, c, true)) return true;
        }
    return false;
}
