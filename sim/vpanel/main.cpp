// vpanel --root DIR [--port N]
// The virtual front panel: a page on 127.0.0.1 that shows the simulated
// screen ($ROOT/dev/fb0) live above six buttons that press and release the
// simulated buttons in $ROOT/dev/gpiomem. Stops on SIGINT or SIGTERM,
// releasing any button it holds.

#include <signal.h>
#include <sys/stat.h>

#include <charconv>
#include <cstdio>
#include <cstring>
#include <string>

#include "gpio_file.h"
#include "screen.h"
#include "server.h"

namespace {
constexpr int kDefaultPort = 8480;

volatile sig_atomic_t stop = 0;

void OnStop(int) { stop = 1; }

int Usage() {
    std::fprintf(stderr, "usage: vpanel --root DIR [--port N]   (N = 0..65535, 0 = any free port; default %d)\n",
                 kDefaultPort);
    return 2;
}

bool ParsePort(const char* text, int* port) {
    const char* end = text + std::strlen(text);
    auto [at, ec] = std::from_chars(text, end, *port);
    return ec == std::errc() && at == end && *port >= 0 && *port <= 65535;
}

// The machine's own /dev is never touched: the root must be a directory of
// its own.
bool ParseArgs(int argc, char** argv, std::string* root, int* port) {
    for (int i = 1; i < argc; i += 2) {
        if (i + 1 >= argc) return false;
        if (std::strcmp(argv[i], "--root") == 0)
            *root = argv[i + 1];
        else if (std::strcmp(argv[i], "--port") != 0 || !ParsePort(argv[i + 1], port))
            return false;
    }
    while (root->size() > 1 && root->back() == '/') root->pop_back();
    struct stat st {};
    return !root->empty() && *root != "/" && stat(root->c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}
}  // namespace

int main(int argc, char** argv) {
    std::string root;
    int port = kDefaultPort;
    if (!ParseArgs(argc, argv, &root, &port)) return Usage();
    mkdir((root + "/dev").c_str(), 0755);

    std::string error;
    GpioFile gpio;
    if (!gpio.Open(root + "/dev/gpiomem", &error)) {
        std::fprintf(stderr, "vpanel: %s\n", error.c_str());
        return 1;
    }
    ScreenPng screen(root + "/dev/fb0");
    PanelServer server(&gpio, &screen);
    if (!server.Listen(port, &error)) {
        std::fprintf(stderr, "vpanel: cannot listen on %s\n", error.c_str());
        return 1;
    }
    struct sigaction sa {};
    sa.sa_handler = OnStop;
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);
    signal(SIGPIPE, SIG_IGN);

    std::printf("vpanel: http://127.0.0.1:%d/\n", server.port());
    std::fflush(stdout);
    server.Run(&stop);
    server.ReleaseHeld();
    return 0;
}
