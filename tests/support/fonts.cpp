/*
 * Fills a test root's two font directories with symbolic links to the installed fonts; one failed
 * link makes the whole result false.
 */
#include "support/fonts.h"

#include <filesystem>
#include <string>

namespace fs = std::filesystem;

namespace {
constexpr const char* kDejaVu = "/usr/share/fonts/truetype/dejavu";
constexpr const char* kParaType = "/usr/share/fonts/truetype/paratype";

bool Link(const fs::path& target, const fs::path& link) {
    std::error_code ec;
    if (!fs::exists(target, ec)) return false;
    // create_symlink fails on a name that exists, so an earlier link is removed first.
    fs::remove(link, ec);
    fs::create_symlink(target, link, ec);
    return !ec;
}
}  // namespace

bool PlaceFonts(const TempRoot& root) {
    std::error_code ec;
    const fs::path dejavu = root.At(kDejaVu);
    const fs::path opt = root.At("/opt/fonts");
    fs::create_directories(dejavu, ec);
    fs::create_directories(opt, ec);
    bool ok = true;
    for (const auto& entry : fs::directory_iterator(kDejaVu, ec)) {
        const std::string name = entry.path().filename().string();
        if (name.rfind("DejaVuSans", 0) == 0 && entry.path().extension() == ".ttf")
            ok = Link(entry.path(), dejavu / name) && ok;
    }
    // Link stands left of && so that it still runs after an earlier failure.
    ok = Link(fs::path(kParaType) / "PTS55F.ttf", opt / "PTS55F_W.ttf") && ok;
    ok = Link(fs::path(kParaType) / "PTS75F.ttf", opt / "PTS75F_W.ttf") && ok;
    // If the loop matched no file, ok is still true, hence the separate test for the base face.
    return ok && !ec && fs::exists(dejavu / "DejaVuSans.ttf");
}
