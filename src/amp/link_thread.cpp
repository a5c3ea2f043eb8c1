#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>

#include "amp/commands.h"
#include "amp/decoder.h"
#include "amp/link.h"
#include "amp/link_rx.h"
#include "core/log.h"
#include "core/wake.h"
#include "core/works.h"

namespace {
constexpr int kReplyTimeoutMs = 1500;
// The wait for a reply is cut in slices so that a dropped run flag is seen quickly.
constexpr int kWaitSliceMs = 100;

// Waits for reply bytes; counts the waited milliseconds and gives up on the
// command after the reply time-out.
void WaitForBytes(works* w, LinkRx* rx) {
    int waitMs = std::min(kWaitSliceMs, std::max(1, kReplyTimeoutMs - int(w->link.counterrortimeout)));
    pollfd p{w->linFD, POLLIN, 0};
    auto t0 = std::chrono::steady_clock::now();
    int r = poll(&p, 1, waitMs);
    if (r > 0 && (p.revents & (POLLHUP | POLLERR | POLLNVAL)) && !(p.revents & POLLIN)) {
        // A line with no peer reports a hang-up at once; wait out the slice
        // instead of spinning.
        Pause(w, waitMs);
    }
    auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0).count();
    w->link.counterrortimeout += int(std::max<long long>(1, waited));
    if (w->link.counterrortimeout > kReplyTimeoutMs - 1) {
        // Bytes of an abandoned exchange must not glue onto the next reply.
        LinkRxClear(rx);
        GestRetrayCMD(w);
    }
}

void TakeFrame(works* w, const LinkRx& rx) {
    if (LinkRxAnswersOther(rx, w->LastCmd)) {
        // A late or repeated reply to an earlier command: the reply to this
        // one may still come, within the time-out counted from the write.
        Trace("Linear: reply %s is not for %s, dropped\n", rx.frame, w->LastCmd);
        return;
    }
    uint8_t crc;
    if (LinkRxCrcOk(rx, &crc)) {
        w->link.linearProcessStatus = LIN_DECODE;
        return;
    }
    // Decoded all the same. The decoder alone picks the next command: picking
    // one here too would drop a queued command and reset the retry count, so
    // a line that only returns garbage would never raise its alarm.
    Trace("**** CHK ERROR!! %02X %s\n", crc, rx.frame);
    Pause(w, 20);
    w->link.linearProcessStatus = LIN_DECODE;
}

// One frame a call from what was read; the line is read only when no frame
// is left in it, and then for all that waits.
void Receive(works* w, LinkRx* rx) {
    const RxEvent ev = LinkRxNext(rx);
    if (ev == RxEvent::Overflow) {
        Trace("<<<<<<<<<<<<<<<<<<<<ERROR COUNTER LINEAR (CounterLinear)\n");
        return;
    }
    if (ev == RxEvent::Frame) return TakeFrame(w, *rx);
    int avail = 0;
    if (w->linFD < 0 || ioctl(w->linFD, FIONREAD, &avail) != 0) avail = 0;
    if (avail <= 0) return WaitForBytes(w, rx);
    const ssize_t r = LinkRxFill(rx, w->linFD, size_t(avail));
    if (r <= 0) {
        LogError("timeout %d\n", int(r));
        GestRetrayCMD(w);
        Pause(w, 20);
    }
}

// One command, one reply: whatever waits when a command is about to be
// written (an extra or late reply, line noise) answers no command of ours.
void DiscardInput(works* w, LinkRx* rx) {
    int queued = 0;
    const bool known = w->linFD >= 0 && ioctl(w->linFD, FIONREAD, &queued) == 0;
    if (!known) queued = 0;
    if (queued > 0 || rx->len > 0) Trace("Linear: %d bytes before the command discarded\n", queued + int(rx->len));
    // A line known to be empty needs no flush: one system call less an exchange.
    if (w->linFD >= 0 && (!known || queued > 0)) tcflush(w->linFD, TCIFLUSH);
    LinkRxClear(rx);
}

// A port that failed at start is tried again when the operator asks (the
// failed-link dialog); a new failure shows the dialog again.
void ReopenLinear(works* w) {
    const int fd = w->linFD.exchange(-1);
    if (fd >= 0) close(fd);
    OpenLinear(w);
}

void Decode(works* w, const LinkRx& rx) {
    size_t n;
    const char* text = LinkRxText(rx, &n);
    if (n < 3) {
        // Too short to name a reply: treated like an unrecognised one so the link moves on.
        Trace("---------------------------------------cmd non riconosciuto:%s\n", text);
        GestRetrayCMD(w);
        Pause(w, kReplyPauseMs);
        return;
    }
    int pause = DecodeCatCmd(w, text, n);
    Pause(w, pause);
    RefreshIdleChoice(w);
}
}  // namespace

void Linear(works* w) {
    LinkRx rx;
    w->link.linearProcessStatus = CMD_ST;
    OpenLinear(w);
    while (w->Run) {
        if (w->LinReopen.exchange(0)) ReopenLinear(w);
        int state = w->link.linearProcessStatus;
        if (state == LIN_RECEIVE)
            Receive(w, &rx);
        else if (state == LIN_DECODE)
            Decode(w, rx);
        else if (state == LIN_HALT)
            Pause(w, 1000);
        else {
            DiscardInput(w, &rx);
            SendLinearCommand(w, state);
        }
    }
    if (w->linFD >= 0) close(w->linFD);
    w->linFD = -1;
}
