/*
 * Decodes the painted PNG files and measures their pixels. Every test but the repeat-run one gets
 * its pictures from picture(), which loads on first use and caches, so the tests can run alone or
 * in any order. The meter test recomputes the needle line for a value and measures the ink across
 * it, while the text-area test takes the darkest and lightest pixel of each rectangle. The
 * repeat-run test runs the generator again and compares raw file bytes. Pixel lookups assume four
 * bytes a pixel, which only the first test checks, so look at its failures first.
 */
#include <gtest/gtest.h>
#include <png.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

// Reads the pictures the build painted and checks them against what the
// display loop draws over them: the needle geometry of the meters and the
// places where it writes black or white text.

namespace {

// Base names only; picture() and the repeat-run test add the directory and ".png". A new picture
// must be listed here to get the format and repeat-run checks.
const char* const kNames[] = {"img1", "img1b", "img3", "img3b", "m5a", "status", "statusB", "start", "start120"};

// The defaults describe a file that is missing or does not decode: read stays false and pixels
// stays empty, so a test must assert read before it calls luma().
struct Picture {
    bool read = false;
    png_uint_32 width = 0;
    png_uint_32 height = 0;
    int bitDepth = 0;
    int colourType = 0;
    bool hasTime = false;
    std::vector<png_byte> pixels;  // 4 bytes a pixel when colour type 6

    // Perceived brightness from 0 for black to 255 for white; alpha is ignored. There is no bounds
    // check. In a picture 800 wide, (2, 1) is pixel 802 and starts at byte 3208.
    double luma(int x, int y) const {
        const png_byte* p = &pixels[(static_cast<std::size_t>(y) * width + x) * 4];
        return 0.299 * p[0] + 0.587 * p[1] + 0.114 * p[2];
    }
};

// No C++ object lives in this frame across the setjmp, as libpng errors longjmp.
bool decode(std::FILE* file, Picture& out) {
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png != nullptr ? png_create_info_struct(png) : nullptr;
    // info is null when either creation failed, so this one test covers both, and the destroy call
    // accepts a null png.
    if (info == nullptr) {
        png_destroy_read_struct(&png, nullptr, nullptr);
        return false;
    }
    // Has to be set before the first call that can fail. A libpng error, for example on a
    // truncated file, jumps back here with a nonzero result, and the structures are released on
    // that path too.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        return false;
    }
    png_init_io(png, file);
    // The identity transform keeps the stored depth and colour type, so the tests see the file's
    // real format. The call reads through to the end of the file, so a time chunk after the image
    // data is found as well.
    png_read_png(png, info, PNG_TRANSFORM_IDENTITY, nullptr);
    out.width = png_get_image_width(png, info);
    out.height = png_get_image_height(png, info);
    out.bitDepth = png_get_bit_depth(png, info);
    out.colourType = png_get_color_type(png, info);
    out.hasTime = png_get_valid(png, info, PNG_INFO_tIME) != 0;
    const std::size_t rowBytes = png_get_rowbytes(png, info);
    png_bytepp rows = png_get_rows(png, info);
    // Rows are packed without padding, 3200 bytes each at 800 RGBA pixels, which luma() relies on.
    // They are copied because destroying the read structure frees libpng's own rows.
    out.pixels.resize(rowBytes * out.height);
    for (png_uint_32 y = 0; y < out.height; ++y) {
        std::copy(rows[y], rows[y] + rowBytes, out.pixels.begin() + static_cast<std::ptrdiff_t>(y * rowBytes));
    }
    png_destroy_read_struct(&png, &info, nullptr);
    return true;
}

// Each picture is read once; map nodes stay put, so references stay valid.
const Picture& picture(const std::string& name) {
    static std::map<std::string, Picture> cache;
    auto [it, fresh] = cache.try_emplace(name);
    if (fresh) {
        // The entry already exists at this point, so a file that cannot be opened stays cached as
        // unread and is not tried again.
        if (std::FILE* f = std::fopen((std::string(ARTWORK_DIR) + "/" + name + ".png").c_str(), "rb")) {
            it->second.read = decode(f, it->second);
            std::fclose(f);
        }
    }
    return it->second;
}

