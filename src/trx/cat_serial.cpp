#include "trx/cat_serial.h"

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <thread>

#include "core/log.h"
#include "core/paths.h"
#include "core/works.h"

namespace {
using Clock = std::chrono::steady_clock;

constexpr int kSilenceMs = 1499;     // beyond this without a byte the request is sent again
constexpr int kAfterSilenceMs = 1000;
constexpr int kAfterReplyMs = 20;
constexpr int kReopenMs = 2000;      // a lost port is tried again this often
constexpr int kPollSliceMs = 100;    // so that switching the link off is seen promptly

bool Running(works* w) { return w->Run && IsOn(w->setup->EnableCatSerial); }

// Sleeps `ms`, in slices, ending early when the link stops.
void Pause(works* w, int ms) {
    const auto end = Clock::now() + std::chrono::milliseconds(ms);
    while (Running(w) && Clock::now() < end)
        std::this_thread::sleep_for(std::min<Clock::duration>(end - Clock::now(), std::chrono::milliseconds(20)));
}

void SetFatal(works* w, const char* fmt, const char* port) {
    std::lock_guard<std::mutex> lock(w->textMut);
    snprintf(w->ErrFatalText, sizeof w->ErrFatalText, fmt, port);
    w->ErrFatal = 2;
}

// 38400 baud both ways, 8 data bits, 2 stop bits, no parity, raw.
bool Configure38400_8N2(int fd) {
    termios tio{};
    tio.c_iflag = IGNPAR;
    tio.c_cflag = B38400 | CS8 | CSTOPB | CLOCAL | CREAD;
    tio.c_cc[VMIN] = 1;
    tio.c_cc[VTIME] = 0;
    tcflush(fd, TCIFLUSH);
    if (cfsetispeed(&tio, B38400) != 0 || cfsetospeed(&tio, B38400) != 0) return false;
    return tcsetattr(fd, TCSANOW, &tio) == 0;
}

// Opens and sets up the port; -1 when it cannot be used. Only the first
// attempt (`report`) tells the display: a lost port is retried quietly.
int OpenCatPort(works* w, const char* port, bool report) {
    const int fd = open(RootPath(port).c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        if (!report) return -1;
        LogError("Unable to open device %s", port);
        SetFatal(w, "CAT: Unable to open device %s", port);
        return -1;
    }
    if (!Configure38400_8N2(fd)) {
        close(fd);
        if (!report) return -1;
        LogError("Unable to set comm port %s", port);
        SetFatal(w, "CAT: Unable to set comm port %s", port);
        return -1;
    }
    w->catSerFD = fd;
    LogInfo("OK works->catSerFD=%d (%s)", fd, port);
    Trace("---------------- OK works->catSerFD=%d (%s)\n", fd, port);
    return fd;
}

// State 2: waits for reply bytes; false when the port is gone.
bool Collect(works* w, int fd, CatReply& reply) {
    const int wait = std::clamp(kSilenceMs + 1 - counterimeoutCAT, 1, kPollSliceMs);
    pollfd p{fd, POLLIN, 0};
    const auto start = Clock::now();
    const int n = poll(&p, 1, wait);
    counterimeoutCAT += int(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count());
    if (n < 0) return errno == EINTR;
    if (n == 0) {
        if (counterimeoutCAT <= kSilenceMs) return true;
        Trace("<<<<<<<<<<<<<<<<<<<<TIMEOUT SERIAL CAT!!!!\n");
        reply.count = 0;
        catProcessStatus = 3;
        Pause(w, kAfterSilenceMs);
        return true;
    }
    uint8_t buf[kCatFrameLen];
    const ssize_t r = read(fd, buf, size_t(kCatFrameLen - reply.count));
    if (r < 0 && (errno == EINTR || errno == EAGAIN)) return true;
    if (r <= 0) {
        LogError("timeout %d\n", r < 0 ? errno : 0);
        return false;
    }
    for (ssize_t i = 0; i < r; ++i)
        if (CatCollect(reply, buf[i])) catProcessStatus = 1;
    return true;
}

// One step of the exchange; false when the port is gone.
bool Step(works* w, int fd, CatReply& reply) {
    switch (int(catProcessStatus)) {
        case 3:
            // What waits now answers nothing we asked: a late reply or noise.
            tcflush(fd, TCIFLUSH);
            reply.count = 0;
            if (!writeSerialCatPort(fd, kCatRequest, kCatFrameLen, w)) return false;
            lastCommandSent = kCatReadFreqMode;
            catProcessStatus = 2;
            return true;
        case 2:
            return Collect(w, fd, reply);
        default:
            DecodeCatSerialCmd(w, reply.bytes, reply.count);
            reply.count = 0;
            Pause(w, kAfterReplyMs);
            catProcessStatus = 3;
            return true;
    }
}

// A port that failed (an adapter unplugged, the radio's interface gone) is
// closed and opened again every 2 s while the link stays on; -1 when the
// link was switched off meanwhile.
int Reopen(works* w, int fd, const char* port) {
    LogError("CAT: port %s lost, trying again every %d s", port, kReopenMs / 1000);
    Trace("CAT: port %s lost, trying again every %d s\n", port, kReopenMs / 1000);
    close(fd);
    w->catSerFD = -1;
    while (Running(w)) {
        Pause(w, kReopenMs);
        if (!Running(w)) break;
        fd = OpenCatPort(w, port, false);
        if (fd >= 0) {
            lastCommandSent = 0;
            catProcessStatus = 3;
            return fd;
        }
    }
    return -1;
}
}  // namespace

bool writeSerialCatPort(int fd, const uint8_t* bytes, size_t count, works* w) {
    (void)w;
    size_t done = 0;
    while (done < count) {
        const ssize_t r = write(fd, bytes + done, count - done);
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) {
            LogError("CAT: write failed: %s", r < 0 ? strerror(errno) : "nothing written");
            return false;
        }
        done += size_t(r);
    }
    counterimeoutCAT = 0;
    return true;
}

void CatSerial(works* w) {
    char port[sizeof w->setup->CatSerialPort];
    {
        std::lock_guard<std::mutex> lock(w->setup->mut);
        snprintf(port, sizeof port, "%s", w->setup->CatSerialPort);
    }
    LogInfo("Init CATSerial Port %s", port);
    int fd = OpenCatPort(w, port, true);
    if (fd < 0) return;
    lastCommandSent = 0;
    catProcessStatus = 3;
    CatReply reply;
    while (fd >= 0 && Running(w))
        if (!Step(w, fd, reply)) fd = Reopen(w, fd, port);
    // A later start opens the port afresh, so this one is not kept.
    if (fd >= 0) close(fd);
    w->catSerFD = -1;
}
