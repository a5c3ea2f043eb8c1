// screenlabel ROOT TEXT: exit 0 when the screen file of the simulation root
// shows TEXT as a key label of the button bar (as the end-to-end scenarios
// read it), 1 when it does not, 2 on a usage error. For the browser tests.

#include <cstdio>
#include <string>

#include "core/paths.h"
#include "core/platform.h"
#include "display/ttf.h"
#include "support/process.h"
#include "support/screen_text.h"
#include "ui/screens.h"

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: screenlabel ROOT TEXT\n");
        return 2;
    }
    PlatformSelect(PlatformKind::Sim);
    SetKarvelRoot(argv[1]);
    LoadFonts();
    const std::string screen = ReadFile(std::string(argv[1]) + "/dev/fb0");
    const bool shown = ScreenShows(screen, kFont22, argv[2], kOrange, kButtonBar) ||
                       ScreenShows(screen, kFontBold24, argv[2], kOrange, kButtonBar);
    return shown ? 0 : 1;
}
