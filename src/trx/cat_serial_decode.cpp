/*
 * Gathers reply bytes into frames of five and turns a finished frame into the shared mode and
 * frequency, raising a wake only when the frequency differs from the last one.
 */
#include <cstring>

#include "core/log.h"
#include "core/works.h"
#include "trx/cat_serial.h"

int VerifyByteFreq(uint8_t b) { return (b >> 4) > 9 || (b & 0x0F) > 9; }

namespace {
int Digits(uint8_t b) { return (b >> 4) * 10 + (b & 0x0F); }
}  // namespace

void DecodeCatSerialCmd(works* w, const uint8_t* reply, int count) {
    if (w->catSerial.lastCommandSent != kCatReadFreqMode || count < kCatFrameLen) {
        w->catSerial.lastCommandSent = 0;
        return;
    }
    w->ModoCAT = reply[4];
    bool bcd = true;
    for (int i = 0; i < 4; ++i) bcd &= VerifyByteFreq(reply[i]) == 0;
    if (bcd) {
        // Each byte carries two decimal digits, the highest pair first and the last digit counting
        // tens: 01 42 50 00 gives 14250000. The largest value, 999999990, still fits 32 bits.
        const int32_t f =
            10000000 * Digits(reply[0]) + 100000 * Digits(reply[1]) + 1000 * Digits(reply[2]) + 10 * Digits(reply[3]);
        MarkFrequencySeen(w, 2);
        if (w->FrequenzaCAT.exchange(f) != f) WakeForFrequency(w, 2);
    } else {
        Trace("CAT FT817 freq not decoded :  %02x %02x %02x %02x %02x\n", reply[0], reply[1], reply[2], reply[3],
              reply[4]);
    }
    w->catSerial.lastCommandSent = 0;
}

bool CatCollect(CatReply& r, uint8_t b) {
    // A full frame may still be in place; the next byte then starts a new one.
    if (r.count >= kCatFrameLen) r.count = 0;
    r.bytes[r.count++] = b;
    if (r.count < kCatFrameLen) return false;
    if (std::memcmp(r.bytes, kCatRequest, kCatFrameLen) != 0) return true;
    r.count = 0;
    return false;
}
