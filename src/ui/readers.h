#pragma once
// Small readings of the display loop: board temperatures, clock text and
// the amplifier supply voltage.

#include <ctime>

struct works;

// Runs the board's "my_temp" and stores its two readings in TempCPU and
// TempGPU. When it cannot run, the previous readings stay (logged once).
void ReadCPUTemp(works* w);
// Formats `now` into DataOra when its second differs from the one shown;
// returns true when it did.
bool ReadDataOra(works* w, time_t now);
// Supply voltage in volts for a raw 8-bit reading of the panel controller.
float CalvTensVadcAmp(works* w, int raw);
