#include "trx/cat_serial.h"

#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "core/log.h"
#include "core/paths.h"
#include "core/serial_port.h"
#include "core/wake.h"
#include "core/works.h"

namespace {
using Clock = std::chrono::steady_clock;

constexpr int kLateReplyMs = 1000;  // after a time-out, a whole reply is still taken this long
constexpr int kAfterReplyMs = 20;
constexpr int kReopenMs = 2000;       // a missing or lost port is tried again this often
constexpr int kPollSliceMs = 100;     // so that switching the link off is seen promptly
constexpr int kUnansweredNotice = 2;  // requests in a row left without a reply before the operator is told

bool Running(works* w) { return w->Run && IsOn(w->setup->EnableCatSerial); }

int ElapsedMs(Clock::time_point since) {
    return int(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - since).count());
}

// Sleeps `ms`, ending early when the link stops.
void PauseLink(works* w, int ms) {
    Pause(w, ms, [w] { return !IsOn(w->setup->EnableCatSerial); });
}

void SetFatal(works* w, const char* fmt, const char* port) {
    std::lock_guard<std::mutex> lock(w->textMut);
    snprintf(w->ErrFatalText, sizeof w->ErrFatalText, fmt, port);
    w->ErrFatal = 2;
}

// 38400 baud both ways, 8 data bits, 2 stop bits, no parity, raw.
constexpr SerialLine kCatSerialLine{B38400, true};

// A try to open the port failed. The operator's notice stays until it opens;
// the first failure is logged and, in the run that started with the program
// (`atStart`), is the display's fatal error as well.
void OpenFailed(works* w, const char* port, int why, bool report, bool atStart) {
    w->CatSerialFault = kCatFaultPort;
    if (!report) return;
    if (why == -1) {
        LogError("Unable to open device %s", port);
        if (atStart) SetFatal(w, "CAT: Unable to open device %s", port);
    } else {
        LogError("Unable to set comm port %s", port);
        if (atStart) SetFatal(w, "CAT: Unable to set comm port %s", port);
    }
    LogError("CAT: trying %s again every %d s", port, kReopenMs / 1000);
}

void Opened(works* w, int fd, const char* port) {
    w->catSerFD = fd;
    w->CatSerialFault = kCatFaultNone;
    // The start-up failure on the display is over: back to the work screen.
    int32_t fatal = 2;
    w->ErrFatal.compare_exchange_strong(fatal, -1);
    LogInfo("OK works->catSerFD=%d (%s)", fd, port);
    Trace("---------------- OK works->catSerFD=%d (%s)\n", fd, port);
    w->catSerial.lastCommandSent = 0;
    w->catSerial.catProcessStatus = 3;
}

// Opens the port, trying again every 2 s while the link is on (an adapter
// plugged in later, a radio switched on); -1 when the link was switched off.
int OpenWhenThere(works* w, const char* port, bool report, bool atStart) {
    while (Running(w)) {
        const int fd = OpenSerialPort(RootPath(port), kCatSerialLine);
        if (fd >= 0) {
            Opened(w, fd, port);
            return fd;
        }
        OpenFailed(w, port, fd, report, atStart);
        report = false;
        PauseLink(w, kReopenMs);
    }
    return -1;
}

// One request and its reply.
struct Exchange {
    CatReply reply;
    bool late = false;  // timed out: a whole reply is still taken until lateUntil
    Clock::time_point lateUntil{};
    int unanswered = 0;  // requests in a row that got no reply
};

// The request got no reply before the next one is due.
void Unanswered(works* w, Exchange& x) {
    x.late = false;
    x.reply.count = 0;
    if (++x.unanswered == kUnansweredNotice) {
        LogError("CAT: no reply to %d requests in a row", kUnansweredNotice);
        w->CatSerialFault = kCatFaultSilent;
    }
    w->catSerial.catProcessStatus = 3;
}

// The reply is complete: whatever it says, the radio answers.
void Answered(works* w, Exchange& x) {
    x.late = false;
    x.unanswered = 0;
    uint8_t silent = kCatFaultSilent;
    w->CatSerialFault.compare_exchange_strong(silent, kCatFaultNone);
    w->catSerial.catProcessStatus = 1;
}

