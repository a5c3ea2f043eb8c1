// Finding the transceiver's CAT port: every "/dev/QUEXCAT*" of the root is
// asked "DT;" and the one that answers "DT001;" is kept open.

#include <dirent.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "core/log.h"
#include "core/paths.h"
#include "core/serial_port.h"
#include "core/wake.h"
#include "core/works.h"
#include "core/write_all.h"
#include "trx/cat_bridge.h"
#include "trx/cat_link.h"

namespace {
using Clock = std::chrono::steady_clock;

constexpr const char* kCatDir = "/dev";
constexpr const char* kCatPrefix = "QUEXCAT";
constexpr const char* kProbe = "DT;";
constexpr const char* kAnswer = "DT001";
constexpr int kAnswerLen = 5;
constexpr int kReadTimeoutMs = 1000;
constexpr int kCandidatePauseMs = 2;

// The matching devices in name order. The directory is listed rather than
// globbed so that nothing in the root's own path is taken as a pattern.
std::vector<std::string> Candidates() {
    std::vector<std::string> out;
    const std::string dir = RootPath(kCatDir);
    DIR* d = opendir(dir.c_str());
    if (!d) return out;
    while (const dirent* e = readdir(d))
        if (std::strncmp(e->d_name, kCatPrefix, std::strlen(kCatPrefix)) == 0) out.push_back(dir + "/" + e->d_name);
    closedir(d);
    std::sort(out.begin(), out.end());
    return out;
}

// 115200 8N1, raw, from the port's own settings; what waited in the input
// before the probe is not its answer.
constexpr SerialLine kProbeLine{B115200, false, false, 0, true};

// Reads return after at most 1.0 s; the chosen port keeps this setting.
void SetTimedReads(int fd) {
    termios tio{};
    if (tcgetattr(fd, &tio) != 0) return;
    tio.c_cc[VMIN] = 0;
    tio.c_cc[VTIME] = kReadTimeoutMs / 100;
    tcsetattr(fd, TCSANOW, &tio);
}

// The answer, one byte per read, until 5 bytes, a silent second before the
// first byte, a failed read, or the bound after the probe.
std::string ReadAnswer(int fd, const std::string& path) {
    std::string got;
    const auto end = Clock::now() + std::chrono::milliseconds(kCatProbeBoundMs);
    while (int(got.size()) < kAnswerLen) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
        if (left <= 0) break;
        pollfd p{fd, POLLIN, 0};
        const int ready = poll(&p, 1, int(std::min<long long>(left, kReadTimeoutMs)));
        char c = 0;
        const ssize_t n = ready > 0 ? read(fd, &c, 1) : 0;
        if (n == 1) got.push_back(c);
        LogInfo("Received %d \"%s\" %s", int(n), got.c_str(), path.c_str());
        if (n < 0 || (ready > 0 && n == 0)) break;  // gone, or hung up
        if (n == 0 && got.empty()) break;
    }
    return got;
}

// The ';' of "DT001;" belongs to the probe: left waiting, the bridge would
// forward it to the client as a message of its own.
void TakeTerminator(int fd) {
    pollfd p{fd, POLLIN, 0};
    char c = 0;
    if (poll(&p, 1, kReadTimeoutMs) > 0 && read(fd, &c, 1) == 1 && c != ';')
        LogInfo("CAT answer ends with 0x%02x", unsigned(uint8_t(c)));
}

// Opens one candidate, probes it; the open descriptor when it answered, else -1.
int TryCandidate(const std::string& path) {
    const int fd = OpenSerialPort(path, kProbeLine);
    const int err = errno;
    if (fd == -1) {
        LogInfo("Cannot open %s, error %d -%s", path.c_str(), err, std::strerror(err));
        return -1;
    }
    LogInfo("Opened  %s", path.c_str());
    Trace("Opened %s---------------------------------------------\n", path.c_str());
    if (fd == -2) {
        LogInfo("Cannot set %s, error %d -%s", path.c_str(), err, std::strerror(err));
        return -1;
    }
    LogInfo("Set %s", path.c_str());
    Trace("set %s---------------------------------------------\n", path.c_str());
    LogInfo("Send \"DT;\" %s", path.c_str());
    const bool sent = WriteAll(fd, kProbe, std::strlen(kProbe));
    LogInfo("Sent \"DT;\" %s", path.c_str());
    Trace("sent %s---------------------------------------------\n", path.c_str());
    SetTimedReads(fd);
    const std::string got = sent ? ReadAnswer(fd, path) : std::string();
    LogInfo("Received \"%s\" %s", got.c_str(), path.c_str());
    if (got.compare(0, kAnswerLen, kAnswer) == 0) {
        TakeTerminator(fd);
        Trace("received DT001; %s---------------------------------------------\n", path.c_str());
        return fd;
    }
    close(fd);
    LogInfo("Cannot connect VYN using %s", path.c_str());
    return -1;
}

// A port a previous probe left open, and no bridge owns, is not kept twice.
void StorePort(works* w, int fd) {
    const int old = w->catFD.exchange(fd);
    if (old > 0 && old != fd && w->catBridge.status_cat == 0) close(old);
}
}  // namespace

int VerifyCAT(works* w) {
    Trace("CAT serial search...\n");
    const std::vector<std::string> candidates = Candidates();
    if (candidates.empty()) {
        Trace("No CAT serial port found");
        return -1;
    }
    int fd = -1;
    std::string found;
    for (auto it = candidates.rbegin(); it != candidates.rend() && fd < 0; ++it) {
        if (it != candidates.rbegin()) Pause(w, kCandidatePauseMs);
        fd = TryCandidate(*it);
        if (fd >= 0) found = *it;
    }
    if (fd >= 0) {
        StorePort(w, fd);
        Trace("CAT serial found:  %s---------------------------------------------\n", found.c_str());
        return 0;
    }
    const std::string name = CatPortName(w);
    LogError("Unable to open device %s", name.c_str());
    Trace("CAT: Unable to open device %s\n", name.c_str());
    return -1;
}
