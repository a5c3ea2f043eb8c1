#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>

#include "amp/alarms.h"
#include "core/log.h"
#include "core/paths.h"
#include "core/serial_port.h"
#include "core/wake.h"
#include "core/works.h"
#include "trx/extio.h"

namespace {
constexpr int kHoldOffMs = 2000;
constexpr int kSliceMs = 100;    // how often a wait looks at the switches
constexpr int kReopenMs = 2000;  // retry period of a port that is missing or went away

using Clock = std::chrono::steady_clock;

bool Linked(works* w) { return w->Run && w->setup->EnableSerial == '1'; }

int ElapsedMs(Clock::time_point since) {
    return int(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - since).count());
}

// 115200 8N1, raw.
constexpr SerialLine kExtIoLine{B115200};

void Opened(works* w, int fd, const char* port) {
    w->serFD = fd;
    DeleteSerPortOpenAlarm(w);
    LogInfo("OK works->serFD=%d (%s)", fd, port);
    Trace("------------------ OK works->serFD=%d (%s)\n", fd, port);
}

// Alarm 25 stays while the port cannot be opened. It is raised again at every
// try, since an alarm raised before the amplifier's handshake is not kept.
void OpenFailed(works* w, const char* port, int why, bool first) {
    if (first) {
        LogError("Unable to open device %s", port);
        if (why == -2) Trace("Serial: Unable to open device %s\n", port);
        LogError("EXT IO: trying %s again every %d s", port, kReopenMs / 1000);
    }
    AddLinkErrore(w, kAlarmSerPortOpen, w->setup->EnableSerial);
}

// No data for 1.5 s: alarm 8 while this link is the frequency source, at
// most once per hold-off period.
void Silence(works* w, int which) {
    if (w->TimerErrRetray != 0) return;
    if (w->ModeWorkIdx == 1) AddLinkErrore(w, kAlarmExtIoSilent, w->setup->EnableSerial);
    w->TimerErrRetray = kHoldOffMs;
    Trace("---------------------------------------TIMEOUT EXT IO %d\n", which);
}

// A port that fails (an adapter unplugged, the peer gone) is closed and
// opened again every kReopenMs until it answers or the link is switched off.
void PortLost(works* w, const char* port, const char* why) {
    LogError("EXT IO port %s lost (%s): closed, reopening every %d ms", port, why, kReopenMs);
    Trace("Serial: port %s lost (%s)\n", port, why);
    const int fd = w->serFD.exchange(-1);
    if (fd >= 0) close(fd);
}

struct Link {
    char port[sizeof SetupRecord::SerPort]{};
    ExtIoReader reader;
    Clock::time_point lastData = Clock::now();
    Clock::time_point lastTry = Clock::now();
    bool openFailed = false;  // the last try to open the port failed
};

// Reads what is waiting, waiting at most one slice: >0 bytes, 0 none, -1 the port failed.
int ReadSome(works* w, Link* l, uint8_t* buf, size_t size) {
    pollfd p{w->serFD, POLLIN, 0};
    const int ready = poll(&p, 1, kSliceMs);
    if (ready < 0) return errno == EINTR ? 0 : -1;
    if (ready == 0) return 0;
    if (!(p.revents & POLLIN)) {
        PortLost(w, l->port, "hang-up");
        return -1;
    }
    const ssize_t r = read(w->serFD, buf, size);
    if (r > 0) return int(r);
    if (r < 0 && (errno == EINTR || errno == EAGAIN)) return 0;
    const int err = r < 0 ? errno : EIO;
    LogError("error %d", err);
    Silence(w, 2);
    PortLost(w, l->port, r < 0 ? strerror(err) : "end of data");
    return -1;
}

// One try to open the port; false when it failed.
bool TryOpen(works* w, Link* l) {
    l->lastTry = Clock::now();
    const int fd = OpenSerialPort(RootPath(l->port), kExtIoLine);
    if (fd < 0) {
        OpenFailed(w, l->port, fd, !l->openFailed);
        l->openFailed = true;
        return false;
    }
    l->openFailed = false;
    l->reader = ExtIoReader{};
    Opened(w, fd, l->port);
    return true;
}

void Reopen(works* w, Link* l) {
    Pause(w, kSliceMs);
    if (ElapsedMs(l->lastTry) >= kReopenMs) TryOpen(w, l);
}

void Step(works* w, Link* l) {
    if (w->serFD < 0) {
        Reopen(w, l);
    } else {
        uint8_t buf[512];
        const int n = ReadSome(w, l, buf, sizeof buf);
        if (n > 0) {
            l->lastData = Clock::now();
            ExtIoFeed(w, &l->reader, buf, size_t(n));
            return;
        }
        if (n < 0) l->lastTry = Clock::now();
    }
    if (ElapsedMs(l->lastData) >= kExtIoSilenceMs) {
        Silence(w, ExtIoInMessage(l->reader) ? 3 : 1);
        ExtIoDropPartial(&l->reader);
        l->lastData = Clock::now();
    }
}
}  // namespace

void Serial(works* w) {
    auto l = std::make_unique<Link>();
    {
        std::lock_guard<std::mutex> lock(w->setup->mut);
        snprintf(l->port, sizeof l->port, "%s", w->setup->SerPort);
    }
    LogInfo("Init Serial Port %s", l->port);
    // The port of an earlier run of the thread stays open when it ends; a
    // new run starts from a port of its own.
    const int stale = w->serFD.exchange(-1);
    if (stale >= 0) close(stale);
    // A port missing now (an adapter plugged in later) is tried again while the link is on.
    TryOpen(w, l.get());
    while (Linked(w)) Step(w, l.get());
    Trace("---------------------------------------Serial EXIT %x\n", unsigned(char(w->setup->EnableSerial)));
}
