// fbsnap FB_FILE OUT.png [--watch SECONDS]
// Converts the simulated screen file to a PNG once, or again every SECONDS
// until it is stopped with SIGINT or SIGTERM.

#include <signal.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include "fbsnap_core.h"

namespace {
volatile sig_atomic_t stop = 0;

void OnStop(int) { stop = 1; }

int Usage() {
    std::fprintf(stderr, "usage: fbsnap FB_FILE OUT.png [--watch SECONDS]\n");
    return 2;
}

// Sleeps, ending early when a stop signal arrives.
void Pause(double seconds) {
    timespec ts{time_t(seconds), long(std::fmod(seconds, 1.0) * 1e9)};
    while (!stop && nanosleep(&ts, &ts) != 0 && errno == EINTR) {
    }
}
}  // namespace

int main(int argc, char** argv) {
    if (argc != 3 && argc != 5) return Usage();
    double every = 0;
    if (argc == 5) {
        char* end = nullptr;
        every = std::strtod(argv[4], &end);
        if (std::strcmp(argv[3], "--watch") != 0 || *end || !(every > 0) || every > 86400) return Usage();
    }
    struct sigaction sa {};
    sa.sa_handler = OnStop;
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);

    do {
        std::string error;
        if (!SnapFile(argv[1], argv[2], &error)) {
            std::fprintf(stderr, "fbsnap: %s\n", error.c_str());
            if (every == 0) return 1;
        }
        if (every > 0) Pause(every);
    } while (every > 0 && !stop);
    return 0;
}
