#include "input/keyb.h"

#include <fnmatch.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "config/setup.h"
#include "core/log.h"
#include "core/paths.h"
#include "core/platform.h"
#include "core/wake.h"
#include "core/works.h"
#include "input/keyb_device.h"
#include "input/keyb_events.h"
#include "system/remote_service.h"

namespace {
using std::chrono::milliseconds;

constexpr milliseconds kSearchPause{20000};
// How long a read waits for an event before it looks at Run again.
constexpr int kPollMs = 200;
constexpr const char* kDir = "/dev/input/by-id";
constexpr const char* kPattern = "*-event-kbd";

// How the event loop ended.
enum class Outcome { Stopped, Exit, EndOfFile, ReadError };

void Both(const char* text) {
    LogInfo("%s", text);
    Trace("%s\n", text);
}

// The first match of "*-event-kbd" in the directory, in name order. The
// pattern is matched on the names only, so a root path with pattern
// characters in it does no harm.
std::string FirstKeyboard() {
    const std::string dir = RootPath(kDir);
    std::vector<std::string> names;
    std::error_code ec;
    for (auto it = std::filesystem::directory_iterator(dir, ec); !ec && it != std::filesystem::directory_iterator();
         it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (fnmatch(kPattern, name.c_str(), FNM_PERIOD) == 0) names.push_back(name);
    }
    if (names.empty()) return {};
    return dir + "/" + *std::min_element(names.begin(), names.end());
}

// Searches until a keyboard opens; -1 when Run dropped first.
int Search(works* w, KeybDevice& dev, milliseconds pause, std::string* path) {
    while (w->Run) {
        *path = FirstKeyboard();
        if (!path->empty()) {
            const int fd = dev.Open(*path);
            if (fd >= 0) {
                Both("Keyboard opened");
                return fd;
            }
            const int err = errno;
            LogError("Cannot open %s, error %d -%s", path->c_str(), err, std::strerror(err));
            Trace("Cannot open %s, error %d -%s\n", path->c_str(), err, std::strerror(err));
        }
        Pause(w, int(pause.count()));
    }
    return -1;
}

void Screenshot(works* w, KeybDevice& dev) {
    Both("launching screenshot");
    if (dev.Screenshot(w))
        Both("launched screenshot");
    else
        Both("screenshot failed");
}

// Runs one service key; false when it ends the program.
bool Act(works* w, KeybDevice& dev, KeyAction a) {
    switch (a) {
    case KeyAction::Screenshot:
        Screenshot(w, dev);
        return true;
    case KeyAction::Stop:
        LogInfo("Exited by KEY_F12");
        w->Run = 0;
        return false;
    case KeyAction::SaveSetup:
        LogInfo("Save setup");
        writeSetup(w);
        return true;
    case KeyAction::RemoteService:
        RemoteConnection(w);
        w->StatoService |= kServiceRemote;
        return true;
    case KeyAction::None:
        break;
    }
    return true;
}

// Reads and acts on events until the program stops or the keyboard goes away.
Outcome ReadEvents(works* w, KeybDevice& dev, int fd, const std::string& path) {
    KeyEventStream stream;
    uint8_t buf[sizeof(input_event) * 16];
    while (w->Run) {
        pollfd p{fd, POLLIN, 0};
        const int ready = poll(&p, 1, kPollMs);
        if (ready == 0 || (ready < 0 && errno == EINTR)) continue;
        const ssize_t n = ready < 0 ? -1 : read(fd, buf, sizeof buf);
        if (n == 0) return Outcome::EndOfFile;
        if (n < 0) {
            if (errno == EINTR || errno == EAGAIN) continue;
            LogError("error reading %s, error %d -%s", path.c_str(), errno, std::strerror(errno));
            return Outcome::ReadError;
        }
        for (KeyAction a : stream.Feed(buf, size_t(n)))
            if (!Act(w, dev, a)) return Outcome::Exit;
    }
    return Outcome::Stopped;
}
}  // namespace

void KeybRun(works* w, KeybDevice& dev, milliseconds searchPause) {
    Trace("keyb open..\n");
    Trace("%s\n", std::string(113, '*').c_str());
    LogInfo("Keyboard function entered");
    std::string path;
    int fd;
    while ((fd = Search(w, dev, searchPause, &path)) >= 0) {
        Runner().Run("stty -echo", kSystemLimit);
        Both("Continuous keyboard loop started, please end using Control C");
        const Outcome end = ReadEvents(w, dev, fd, path);
        close(fd);
        if (end == Outcome::Exit) {
            Runner().Run("/bin/stty sane", kSystemLimit);
            Runner().Run("/usr/bin/tput clear", kSystemLimit);
            return;
        }
        if (end == Outcome::Stopped) break;
        // An unplugged keyboard: back to the search, at once after the end of a
        // stream (a FIFO writer closing), after the pause when reads fail, so
        // that a device that keeps failing is not reopened in a tight loop.
        Both("Keyboard closed");
        if (end == Outcome::ReadError) Pause(w, int(searchPause.count()));
    }
    Runner().Run("stty sane", kSystemLimit);
}

void keyb(works* w) {
    std::unique_ptr<KeybDevice> dev = ThePlatform().makeKeyb();
    KeybRun(w, *dev, kSearchPause);
}
