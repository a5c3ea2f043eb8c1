#pragma once
// The tuner word and the semaphore that guards it. One 32-bit word holds the
// capacitor value C (0..511), the inductor value L (0..511) and the network
// mode bits; SetC, SetI and SetMode change one part and keep the others.

#include <cstdint>

struct works;

constexpr uint32_t kTuneBypassBit = 1u << 16;
constexpr uint32_t kTuneSideABit = 1u << 18;  // capacitors on side A ("LC")
constexpr uint32_t kTuneSideBBit = 1u << 23;  // capacitors on side B ("CL")
constexpr uint32_t kTuneModeBits = kTuneBypassBit | kTuneSideABit | kTuneSideBBit;
constexpr int kTuneMaxValue = 511;

// Word bit of each value bit 0..8 of C and of L.
extern const uint8_t kTuneCBits[9];
extern const uint8_t kTuneLBits[9];

void WaitSemaforoTuneval(works* w);
void StopSemaforoTuneval(works* w);

// Puts c (0..511; higher bits ignored) into the capacitor bits of TuneVal.
void SetC(works* w, int c);
// Puts l (0..511; higher bits ignored) into the inductor bits of TuneVal.
void SetI(works* w, int l);
// Network mode 0..3: 1 side B, 2 side A, 0 and 3 bypass; above 3 only ModoTune changes.
void SetMode(works* w, int m);

int DecodeCapacitaFromTuneval(uint32_t word);
int DecodeInduttanzaFromTuneval(uint32_t word);
// 1 side B, 2 side A, 3 bypass, 0 none; any other combination is logged and gives 0.
int DecodeModoFromTuneval(uint32_t word);

// ValC, ValL and ModoTune from TuneVal; a word without mode bits becomes bypass.
void ReadTnePar(works* w);

// The word of C, L and mode, without touching the shared record.
uint32_t MakeTuneWord(int c, int l, int mode);
