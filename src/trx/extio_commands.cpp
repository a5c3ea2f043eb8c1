/*
 * Sends the amplifier's pending commands to the transceiver. Requests are flag bits in the shared
 * works block; SendExtIoCommands goes through them in a fixed order, and each bit is cleared only
 * after its text was written in full. The automatic tune and the tune power also leave a sent mark
 * behind. The writes go through writeSerialPort, which waits for the port to accept bytes.
 */
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "core/log.h"
#include "core/works.h"
#include "trx/extio.h"

namespace {
constexpr int kWriteWaitMs = 1000;

// StatoAutoTune: requests of the transmit-triggered tune and their "sent" marks.
constexpr uint8_t kAskRx = 0x04, kRxSent = 0x08;
constexpr uint8_t kAskCarrier = 0x20, kCarrierSent = 0x40;
// TxRequest: a request pending, the tune carrier wanted, the antenna handshake.
constexpr uint8_t kTxPending = 0x01, kTxCarrier = 0x02, kAntennaHandshake = 0x30;
// StatoTQ.
constexpr uint8_t kAskTq = 0x01, kTqSent = 0x02;
constexpr int kRxDelayPasses = 30;

const char kRx[] = "RX;";
const char kCarrier[] = "TU120;TX2;";

bool Send(works* w, const char* text) { return writeSerialPort(w->serFD, text, strlen(text), w); }

void AutoTuneRequests(works* w) {
    if ((w->StatoAutoTune & kAskRx) && Send(w, kRx)) {
        w->StatoAutoTune &= uint8_t(~kAskRx);
        w->StatoAutoTune |= kRxSent;
        Trace("SENT VYN RX;! (0x%x)\n", unsigned(w->StatoAutoTune));
    }
    if ((w->StatoAutoTune & kAskCarrier) && Send(w, kCarrier)) {
        w->StatoAutoTune &= uint8_t(~kAskCarrier);
        w->StatoAutoTune |= kCarrierSent;
        Trace("SENT VYN TX2;! (0x%x)\n", unsigned(w->StatoAutoTune));
    }
}

void TransmitRequest(works* w) {
    const uint8_t r = w->TxRequest;
    if (!(r & kTxPending)) return;
    if (!(r & kTxCarrier)) {
        if (!Send(w, kRx)) return;
        // Set only once the command has gone out, so a failed write neither starts the delay nor
        // drops the request.
        w->RitardoTune = kRxDelayPasses;
        w->TxRequest &= uint8_t(~kTxPending);
        Trace("SENT VYN RX...\n");
        return;
    }
    // While only one half of the antenna handshake has happened, the carrier waits.
    const uint8_t hs = r & kAntennaHandshake;
    // With 0x10 or 0x20 alone nothing is sent and kTxPending stays set, so the next call checks
    // again; 0x00 and 0x30 both let the carrier out.
    if (hs != 0 && hs != kAntennaHandshake) return;
    if (!Send(w, kCarrier)) return;
    w->TxRequest &= uint8_t(~kTxPending);
    Trace("SENT VYN TX2...\n");
}

void TunePower(works* w) {
    if (!(w->StatoTQ & kAskTq)) return;
    char text[16];
    // A ValTQ of 50 becomes TQ0050; and even the longest int fits: 2 + 11 + 1 characters and the
    // terminator.
    snprintf(text, sizeof text, "TQ%04i;", int(w->ValTQ));
    if (!Send(w, text)) return;
    w->StatoTQ &= uint8_t(~kAskTq);
    w->StatoTQ |= kTqSent;
    Trace("--------------- SENT POWER TQ;! (%s)\n", text);
}
}  // namespace

bool writeSerialPort(int fd, const char* bytes, size_t count, works* w) {
    (void)w;
    if (fd < 0) return false;
    size_t done = 0;
    while (done < count) {
        pollfd p{fd, POLLOUT, 0};
        // The wait starts afresh after a partial write, so the limit is on a stall, not on the
        // whole text.
        const int ready = poll(&p, 1, kWriteWaitMs);
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0 || (p.revents & (POLLERR | POLLHUP | POLLNVAL))) return false;
        const ssize_t r = write(fd, bytes + done, count - done);
        if (r < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        if (r <= 0) return false;
        done += size_t(r);
    }
    return true;
}

// A request whose command could not be written stays set for the next message.
void SendExtIoCommands(works* w) {
    AutoTuneRequests(w);
    TransmitRequest(w);
    TunePower(w);
}
