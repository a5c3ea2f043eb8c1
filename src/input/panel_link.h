#pragma once
// The two-wire link to the panel microcontroller: one command byte out, a
// 12-bit answer back, bit-banged on the data and clock pins. The command slot
// comes every kSlotPasses + 1 passes of the GPIO loop and takes a posted
// command or the next poll of the rotation.

#include <cstdint>

struct works;
class GpioPins;

constexpr uint8_t kTinyIdle = 0xFF;  // CmdTiny: nothing to send
constexpr int kSlotPasses = 200;

// Chooses what CmdTiny sends in this pass, when it holds nothing.
void TinyCommandSlot(works* w);

// Sends CmdTiny when it holds a command and keeps the answer's low 8 bits in
// TinyVal[command AND 3] (the supply reading, index 3, also in VadcAmp).
// There is no acknowledgement: a silent panel reads as the idle line.
void TinyTransaction(works* w, GpioPins& pins);