// A missing file gives an empty string. The repeat-run test therefore checks that the built file
// is not empty, or two missing files would count as equal.
std::string bytesOf(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(Pictures, AreFullScreenOpaqueRgbaWithoutTimestamp) {
    for (const char* name : kNames) {
        SCOPED_TRACE(name);
        const Picture& p = picture(name);
        ASSERT_TRUE(p.read);
        EXPECT_EQ(p.width, 800u);
        EXPECT_EQ(p.height, 480u);
        EXPECT_EQ(p.bitDepth, 8);
        EXPECT_EQ(p.colourType, PNG_COLOR_TYPE_RGBA);
        EXPECT_FALSE(p.hasTime);
        bool opaque = true;
        // Alpha is every fourth byte, starting at index 3. One flag gives one failure instead of
        // up to 384000.
        for (std::size_t i = 3; i < p.pixels.size(); i += 4) {
            opaque = opaque && p.pixels[i] == 255;
        }
        EXPECT_TRUE(opaque);
    }
}

TEST(Pictures, AreTheSameBytesOnEveryRun) {
    // mkdtemp writes the chosen name over the X characters, so this must be a writable array and
    // not a pointer to a literal.
    char dir[] = "/tmp/artwork-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    const std::string command = std::string("'") + ARTGEN_BIN + "' '" + dir + "' '" + ARTGEN_FONT_DIR + "'";
    ASSERT_EQ(std::system(command.c_str()), 0);
    for (const char* name : kNames) {
        SCOPED_TRACE(name);
        const std::string again = std::string(dir) + "/" + name + ".png";
        const std::string built = bytesOf(std::string(ARTWORK_DIR) + "/" + name + ".png");
        EXPECT_FALSE(built.empty());
        EXPECT_EQ(bytesOf(again), built);
        std::remove(again.c_str());
    }
    // rmdir removes only an empty directory, which is why the loop deletes each picture after
    // comparing it.
    rmdir(dir);
}

// The display loop's needle: angle for value v of full scale s, end point
// truncated to whole pixels, line from the pivot.
struct Needle {
    double cx, cy, ex, ey;
};

// The angle runs from 0.24 to -0.24 half turns, left to right. The 15-pixel terms stretch x to
// about 215 and shrink y to about 185, so the tip follows a flattened arc. At v 30 of 60 with
// pivot (210, 260), ex is 209.999 and truncates to 209, and ey is 75. Keep the constants as they
// are: a tiny change can move the tip by a whole pixel.
Needle needle(double cx, double cy, double v, double s) {
    const double a = (0.24 - (v * 0.48) / s) * 3.141692653;
    const double ex = cx - 200 * std::sin(a) + 15 * std::cos(a + 1.5708463265);
    const double ey = cy - 200 * std::cos(a) + 15 * std::sin(a + 1.5708463265);
    return {cx, cy, std::trunc(ex), std::trunc(ey)};
}

struct MeterCase {
    const char* image;
    double cx;
    double fullScale;
    std::vector<double> marks;  // positions of the labelled ticks, in meter steps
};

std::vector<double> steps(double to, double every) {
    std::vector<double> v;
    // The small tolerance keeps the last mark when repeated addition lands just above the end.
    // steps(60, 10) gives seven marks, 0 to 60.
    for (double x = 0; x <= to + 1e-9; x += every) {
        v.push_back(x);
    }
    return v;
}

// SWR 1, 1.5, 2, 3, 5, 10 and infinity on the 60-step SWR scale.
const std::vector<double> kSwrMarks{0, 11, 20, 30, 40, 50, 60};

// These entries copy kSwrMarks while globals are initialised, so that vector must stay defined
// above them.
const MeterCase kMeters[] = {
    {"img1", 210, 60, steps(60, 10)},    {"img1", 590, 60, steps(60, 10)}, {"img1b", 210, 120, steps(120, 20)},
    {"img1b", 590, 60, steps(60, 10)},   {"img3", 210, 60, steps(60, 10)}, {"img3", 590, 60, kSwrMarks},
    {"img3b", 210, 120, steps(120, 20)}, {"img3b", 590, 60, kSwrMarks},
};

// Across the needle's path at fraction t of its length, the dark ink of the
// tick: its width and its centre's offset from the path, in pixels.
struct Crossing {
    double width, offset;
};

// Walks 9 pixels to each side along the unit normal in quarter-pixel steps, reading the nearest
// pixel. Luma 200 or more counts as no ink, 40 or less as full ink and 120 as half. The summed
// weights give the width and their weighted mean the offset. Without ink the offset is 99, far
// outside the test's limit.
Crossing across(const Picture& p, const Needle& n, double t) {
    const double dx = n.ex - n.cx;
    const double dy = n.ey - n.cy;
    const double len = std::hypot(dx, dy);
    const double nx = -dy / len;
    const double ny = dx / len;
    const double bx = n.cx + t * dx;
    const double by = n.cy + t * dy;
    double ink = 0;
    double moment = 0;
    const double step = 0.25;
    for (double s = -9; s <= 9; s += step) {
        const int x = static_cast<int>(std::lround(bx + s * nx));
        const int y = static_cast<int>(std::lround(by + s * ny));
        const double w = std::clamp((200.0 - p.luma(x, y)) / 160.0, 0.0, 1.0);
        ink += w * step;
        moment += w * s * step;
    }
    return {ink, ink > 0 ? moment / ink : 99};
}

TEST(Meters, ScaleMarksLieUnderTheNeedleForTheirValue) {
    for (const MeterCase& m : kMeters) {
        const Picture& p = picture(m.image);
        ASSERT_TRUE(p.read) << m.image;
        for (double v : m.marks) {
            const Needle n = needle(m.cx, 260, v, m.fullScale);
            // The stretch of the needle where only the long ticks reach.
            for (double t : {0.895, 0.905, 0.915, 0.925}) {
                SCOPED_TRACE(testing::Message() << m.image << " pivot x " << m.cx << " value " << v << " t " << t);
                const Crossing c = across(p, n, t);
                // The lower limit proves that a tick is there, the upper one that it is a single
                // stroke and not a label or a filled patch.
                EXPECT_GE(c.width, 1.5);
                EXPECT_LE(c.width, 5.0);
                EXPECT_LE(std::abs(c.offset), 1.5);
            }
        }
    }
}

struct Area {
    int x0, y0, x1, y1;  // half-open
};

struct Tone {
    double lowest, highest;
};

// The extremes start inverted so that the first pixel sets both. An empty area would keep them and
// pass every ground check, so areas must hold at least one pixel and lie inside the picture.
Tone tone(const Picture& p, Area a) {
    Tone t{255, 0};
    for (int y = a.y0; y < a.y1; ++y) {
        for (int x = a.x0; x < a.x1; ++x) {
            t.lowest = std::min(t.lowest, p.luma(x, y));
            t.highest = std::max(t.highest, p.luma(x, y));
        }
    }
    return t;
}

// Where the program writes, and what the ground there must be like.
struct Ground {
    std::vector<const char*> images;
    Area area;
    const char* why;
    // A spread of 255 sets no limit of its own, while 0 demands one single luma over the whole
    // area.
    double minLuma, maxLuma, maxSpread;
};

const std::vector<const char*> kMeterViews{"img1", "img1b", "img3", "img3b"};

const Ground kGrounds[] = {
    {{"img1", "img1b", "img3", "img3b", "m5a", "status", "statusB", "start", "start120"},
     {0, 0, 800, 24},
     "white top line",
     0,
     50,
     255},
    {kMeterViews, {335, 33, 500, 58}, "black frequency", 175, 255, 40},
    {kMeterViews, {150, 142, 290, 186}, "black FORWARD label and readout", 175, 255, 255},
    {kMeterViews, {530, 142, 690, 186}, "black right label and readout", 175, 255, 255},
    {{"img1", "img1b", "img3", "img3b", "m5a"}, {0, 277, 800, 480}, "status boxes, notices, alarms, buttons", 0, 50, 0},
    {{"status", "statusB"}, {0, 366, 800, 480}, "date, messages, buttons", 0, 50, 0},
    {{"status"}, {0, 93, 800, 357}, "white status lines", 0, 90, 255},
    {{"statusB"}, {0, 82, 800, 356}, "white and orange table lines", 0, 90, 255},
    {{"m5a"}, {36, 36, 788, 256}, "grey grid, white trace, orange frequency", 0, 30, 8},
    {{"start", "start120"}, {290, 370, 800, 410}, "white loading and closing texts", 0, 50, 16},
};

TEST(Pictures, LeaveTheProgramsTextAreasReadable) {
    for (const Ground& g : kGrounds) {
        for (const char* image : g.images) {
            SCOPED_TRACE(testing::Message() << image << ": " << g.why);
            const Picture& p = picture(image);
            ASSERT_TRUE(p.read);
            const Tone t = tone(p, g.area);
            EXPECT_GE(t.lowest, g.minLuma);
            EXPECT_LE(t.highest, g.maxLuma);
            EXPECT_LE(t.highest - t.lowest, g.maxSpread);
        }
    }
}

}  // namespace
