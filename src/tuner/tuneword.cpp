/*
 * Packs the tuner's C, L and network mode into one 32-bit word and unpacks them again. The same
 * two bit tables drive both directions, Spread for packing and Gather for unpacking, so a value
 * placed by one is found by the other. SetC, SetI and SetMode rewrite their own part of TuneVal
 * and do not take the semaphore themselves, while MakeTuneWord works from its arguments alone.
 */
#include "tuner/tuneword.h"

#include <chrono>
#include <thread>

#include "core/log.h"
#include "core/works.h"
#include "ui/screens.h"

const uint8_t kTuneCBits[9] = {15, 2, 4, 6, 14, 12, 10, 8, 20};
const uint8_t kTuneLBits[9] = {1, 3, 5, 7, 13, 11, 9, 19, 21};
static_assert(sizeof kTuneCBits == 9 && sizeof kTuneLBits == 9, "nine capacitors and nine inductors");

namespace {
// Cleared before C or L is placed; bits 22 and 17 carry no value and are cleared with them.
constexpr uint32_t kCMask = (1u << 2) | (1u << 4) | (1u << 6) | (1u << 8) | (1u << 10) | (1u << 12) | (1u << 14) |
                            (1u << 15) | (1u << 20) | (1u << 22);
constexpr uint32_t kLMask = (1u << 1) | (1u << 3) | (1u << 5) | (1u << 7) | (1u << 9) | (1u << 11) | (1u << 13) |
                            (1u << 17) | (1u << 19) | (1u << 21);
static_assert((kCMask & kLMask) == 0 && (kCMask & kTuneModeBits) == 0 && (kLMask & kTuneModeBits) == 0,
              "C, L and mode bits never overlap");

// Value bit i goes to word bit bits[i]. For C = 5, value bits 0 and 2 land on word bits 15 and 4,
// giving 0x8010. Bits from 9 up are dropped, so 512 gives 0.
uint32_t Spread(int v, const uint8_t* bits) {
    uint32_t word = 0;
    for (int i = 0; i < 9; ++i)
        if (v & (1 << i)) word |= 1u << bits[i];
    return word;
}

int Gather(uint32_t word, const uint8_t* bits) {
    int v = 0;
    for (int i = 0; i < 9; ++i)
        if (word & (1u << bits[i])) v |= 1 << i;
    return v;
}

uint32_t ModeBits(int m) {
    switch (m) {
    case 1:
        return kTuneSideBBit;
    case 2:
        return kTuneSideABit;
    default:
        return kTuneBypassBit;
    }
}
}  // namespace

// Taken with one atomic exchange, so two threads never hold it together.
void WaitSemaforoTuneval(works* w) {
    while (w->SemaforoTuneval.exchange(1) != 0) std::this_thread::sleep_for(std::chrono::microseconds(1));
}

// Releases without checking who holds it, so call it only after one's own WaitSemaforoTuneval. The
// holder must not wait a second time: it would spin forever on its own flag.
void StopSemaforoTuneval(works* w) { w->SemaforoTuneval = 0; }

void SetC(works* w, int c) { w->TuneVal = (w->TuneVal & ~kCMask) | Spread(c, kTuneCBits); }

void SetI(works* w, int l) { w->TuneVal = (w->TuneVal & ~kLMask) | Spread(l, kTuneLBits); }

void SetMode(works* w, int m) {
    w->ModoTune = uint8_t(m);
    if (m < 0 || m > 3) return;
    w->TuneVal = (w->TuneVal & ~kTuneModeBits) | ModeBits(m);
    w->ByPassATU = (m == 1 || m == 2) ? 0 : 1;
    if (w->MenuState == kStateManualTune)
        SetNovamenuLabel(w, kStateManualTune, BottomLabel(1), m == 1 ? "CL" : m == 2 ? " LC" : "ByP");
}

int DecodeCapacitaFromTuneval(uint32_t word) { return Gather(word, kTuneCBits); }

int DecodeInduttanzaFromTuneval(uint32_t word) { return Gather(word, kTuneLBits); }

int DecodeModoFromTuneval(uint32_t word) {
    switch (word & kTuneModeBits) {
    case 0:
        return 0;
    case kTuneSideBBit:
        return 1;
    case kTuneSideABit:
        return 2;
    case kTuneBypassBit:
        return 3;
    default:
        Trace("DecodeModoFromTuneval -> tune: 0x%x \n", unsigned(word & kTuneModeBits));
        return 0;
    }
}

void ReadTnePar(works* w) {
    // Read once, so that C, L and mode all come from the same word.
    const uint32_t word = w->TuneVal;
    w->ValC = DecodeCapacitaFromTuneval(word);
    w->ValL = DecodeInduttanzaFromTuneval(word);
    const int m = DecodeModoFromTuneval(word);
    // Conflicting mode bits also decode to 0 and end here as bypass; SetMode then rewrites the
    // mode bits in TuneVal too.
    if (m == 0)
        SetMode(w, 3);
    else
        w->ModoTune = uint8_t(m);
}

uint32_t MakeTuneWord(int c, int l, int mode) { return Spread(c, kTuneCBits) | Spread(l, kTuneLBits) | ModeBits(mode); }
