#include "display/png.h"

#include <png.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/log.h"
#include "core/works.h"
#include "display/draw_lock.h"
#include "display/fb.h"

namespace {
constexpr int kRgba = PNG_COLOR_TYPE_RGB_ALPHA;

// One decode in progress. Kept outside the setjmp frame, so that what was
// allocated before a libpng error is still known after it.
struct PngRead {
    const char* name = nullptr;
    bool missing = false;  // the file could not be opened at all
    FILE* file = nullptr;
    png_structp png = nullptr;
    png_infop info = nullptr;
    // One pointer per row, each row allocated on its own; entries stay null where ReadRows stopped
    // early.
    png_bytepp rows = nullptr;
    // Release walks `rows` by this height, so it must not change once the rows exist.
    png_uint_32 width = 0, height = 0;
};

// libpng requires that an error handler never returns: the jump lands in the setjmp armed last,
// which then sees 1.
void OnPngError(png_structp png, png_const_charp msg) {
    Trace("libpng: %s\n", msg);
    png_longjmp(png, 1);
}

void OnPngWarning(png_structp, png_const_charp msg) { Trace("libpng warning: %s\n", msg); }

// Copes with a read that stopped at any step: what was not reached is still null, and free accepts
// null rows.
void Release(PngRead* r) {
    if (r->rows) {
        for (png_uint_32 i = 0; i < r->height; ++i) std::free(r->rows[i]);
        std::free(r->rows);
        r->rows = nullptr;
    }
    if (r->png) png_destroy_read_struct(&r->png, r->info ? &r->info : nullptr, nullptr);
    if (r->file) std::fclose(r->file);
    r->file = nullptr;
}

// Reads and checks the header; false when the picture cannot be shown (logged).
bool ReadHeader(PngRead* r, const FrameBuffer* fb) {
    if (setjmp(png_jmpbuf(r->png))) {
        LogError("%s error during init_io", r->name);
        return false;
    }
    png_init_io(r->png, r->file);
    png_set_sig_bytes(r->png, 8);
    png_read_info(r->png, r->info);
    r->width = png_get_image_width(r->png, r->info);
    r->height = png_get_image_height(r->png, r->info);
    const int depth = png_get_bit_depth(r->png, r->info);
    const int type = png_get_color_type(r->png, r->info);
    if (r->width > fb->width) {
        LogError("%s image has %d cols not %d", r->name, int(r->width), int(fb->width));
        return false;
    }
    if (r->height > fb->height) {
        LogError("%s image has %d rows not %d", r->name, int(r->height), int(fb->height));
        return false;
    }
    if (depth != 8 || fb->pixelSize != 4 || type != kRgba) {
        LogError("%s image has %d pixels not %d or color_type is %d not %d", r->name, depth, int(fb->pixelSize), type,
                 kRgba);
        return false;
    }
    return true;
}

// Decodes every row; false on a libpng or allocation failure (logged).
bool ReadRows(PngRead* r) {
    if (setjmp(png_jmpbuf(r->png))) {
        LogError("%s error during reading image", r->name);
        return false;
    }
    // Must come before png_read_update_info; it lets png_read_image run all passes of an
    // interlaced picture.
    png_set_interlace_handling(r->png);
    png_read_update_info(r->png, r->info);
    const size_t rowBytes = png_get_rowbytes(r->png, r->info);
    // CopyRows reads 4 bytes for each pixel, so a picture 800 wide needs rows of at least 3200
    // bytes.
    if (rowBytes < size_t(r->width) * 4) {
        LogError("%s error during reading image", r->name);
        return false;
    }
    // Zeroed, so that Release can free the array when a later row fails to allocate.
    r->rows = static_cast<png_bytepp>(std::calloc(r->height, sizeof(png_bytep)));
    if (!r->rows) {
        LogError("%s unable to alloc row_pointers for image", r->name);
        return false;
    }
    for (png_uint_32 i = 0; i < r->height; ++i) {
        r->rows[i] = static_cast<png_bytep>(std::malloc(rowBytes));
        if (!r->rows[i]) {
            LogError("%s unable to alloc row_pointers[%d] for image", r->name, int(i));
            return false;
        }
    }
    png_read_image(r->png, r->rows);
    png_read_end(r->png, nullptr);
    return true;
}

// In place of a missing picture: a plain grey on which the texts of every
// colour the screens use stay readable, dark ones included.
void FillPlain(const FrameBuffer* fb, uint8_t* target) {
    constexpr uint8_t kGrey = 96;
    for (uint32_t y = 0; y < fb->height; ++y) {
        uint8_t* row = target + size_t(y) * fb->lineSize;
        for (uint32_t x = 0; x < fb->width; ++x, row += 4) {
            row[0] = row[1] = row[2] = kGrey;
            row[3] = 0;
        }
    }
}

// RGBA rows become blue, green, red, 0 pixels from the top-left corner.
void CopyRows(const PngRead* r, const FrameBuffer* fb, uint8_t* target) {
    for (png_uint_32 y = 0; y < r->height; ++y) {
        const png_byte* src = r->rows[y];
        // Screen rows are lineSize apart, which may be more than the picture's width times 4.
        uint8_t* dst = target + size_t(y) * fb->lineSize;
        for (png_uint_32 x = 0; x < r->width; ++x, src += 4, dst += 4) {
            // Alpha is dropped, not blended: 10, 20, 30, 128 becomes 30, 20, 10, 0.
            dst[0] = src[2];
            dst[1] = src[1];
            dst[2] = src[0];
            dst[3] = 0;
        }
    }
}

bool Decode(PngRead* r, const FrameBuffer* fb) {
    r->file = std::fopen(r->name, "rb");
    if (!r->file) {
        // Named in full: the name alone is looked up in the working directory.
        const int err = errno;
        char cwd[PATH_MAX];
        const bool here = getcwd(cwd, sizeof cwd) != nullptr;
        LogError("%s%s%s image could not be opened (%s): a plain background stands in", here ? cwd : "",
                 here ? "/" : "", r->name, std::strerror(err));
        r->missing = true;
        return false;
    }
    png_byte sig[8];
    if (std::fread(sig, 1, sizeof sig, r->file) != sizeof sig || png_sig_cmp(sig, 0, sizeof sig)) {
        LogError("%s image is not a PNG file", r->name);
        return false;
    }
    r->png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, OnPngError, OnPngWarning);
    if (!r->png) {
        LogError("%s PNG_create_read_struct failed", r->name);
        return false;
    }
    r->info = png_create_info_struct(r->png);
    if (!r->info) {
        LogError("%s PNG_create_info_struct failed", r->name);
        return false;
    }
    return ReadHeader(r, fb) && ReadRows(r);
}
}  // namespace

void getPng(works* w, int toBackground) {
    if (!w || !w->fb) return;
    char name[sizeof w->ImgName + 8];
    {
        DrawLock lock(w);
        std::snprintf(name, sizeof name, "%.*s.png", int(strnlen(w->ImgName, sizeof w->ImgName)), w->ImgName);
    }
    // Decoded outside the lock; only the copy into the buffer holds it.
    PngRead r;
    r.name = name;
    const bool decoded = Decode(&r, w->fb);
    // A picture that is there but refused leaves the buffer as it was.
    if ((decoded || r.missing) && w->fb->pixelSize == 4) {
        DrawLock lock(w);
        if (toBackground)
            fbMarkBackground(w->fb);
        else
            fbMarkBackWhole(w->fb);
        uint8_t* target = toBackground ? w->fb->background : w->fb->back;
        if (decoded)
            CopyRows(&r, w->fb, target);
        else
            FillPlain(w->fb, target);
        if (!toBackground) fbRealize(w->fb);
    }
    Release(&r);
}
