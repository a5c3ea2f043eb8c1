/*
 * Draws each picture of a fixed table in memory and writes it as a PNG into the directory given,
 * stopping at the first failure. One Fonts object serves all pictures, and its state is checked
 * after each drawing, before the file is written. The exit code is 0 on success, 1 for a font or
 * write failure and 2 for a wrong number of arguments.
 */
#include <cstdio>
#include <functional>
#include <string>

#include "pictures.h"
#include "png_out.h"
#include "text.h"

namespace {

using artgen::Canvas;
using artgen::Fonts;

struct Picture {
    const char* name;
    std::function<Canvas(Fonts&)> make;
};

// The names the controller loads as "<name>.png"; the "b" and "120" forms
// are those of the 120 W model.
const Picture kPictures[] = {
    {"img1", [](Fonts& f) { return artgen::meterScreen(f, 60, false); }},
    {"img1b", [](Fonts& f) { return artgen::meterScreen(f, 120, false); }},
    {"img3", [](Fonts& f) { return artgen::meterScreen(f, 60, true); }},
    {"img3b", [](Fonts& f) { return artgen::meterScreen(f, 120, true); }},
    {"m5a", [](Fonts&) { return artgen::spectrumScreen(); }},
    {"status", [](Fonts& f) { return artgen::statusPage(f); }},
    {"statusB", [](Fonts&) { return artgen::tablePage(); }},
    {"start", [](Fonts& f) { return artgen::splash(f, ""); }},
    {"start120", [](Fonts& f) { return artgen::splash(f, "120 W"); }},
};

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2 || argc > 3) {
        std::fprintf(stderr, "usage: %s OUTPUT_DIR [FONT_DIR]\n", argv[0]);
        return 2;
    }
    const std::string out = argv[1];
    Fonts fonts(argc == 3 ? argv[2] : "/usr/share/fonts/truetype/dejavu");
    for (const Picture& p : kPictures) {
        const Canvas canvas = p.make(fonts);
        // Fonts are asked for while drawing, so the check comes after it; a picture made without
        // its font is not written.
        if (!fonts.ok()) {
            std::fprintf(stderr, "artgen: cannot load font %s\n", fonts.failed().c_str());
            return 1;
        }
        // Written aside and renamed, so an interrupted run leaves no half picture.
        const std::string path = out + "/" + p.name + ".png";
        const std::string partial = path + ".part";
        // The rename runs only after a successful write; if either fails, the partial file is
        // removed and an earlier picture stays in place.
        if (!artgen::writePng(partial, canvas) || std::rename(partial.c_str(), path.c_str()) != 0) {
            std::remove(partial.c_str());
            std::fprintf(stderr, "artgen: cannot write %s\n", path.c_str());
            return 1;
        }
    }
    return 0;
}
