/*
 * Places the bytes of three web files in read-only data and lists them in the table that
 * FindPageFile searches. The assembler sets a label before and after the bytes of a file, and both
 * labels are declared as arrays so that their distance gives the size. PageFiles hands out a view
 * of the static table, so the caller frees nothing.
 */
#include "remote/ws_page_files.h"

// Each file of web/remote as it stands, assembled into the program's
// read-only data at build time (KARVEL_WEB_DIR names the folder).
#define KARVEL_PAGE_FILE(sym, file)                                             \
    asm(".section .rodata.karvel_page,\"a\"\n"                                  \
        ".balign 16\n"                                                          \
        ".hidden " #sym                                                         \
        "\n"                                                                    \
        ".hidden " #sym "_end\n" #sym                                           \
        ":\n"                                                                   \
        ".incbin \"" KARVEL_WEB_DIR "/" file "\"\n" #sym                        \
        "_end:\n"                                                               \
        ".previous\n");                                                         \
    extern "C" __attribute__((visibility("hidden"))) const unsigned char sym[]; \
    extern "C" __attribute__((visibility("hidden"))) const unsigned char sym##_end[]

KARVEL_PAGE_FILE(karvel_page_html, "index.html");
KARVEL_PAGE_FILE(karvel_page_js, "app.js");
KARVEL_PAGE_FILE(karvel_page_css, "app.css");

namespace {
// The end label is needed because .incbin adds no terminating NUL and the alignment may leave a
// gap before the next file.
size_t Size(const unsigned char* from, const unsigned char* to) { return size_t(to - from); }

// FindPageFile compares paths exactly and turns "/" into "/index.html", so that row must keep its
// spelling. The answer forbids type sniffing, so the type given here has to fit the content.
const PageFile kFiles[] = {
    {"/index.html", "text/html; charset=utf-8", karvel_page_html, Size(karvel_page_html, karvel_page_html_end)},
    {"/app.js", "text/javascript; charset=utf-8", karvel_page_js, Size(karvel_page_js, karvel_page_js_end)},
    {"/app.css", "text/css; charset=utf-8", karvel_page_css, Size(karvel_page_css, karvel_page_css_end)},
};
}  // namespace

std::span<const PageFile> PageFiles() { return kFiles; }
