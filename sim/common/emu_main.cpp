/*
 * Carries the start-up and shut-down steps an emulator's main needs around its own loop. SignalFd,
 * OpenLog and OpenControl print the reason for a failure on standard error with the program name,
 * so a caller only has to choose its exit status.
 */
#include "common/emu_main.hpp"

#include <signal.h>
#include <sys/signalfd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace simcommon {

bool WantsHelp(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) return true;
    }
    return false;
}

int HelpOrBadArguments(int argc, char** argv, bool parsed, const char* usage, const std::string& controlHelp) {
    // Help comes first because --help on its own can fail argument parsing.
    if (WantsHelp(argc, argv)) {
        std::fputs(usage, stdout);
        std::fputs(controlHelp.c_str(), stdout);
        return 0;
    }
    if (parsed) return -1;
    std::fputs(usage, stderr);
    return 2;
}

int SignalFd(const char* prog) {
    signal(SIGPIPE, SIG_IGN);
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGINT);
    // The signals must be blocked, or their default action would end the process before signalfd
    // could deliver them.
    const int fd = sigprocmask(SIG_BLOCK, &set, nullptr) == 0 ? signalfd(-1, &set, SFD_CLOEXEC | SFD_NONBLOCK) : -1;
    if (fd < 0) std::fprintf(stderr, "%s: signalfd: %s\n", prog, std::strerror(errno));
    return fd;
}

void RemoveIfLink(const std::string& path) {
    struct stat st {};
    if (!path.empty() && lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) unlink(path.c_str());
}

void WritePending(int fd, std::string& pending) {
    while (!pending.empty()) {
        const ssize_t n = write(fd, pending.data(), pending.size());
        // A full or failed descriptor ends the loop alike; what is left stays in pending for a
        // later call. The descriptor has to be non-blocking, or write could wait here.
        if (n <= 0) return;
        pending.erase(0, static_cast<std::size_t>(n));
    }
}

std::FILE* OpenLog(const char* prog, const std::string& path) {
    if (path.empty()) return stdout;
    std::FILE* f = std::fopen(path.c_str(), "a");
    if (f == nullptr) std::fprintf(stderr, "%s: cannot open log %s: %s\n", prog, path.c_str(), std::strerror(errno));
    return f;
}

void CloseLog(std::FILE* f) {
    if (f != nullptr && f != stdout) std::fclose(f);
}

bool OpenControl(const char* prog, const std::string& path, ControlChannel& control) {
    if (path.empty()) return true;
    std::string err;
    if (control.Open(err)) return true;
    // Open leaves err empty when opening the read end fails, so errno carries the reason then.
    std::fprintf(stderr, "%s: control %s: %s\n", prog, path.c_str(), err.empty() ? std::strerror(errno) : err.c_str());
    return false;
}

}  // namespace simcommon
