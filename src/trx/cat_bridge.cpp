// The CAT bridge: every message the transceiver sends on its CAT port goes
// to the remote client unchanged.

#include "trx/cat_bridge.h"

#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <mutex>
#include <string>

#include "amp/alarms.h"
#include "core/log.h"
#include "core/wake.h"
#include "core/works.h"
#include "remote/ws_frames.h"
#include "trx/cat_link.h"

namespace {
// The transceiver's USB functions need this long after power-up.
constexpr int kStartWaitMs = 3000;
constexpr int kIdleMs = 5;

bool Bridging(works* w) { return w->Run && w->setup->EnableCAT == '1'; }

void WaitStart(works* w) {
    Pause(w, kStartWaitMs, [w] { return w->setup->EnableCAT != '1'; });
}

// Waits up to 5 ms for input; false when the port has hung up (unplugged)
// with nothing left to read.
bool Idle(int fd) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, kIdleMs) < 0) return true;
    return (p.revents & (POLLHUP | POLLERR | POLLNVAL)) == 0;
}
}  // namespace

void BridgeCatPort(works* w, int fd, CatSink forward) {
    CatMessage msg;
    while (Bridging(w)) {
        int waiting = 0;
        if (ioctl(fd, FIONREAD, &waiting) != 0) {
            LogError("CAT port lost: %s", CatPortName(w).c_str());
            return;
        }
        if (waiting == 0) {
            if (Idle(fd)) continue;
            LogError("CAT port lost: %s", CatPortName(w).c_str());
            return;
        }
        char c = 0;
        if (read(fd, &c, 1) != 1) {
            LogError("CAT port lost: %s", CatPortName(w).c_str());
            return;
        }
        if (!Bridging(w)) return;
        if (msg.Take(c)) forward(w, msg.data(), msg.size());
    }
}

void ExitCAT(works* w) {
    // No port is -1, never 0: a client's CAT command must not reach descriptor 0.
    const int fd = w->catFD.exchange(-1);
    if (w->catBridge.status_cat.exchange(0) == 1 && fd > 0) close(fd);
    w->RemoteFail = 1;
    w->setup->EnableCAT = '0';
    AddErrore(w, kAlarmRemoteCat);
}

void Cat(works* w) {
    w->catBridge.status_cat = 0;
    WaitStart(w);
    if (Bridging(w)) {
        if (VerifyCAT(w) != 0) {
            const std::string name = CatPortName(w);
            LogError("Unable to open device %s", name.c_str());
            Trace("CAT: Unable to open device %s\n", name.c_str());
            ExitCAT(w);
            return;
        }
        const int fd = w->catFD;
        LogInfo("OK works->catFD=%d (%s)", fd, CatPortName(w).c_str());
        // Owned from here, so that the stop closes it even when the bridge
        // was switched off during the probe.
        w->catBridge.status_cat = 1;
        BridgeCatPort(w, fd, sendWebSockCatFrame);
    }
    ExitCAT(w);
}
