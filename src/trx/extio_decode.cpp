/*
 * Turns message headers, status blocks and spectrum lines of the EXT IO stream into shared values.
 * A status block is checked as a whole and then decoded under serMut into the words of P; a
 * spectrum line goes into the plot array under the same lock, and readers take copies. Inside a
 * block the order of decoding matters, because the mode and volume steps choose their target by
 * words that earlier steps stored.
 */
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "core/log.h"
#include "core/works.h"
#include "trx/extio.h"

namespace {
// The plot begins at this bin and SpectrumStartBin counts its shift from it, so changing it moves
// both.
constexpr int kFftFirstBin = 85;
constexpr float kBinsPerHz = 0.005333f;  // one bin is 187.5 Hz

// A digit byte of the status block: sent as 0x30 + value, bits 4 and 5 cleared.
uint32_t Digit(uint8_t b) { return b & ~0x30u; }

// Base 16, highest digit first: 31 32 gives 18. Digit leaves bits 6 and 7 standing, so the result
// is right only for bytes that ExtIoBlockValid has accepted.
uint32_t Digits(const uint8_t* b, int n) {
    uint32_t v = 0;
    for (int i = 0; i < n; i++) v = v * 16 + Digit(b[i]);
    return v;
}

bool DigitsValid(const uint8_t* b, int n) {
    for (int i = 0; i < n; i++)
        if (!ExtIoIsDigit(b[i])) return false;
    return true;
}

int Bit(uint8_t b, int n) { return (b >> n) & 1; }
int PlusMinus(bool set) { return set ? 1 : -1; }
bool Marker01(uint8_t b) { return (b & 0xC0) == 0x40; }
bool Marker011(uint8_t b) { return (b & 0xE0) == 0x60; }
bool HighNibble3(uint8_t b) { return (b & 0xF0) == 0x30; }

// b0 and the frequency b1 .. b8: which VFO it belongs to and the operating one.
void StoreFrequency(int32_t* P, const uint8_t* b) {
    P[0] = Bit(b[0], 6);
    P[1] = Bit(b[0], 5);
    P[2] = Bit(b[0], 4);
    P[51] = (b[0] >> 2) & 3;
    P[50] = Bit(b[0], 0);
    const int32_t f = int32_t(Digits(b + 1, 8));
    // With P[50] set the frequency is the operating one at once. Otherwise P[2] picks the slot
    // written and P[1] the slot in use: with P[2] = 1 and P[1] = 0, P[6] changes and P[3] stays at
    // P[5].
    if (P[50] == 1) {
        P[7] = f;
        P[3] = f;
    } else {
        (P[2] == 1 ? P[6] : P[5]) = f;
        P[3] = P[1] == 1 ? P[6] : P[5];
    }
    // The previous operating frequency has to be saved before P[9] is overwritten.
    P[8] = P[9];
    P[9] = P[3];
}

// Needs P[1] and P[2] of the same block, so it runs after StoreFrequency.
void StoreTransmitMode(int32_t* P, uint8_t b) {
    P[10] = Bit(b, 6);
    P[11] = Bit(b, 5);
    P[12] = Bit(b, 4);
    P[14] = b & 0x0F;
    (P[2] == 1 ? P[16] : P[15]) = P[14];
    P[13] = P[1] == 1 ? P[16] : P[15];
}

// The polarity differs: a set bit gives -1 in P[18] to P[20] but +1 in P[22].
void StoreSwitches(int32_t* P, uint8_t b) {
    P[17] = (b >> 4) & 3;
    P[18] = -PlusMinus(Bit(b, 3));
    P[19] = -PlusMinus(Bit(b, 2));
    P[20] = -PlusMinus(Bit(b, 1));
    P[22] = PlusMinus(Bit(b, 0));
}

void StoreFilters(int32_t* P, uint8_t b12, uint8_t b13) {
    P[24] = Bit(b12, 2);
    P[26] = StoreLevel(P[26], b12 & 3, 0);
    P[27] = StoreLevel(P[27], (b12 >> 3) & 0x0F, 0);
    P[31] = Bit(b13, 5);
    P[32] = Bit(b13, 4);
    P[25] = StoreLevel(P[25], b13 & 0x0F, 0);
    // Taken from the raw bits, since the stored levels can be negative for off. With b12 = 0x98,
    // P[24] is 0, the field is 3 and P[28] becomes 4.
    P[28] = P[24] == 1 ? (b13 & 0x0F) + 5 : ((b12 >> 3) & 0x0F) + 1;
}

void StoreSettings(int32_t* P, const uint8_t* b) {
    P[33] = (b[16] & 0x1F) + 1;
    P[34] = (b[17] & 0x1F) + 1;
    P[35] = (b[18] & 0x0F) + 1;
    P[36] = ((b[19] >> 2) & 7) + 1;
    P[37] = (b[19] & 3) + 1;
}

void StoreFrontEnd(int32_t* P, uint8_t b) {
    P[38] = StoreLevel(P[38], Bit(b, 4), -1);
    P[39] = StoreLevel(P[39], Bit(b, 3), -1);
    P[40] = StoreLevel(P[40], (b >> 1) & 3, -1);
    P[41] = PlusMinus(Bit(b, 0));
}

void StoreVolume(int32_t* P, uint8_t b) {
    const int v = b & 0x7F;
    // P[17] may come from an earlier block if this one had no valid switch byte. Values 2 and 3
    // share P[44].
    if (P[17] == 0)
        P[42] = StoreLevel(P[42], v, 50);
    else if (P[17] == 1)
        P[43] = StoreLevel(P[43], v, 50);
    else
        P[44] = StoreLevel(P[44], v, 5);
}

// Five digits as a signed 20-bit value.
int32_t Signed20(const uint8_t* b) {
    // A top digit of 8 to 15 means -8 to -1: F F F F E gives -65536 + 65534 = -2. The signed type
    // matters, as Digit returns an unsigned value.
    int64_t first = Digit(b[0]);
    if (first > 7) first -= 16;
    return int32_t(first * 65536 + int64_t(Digits(b + 1, 4)));
}

// Returns whether the block reported remote audio off.
bool Decode(int32_t* P, int n, const uint8_t* b) {
    // Later groups are optional: one that the block is too short for, or whose marker bits do not
    // match, is skipped and its words keep their earlier values.
    StoreFrequency(P, b);
    if (n >= 10 && (b[9] & 0x80)) StoreTransmitMode(P, b[9]);
    const bool switches = n >= 11 && Marker01(b[10]);
    if (switches) StoreSwitches(P, b[10]);
    if (n >= 12 && Marker01(b[11])) {
        P[48] = Bit(b[11], 5);
        P[49] = Bit(b[11], 4);
        P[23] = StoreLevel(P[23], b[11] & 0x0F, -1);
    }
    if (n >= 14 && (b[12] & 0x80) && Marker01(b[13])) StoreFilters(P, b[12], b[13]);
    if (n >= 15 && HighNibble3(b[14])) P[29] = StoreLevel(P[29], b[14] & 0x0F, -1);
    if (n >= 16 && HighNibble3(b[15])) P[30] = StoreLevel(P[30], b[15] & 0x0F, -1);
    if (n >= 20 && Marker011(b[16]) && Marker011(b[17]) && HighNibble3(b[18]) && Marker011(b[19])) StoreSettings(P, b);
    if (n >= 21 && Marker01(b[20])) StoreFrontEnd(P, b[20]);
    if (n >= 22) P[46] = int32_t(b[21]) - 211;
    if (n >= 23) StoreVolume(P, b[22]);
    if (n >= 26) P[45] = int32_t(Digits(b + 23, 3));
    if (n >= 31) P[47] = Signed20(b + 26);
    // Without the check on switches, a -1 left by an earlier block would report audio off again.
    return switches && P[22] == -1;
}
}  // namespace

