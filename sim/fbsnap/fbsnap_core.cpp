/*
 * Turns one raw screen into a PNG in three layers. SnapFile loads the pixels, SnapToPng puts the
 * encoded result in place on disk, and EncodeSnap reorders the colours and has WriteRows drive
 * libpng into a memory buffer. The output path is touched only after encoding and writing have
 * succeeded, so an earlier picture survives a failure.
 */
#include "fbsnap_core.h"

#include <png.h>
#include <unistd.h>

#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {
void OnError(png_structp png, png_const_charp msg) {
    auto* error = static_cast<std::string*>(png_get_error_ptr(png));
    if (error) *error = msg;
    // libpng forbids an error handler to return; this jumps to the setjmp in WriteRows.
    png_longjmp(png, 1);
}

void OnWarning(png_structp, png_const_charp) {}

void Append(png_structp png, png_bytep data, png_size_t size) {
    auto* out = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + size);
}

// A no-op must be passed, because libpng's default flush would treat the vector as a FILE.
void NoFlush(png_structp) {}

// Kept free of objects with destructors: libpng leaves it by longjmp.
bool WriteRows(std::vector<uint8_t>* out, png_bytepp rows, std::string* error) {
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, error, OnError, OnWarning);
    if (!png) return false;
    png_infop info = png_create_info_struct(png);
    // A later libpng error resumes here with a nonzero value, so this branch cleans up for both
    // failures.
    if (!info || setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, info ? &info : nullptr);
        return false;
    }
    png_set_write_fn(png, out, Append, NoFlush);
    png_set_IHDR(png, info, kSnapWidth, kSnapHeight, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_set_compression_level(png, 3);
    png_write_info(png, info);
    png_write_image(png, rows);
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return true;
}
}  // namespace

bool EncodeSnap(const uint8_t* pixels, std::vector<uint8_t>* png, std::string* error) {
    std::vector<uint8_t> rgb(size_t(kSnapWidth) * kSnapHeight * 3);
    // Four source bytes become three: pixel 1 is read from offset 4 and written to offset 3, with
    // the fourth byte dropped.
    for (size_t i = 0, j = 0; i < kSnapBytes; i += 4, j += 3) {
        rgb[j] = pixels[i + 2];
        rgb[j + 1] = pixels[i + 1];
        rgb[j + 2] = pixels[i];
    }
    std::vector<png_bytep> rows(kSnapHeight);
    // Row 2 starts at byte 2 * 800 * 3 = 4800. The pointers refer into rgb, which must stay
    // unchanged in size until WriteRows returns.
    for (int y = 0; y < kSnapHeight; ++y) rows[y] = rgb.data() + size_t(y) * kSnapWidth * 3;
    png->clear();
    png->reserve(kSnapBytes / 8);
    return WriteRows(png, rows.data(), error);
}

bool SnapToPng(const uint8_t* pixels, const std::string& path, std::string* error) {
    std::vector<uint8_t> png;
    if (!EncodeSnap(pixels, &png, error)) return false;
    const std::string tmp = path + ".tmp" + std::to_string(getpid());
    FILE* out = std::fopen(tmp.c_str(), "wb");
    if (!out) {
        *error = tmp + ": " + std::strerror(errno);
        return false;
    }
    bool ok = std::fwrite(png.data(), 1, png.size(), out) == png.size();
    // Buffered data may fail only when fclose flushes it, so its result counts too. It runs first
    // in the condition to close the file even after a short write.
    if (std::fclose(out) != 0 || !ok) {
        *error = tmp + ": " + std::strerror(errno);
        ok = false;
    }
    if (ok && std::rename(tmp.c_str(), path.c_str()) != 0) {
        *error = path + ": " + std::strerror(errno);
        ok = false;
    }
    if (!ok) std::remove(tmp.c_str());
    return ok;
}

bool SnapFile(const std::string& fbPath, const std::string& pngPath, std::string* error) {
    FILE* in = std::fopen(fbPath.c_str(), "rb");
    if (!in) {
        *error = fbPath + ": " + std::strerror(errno);
        return false;
    }
    std::vector<uint8_t> pixels(kSnapBytes);
    const size_t got = std::fread(pixels.data(), 1, pixels.size(), in);
    std::fclose(in);
    // A longer file is accepted, but only its first 1,536,000 bytes are used.
    if (got != pixels.size()) {
        *error = fbPath + ": shorter than one 800x480 screen";
        return false;
    }
    return SnapToPng(pixels.data(), pngPath, error);
}
