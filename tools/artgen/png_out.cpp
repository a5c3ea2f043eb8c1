/*
 * Turns a canvas into a PNG file. writePng owns the pixels, the row pointers and the file, while
 * encode owns the libpng structures and reports failure as false.
 */
#include "png_out.h"

#include <png.h>

#include <cstdio>
#include <vector>

namespace artgen {

namespace {

// Kept apart from the C++ objects of writePng: libpng reports errors by
// longjmp, which must not cross a frame holding destructors.
bool encode(std::FILE* file, png_bytepp rows) {
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    if (png == nullptr) {
        return false;
    }
    png_infop info = png_create_info_struct(png);
    if (info == nullptr) {
        png_destroy_write_struct(&png, nullptr);
        return false;
    }
    // An error in the calls below returns here a second time. Both pointers are set before this
    // and not changed until cleanup, so their values still hold after the jump.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    png_init_io(png, file);
    png_set_compression_level(png, 9);
    png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_ALL_FILTERS);
    png_set_IHDR(png, info, kWidth, kHeight, 8, PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_set_rows(png, info, rows);
    png_write_png(png, info, PNG_TRANSFORM_IDENTITY, nullptr);
    png_destroy_write_struct(&png, &info);
    return true;
}

}  // namespace

bool writePng(const std::string& path, const Canvas& canvas) {
    std::vector<std::uint8_t> pixels = canvas.rgba();
    std::vector<png_bytep> rows(kHeight);
    for (int y = 0; y < kHeight; ++y) {
        // Points into pixels, which must stay alive and unresized until encode returns.
        rows[y] = pixels.data() + static_cast<std::size_t>(y) * kWidth * 4;
    }
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) {
        return false;
    }
    const bool written = encode(file, rows.data());
    // Closed in a statement of its own so that it also happens after a failed encode; buffered
    // data may fail to reach the disk only here.
    const bool closed = std::fclose(file) == 0;
    return written && closed;
}

}  // namespace artgen
