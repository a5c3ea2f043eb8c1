#include "amp/alarms.h"
#include "amp/ring.h"
#include "core/works.h"
#include "tuner/tune.h"

namespace {
constexpr uint8_t kStarted = 0x02;     // a tune was started on this transmission
constexpr uint8_t kRxSent = 0x08;      // the return to receive was sent
constexpr uint8_t kWithTrx = 0x10;     // a tune is running with the transceiver
constexpr uint8_t kAskCarrier = 0x20;  // ask the transceiver for a tune carrier
constexpr uint8_t kCarrierSent = 0x40;
constexpr int kRxPasses = 10;
constexpr int kCarrierPasses = 31;

void Clear(works* w, uint8_t bits) { w->StatoAutoTune = uint8_t(w->StatoAutoTune & ~bits); }
}  // namespace

void TuneOnTransmit(works* w, int tx) {
    const uint8_t st = w->StatoAutoTune;
    int& p = w->TxTuneP;
    int& q = w->TxTuneQ;
    if (tx == 1 && !(st & (kStarted | kWithTrx))) {
        if (w->TxRequest == 0 && w->RitardoTune == 0) {
            // A search the ring had no room for is tried again on the next pass.
            if (!StartAutotune(w)) return;
            w->StatoAutoTune |= kStarted;
            p = q = 0;
        } else if (w->RitardoTune > 0) {
            w->RitardoTune = w->RitardoTune - 1;
        }
        return;
    }
    if (st & kRxSent) {
        // Some passes after the return to receive the handshake is over.
        if (!w->TxTuneCounting) {
            q = p;
            w->TxTuneCounting = true;
        }
        ++p;
        if (p > q + kRxPasses) {
            Clear(w, kStarted | kRxSent | kWithTrx);
            w->TxTuneCounting = false;
            if (tx == 0) p = q = 0;
        }
        return;
    }
    if (!(st & kWithTrx)) return;
    if (tx == 0 && !(st & kCarrierSent)) {
        if (CmdLinearEmpty(w)) {
            w->StatoAutoTune |= kAskCarrier;
            p = q = 0;
        }
    } else if (tx == 0) {
        // The carrier was asked for but never came.
        if (++p >= kCarrierPasses) {
            EscAutoTune(w, 0);
            AddErrore(w, kAlarmTuneAborted);
            Clear(w, kWithTrx | kCarrierSent);
            p = q = 0;
        }
    } else if (!(st & kCarrierSent)) {
        p = q = 0;
    }
}
