// Any bytes as a screen picture, loaded into an in-memory screen.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "display/fb.h"
#include "display/png.h"
#include "fuzz_root.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzWorks fw;
    works* w = fw.w.get();
    constexpr uint32_t kW = 800, kH = 480, kPixel = 4;
    // The three buffers are static, so they are allocated once and their pixels carry over from
    // one input to the next.
    static std::vector<uint8_t> screen(kW * kH * kPixel), back(screen.size()), background(screen.size());
    FrameBuffer fb{};
    fb.width = kW;
    fb.height = kH;
    fb.pixelSize = kPixel;
    fb.lineSize = kW * kPixel;
    fb.memSize = uint32_t(screen.size());
    fb.screen = screen.data();
    fb.back = back.data();
    fb.background = background.data();
    w->fb = &fb;
    const std::string base = FuzzRoot() + "/p";
    std::FILE* f = std::fopen((base + ".png").c_str(), "wb");
    if (!f) return 0;
    std::fwrite(data, 1, size, f);
    std::fclose(f);
    // ImgName takes the path without the suffix that the file on disk has.
    std::snprintf(w->ImgName, sizeof w->ImgName, "%s", base.c_str());
    getPng(w, 1);
    getPng(w, 0);
    // fb lives on this stack frame and goes before fw does, so the pointer is cleared before the
    // record's destructor runs.
    w->fb = nullptr;
    return 0;
}