int32_t StoreLevel(int32_t prev, int v, int32_t def) {
    // The absolute value keeps a repeated 0 from flipping the sign: 7, then 0, then 0 gives 7, -7,
    // -7.
    int32_t r = v >= 1 ? v : -std::abs(prev);
    return r == 0 ? def : r;
}

bool decodeCmdParameters(const uint8_t* header, char* kind, int* length) {
    *kind = char(header[0]);
    if (!DigitsValid(header + 1, 4)) {
        Trace("----------> SERIAL : header dropped, length digits %02x %02x %02x %02x\n", header[1], header[2],
              header[3], header[4]);
        *length = 0;
        return false;
    }
    int n = 0;
    // The lowest digit comes first here, so the loop runs backwards, unlike Digits: 30 30 34 30
    // gives 0x0400 = 1024.
    for (int i = 4; i >= 1; i--) n = n * 16 + int(Digit(header[i]));
    if (n >= kExtIoMaxPayload + 1) {
        Trace("----------> 3SERIAL : ERROR dataLength %d   %.4s!!!!!!\n", n, reinterpret_cast<const char*>(header + 1));
        n = kExtIoMaxPayload;
    }
    *length = n;
    return true;
}

// Ten to fifteen travel as 3A to 3F, not as letters.
bool ExtIoIsDigit(uint8_t b) { return (b & 0xF0) == 0x30; }

