#pragma once
// A record with a plain-memory screen, the start-up fonts and the menus, for
// the screen and menu tests.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <mutex>
#include <ostream>
#include <vector>

#include "amp/alarms.h"
#include "core/works.h"
#include "display/fb.h"
#include "display/ttf.h"
#include "support/fonts.h"
#include "support/temp_root.h"
#include "ui/menu.h"
#include "ui/plot.h"
#include "ui/screens.h"

constexpr int kW = 800, kH = 480;
// Background colour of the test pictures: no painter draws it.
constexpr Rgb kBg{10, 20, 30};

inline bool operator==(Rgb a, Rgb b) { return a.r == b.r && a.g == b.g && a.b == b.b; }
inline void PrintTo(Rgb c, std::ostream* os) { *os << "(" << int(c.r) << ", " << int(c.g) << ", " << int(c.b) << ")"; }

struct ScreenRegion {
    int x0, y0, x1, y1;  // half-open in x and y
};

class ScreenTest : public ::testing::Test {
protected:
    ScreenTest() : back(size_t(kW) * kH * 4), background(back.size()) {
        PlaceFonts(root);
        LoadFonts();
        fb.width = kW;
        fb.height = kH;
        fb.pixelSize = 4;
        fb.lineSize = kW * 4;
        fb.memSize = uint32_t(back.size());
        fb.back = back.data();
        fb.background = background.data();
        for (size_t i = 0; i < background.size(); i += 4) {
            background[i] = kBg.b;
            background[i + 1] = kBg.g;
            background[i + 2] = kBg.r;
            background[i + 3] = 0;
        }
        w->fb = &fb;
        w->StatoCP = 0;  // the protection handshake is done: alarms are recorded
        InitTabErrori(w.get());
        InitMenuNova(w.get());
        Clear();
    }

    void SetUp() override { ASSERT_GT(getStringSpace(kFont20, "A"), 0) << "fonts not loaded"; }

    // Back buffer = background, as at the start of a display pass.
    void Clear() { fbSetBack(&fb); }

    Rgb Pixel(int x, int y) const {
        const uint8_t* p = back.data() + (size_t(y) * kW + x) * 4;
        return {p[2], p[1], p[0]};
    }

    std::vector<uint8_t> Snapshot() const { return back; }

    // True when region a of the back buffer equals region a moved by (dx, dy) in other.
    bool SameRegion(const std::vector<uint8_t>& other, ScreenRegion a, int dx = 0, int dy = 0) const {
        for (int y = a.y0; y < a.y1; y++) {
            const uint8_t* p = back.data() + (size_t(y) * kW + a.x0) * 4;
            const uint8_t* q = other.data() + (size_t(y + dy) * kW + a.x0 + dx) * 4;
            if (memcmp(p, q, size_t(a.x1 - a.x0) * 4) != 0) return false;
        }
        return true;
    }

    // The back buffer as it would be with `text` alone drawn on the background.
    std::vector<uint8_t> Reference(int font, int x, int y, const char* text, Rgb c) {
        const std::vector<uint8_t> saved = back;
        Clear();
        PutText(w.get(), font, x, y, text, c);
        std::vector<uint8_t> out = back;
        memcpy(back.data(), saved.data(), back.size());
        return out;
    }

    // Pixels of a region that are neither background, button face nor frame: text.
    int Ink(ScreenRegion a, const std::vector<uint8_t>& buf) const {
        int n = 0;
        for (int y = a.y0; y < a.y1; y++)
            for (int x = a.x0; x < a.x1; x++) {
                const uint8_t* p = buf.data() + (size_t(y) * kW + x) * 4;
                const Rgb c{p[2], p[1], p[0]};
                if (!(c == kBg) && !(c == Rgb{40, 40, 40}) && !(c == Rgb{120, 120, 120})) n++;
            }
        return n;
    }
    int Ink(ScreenRegion a) const { return Ink(a, back); }

    const char* Label(int state, int label) const { return Novamenu[state].labels[label]; }

    void Raise(std::initializer_list<int> codes) {
        for (int c : codes) AddErrore(w.get(), c);
    }

    TempRoot root;
    TestWorks w;
    std::vector<uint8_t> back, background;
    FrameBuffer fb{};
};
