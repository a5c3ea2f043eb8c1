#pragma once
// Reading a PNG back as 8-bit RGB, and comparing it with a B,G,R,0 screen.

#include <png.h>

#include <cstdint>
#include <string>
#include <vector>

// The decoded pixels, or empty when it does not decode; `begin` starts the
// libpng read from a file or from memory.
template <class Begin>
std::vector<uint8_t> PngRgb(Begin begin, uint32_t* w, uint32_t* h) {
    png_image img{};
    img.version = PNG_IMAGE_VERSION;
    if (!begin(&img)) return {};
    img.format = PNG_FORMAT_RGB;
    std::vector<uint8_t> px(PNG_IMAGE_SIZE(img));
    if (!png_image_finish_read(&img, nullptr, px.data(), 0, nullptr)) return {};
    *w = img.width;
    *h = img.height;
    return px;
}

inline std::vector<uint8_t> ReadRgb(const std::string& path, uint32_t* w, uint32_t* h) {
    return PngRgb([&](png_image* i) { return png_image_begin_read_from_file(i, path.c_str()); }, w, h);
}

inline std::vector<uint8_t> DecodePng(const std::string& data, uint32_t* w, uint32_t* h) {
    return PngRgb([&](png_image* i) { return png_image_begin_read_from_memory(i, data.data(), data.size()); }, w, h);
}

// Whether the RGB pixels are exactly the screen's B,G,R,0 pixels.
inline bool SameAsScreen(const std::vector<uint8_t>& rgb, const std::string& screen) {
    if (rgb.size() != screen.size() / 4 * 3) return false;
    for (size_t i = 0, j = 0; i < screen.size(); i += 4, j += 3)
        if (rgb[j] != uint8_t(screen[i + 2]) || rgb[j + 1] != uint8_t(screen[i + 1]) ||
            rgb[j + 2] != uint8_t(screen[i]))
            return false;
    return true;
}