// The length limits 26 and 31 match those in Decode and must change with them. The stream reader
// also asks this for bytes as they arrive.
bool ExtIoDigitAt(int pos, int length) {
    return (pos >= 1 && pos <= 8) || (length >= 26 && pos >= 23 && pos <= 25) ||
           (length >= 31 && pos >= 26 && pos <= 30);
}

bool ExtIoBlockValid(int length, const uint8_t* payload) {
    // A block too short for its frequency is a broken one too.
    if (length < 9) return false;
    for (int i = 0; i < length; i++)
        if (ExtIoDigitAt(i, length) && !ExtIoIsDigit(payload[i])) return false;
    return true;
}

bool storeParameters(works* w, int length, const uint8_t* payload) {
    // A broken block changes nothing: the last good values stay.
    if (!ExtIoBlockValid(length, payload)) return false;
    // Carried out of the locked section, so that the wake happens after serMut is released.
    bool audioOff, moved;
    {
        std::lock_guard<std::mutex> lock(w->serMut);
        ExtIoStore& s = w->extio;
        // Cleared once only: later blocks build on the old words, which skipped groups and
        // StoreLevel rely on.
        if (!s.zeroed) {
            s.params = SerParams{};
            s.zeroed = true;
        }
        const int32_t before = s.params.P[kSerFrequency];
        audioOff = Decode(s.params.P, length, payload);
        moved = s.params.P[kSerFrequency] != before;
    }
    MarkFrequencySeen(w, 1);
    if (moved) WakeForFrequency(w, 1);
    return audioOff;
}

void storeFFT(works* w, int length, const uint8_t* payload) {
    // A line of 85 bytes or fewer changes nothing; one that ends early replaces only the first
    // points.
    const int end = std::min(length, kFftFirstBin + kExtIoPlotPoints);
    if (end <= kFftFirstBin) return;
    std::lock_guard<std::mutex> lock(w->serMut);
    for (int i = kFftFirstBin; i < end; i++) w->extio.plot[i - kFftFirstBin] = float(int(payload[i]) - 192);
    w->extio.plotSeen = true;
}

int SpectrumStartBin(const SerParams& p) {
    const int32_t mode = p.P[13];
    // P[45] counts downwards in mode 4, upwards in mode 6 and not at all otherwise. In mode 4,
    // P[45] = 600 with P[47] = 0 gives 85 - 3.2, so bin 81.
    const float side = mode == 4 ? -1.0f : (mode == 6 ? 1.0f : 0.0f);
    const float shift = kBinsPerHz * float(p.P[45]) * side + kBinsPerHz * float(p.P[47]) + float(kFftFirstBin);
    // A negative shift wraps round once: -14.99 becomes bin 1009.
    const int s = shift < 0 ? int(shift + float(kExtIoSpectrumBins)) : int(shift);
    return s >= 0 && s < kExtIoSpectrumBins ? s : 0;
}

void getParameters(SerParams* out, works* w) {
    std::lock_guard<std::mutex> lock(w->serMut);
    *out = w->extio.params;
}

bool CopyPlotSpectrum(works* w, float* out) {
    std::lock_guard<std::mutex> lock(w->serMut);
    if (!w->extio.plotSeen) return false;
    // The whole plot is copied, so out must have room for all of it.
    memcpy(out, w->extio.plot, sizeof w->extio.plot);
    return true;
}