// How long the next wait for reply bytes may be.
int WaitMs(works* w, const Exchange& x) {
    const int left = x.late ? -ElapsedMs(x.lateUntil) : kCatSilenceMs - w->catSerial.counterimeoutCAT;
    return std::clamp(left, 1, kPollSliceMs);
}

// After 1.5 s without a byte the partial reply is dropped. A slow radio's
// reply that comes whole before the next request is still the answer to the
// one request written, so it is taken; what comes later is flushed then.
void TimedOut(Exchange& x) {
    Trace("<<<<<<<<<<<<<<<<<<<<TIMEOUT SERIAL CAT!!!!\n");
    x.reply.count = 0;
    x.late = true;
    x.lateUntil = Clock::now() + std::chrono::milliseconds(kLateReplyMs);
}

// State 2: waits for reply bytes; false when the port is gone.
bool Collect(works* w, int fd, Exchange& x) {
    if (x.late && ElapsedMs(x.lateUntil) >= 0) {
        Unanswered(w, x);
        return true;
    }
    pollfd p{fd, POLLIN, 0};
    const auto start = Clock::now();
    const int n = poll(&p, 1, WaitMs(w, x));
    if (!x.late) w->catSerial.counterimeoutCAT += ElapsedMs(start);
    if (n < 0) return errno == EINTR;
    if (n == 0) {
        if (!x.late && w->catSerial.counterimeoutCAT >= kCatSilenceMs) TimedOut(x);
        return true;
    }
    uint8_t buf[kCatFrameLen];
    const ssize_t r = read(fd, buf, size_t(kCatFrameLen - x.reply.count));
    if (r < 0 && (errno == EINTR || errno == EAGAIN)) return true;
    if (r <= 0) {
        LogError("timeout %d\n", r < 0 ? errno : 0);
        return false;
    }
    for (ssize_t i = 0; i < r; ++i)
        if (CatCollect(x.reply, buf[i])) Answered(w, x);
    return true;
}

// One step of the exchange; false when the port is gone.
bool Step(works* w, int fd, Exchange& x) {
    switch (int(w->catSerial.catProcessStatus)) {
    case 3:
        // What waits now answers nothing we asked: a late reply or noise.
        tcflush(fd, TCIFLUSH);
        x.reply.count = 0;
        x.late = false;
        if (!writeSerialCatPort(fd, kCatRequest, kCatFrameLen, w)) return false;
        w->catSerial.lastCommandSent = kCatReadFreqMode;
        w->catSerial.catProcessStatus = 2;
        return true;
    case 2:
        return Collect(w, fd, x);
    default:
        DecodeCatSerialCmd(w, x.reply.bytes, x.reply.count);
        x.reply.count = 0;
        PauseLink(w, kAfterReplyMs);
        w->catSerial.catProcessStatus = 3;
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
    w->CatSerialFault = kCatFaultPort;
    PauseLink(w, kReopenMs);
    return OpenWhenThere(w, port, false, false);
}
}  // namespace

bool writeSerialCatPort(int fd, const uint8_t* bytes, size_t count, works* w) {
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
    w->catSerial.counterimeoutCAT = 0;
    return true;
}

void CatSerial(works* w) {
    char port[sizeof w->setup->CatSerialPort];
    {
        std::lock_guard<std::mutex> lock(w->setup->mut);
        snprintf(port, sizeof port, "%s", w->setup->CatSerialPort);
    }
    const bool atStart = w->CatSerialAtStart.exchange(0) != 0;
    LogInfo("Init CATSerial Port %s", port);
    int fd = OpenWhenThere(w, port, true, atStart);
    Exchange x;
    while (fd >= 0 && Running(w))
        if (!Step(w, fd, x)) fd = Reopen(w, fd, port);
    // A later start opens the port afresh, so this one is not kept.
    if (fd >= 0) close(fd);
    w->catSerFD = -1;
    // Switched off: there is nothing to tell about this link.
    w->CatSerialFault = kCatFaultNone;
}
