#pragma once
// Turns each amplifier reply into state and chooses the link's next command.

#include <cstddef>

struct works;

// `reply` is the text after the two CRC characters, ending with ';';
// `length` is the length of that text.
void DecodeCatCmd(works* w, const char* reply, size_t length);

// Calibration factor 0 = Kfwd, 1 = Krefl, 2 = Kpwin, 3 = Kdir for the current Frequenza.
float SearchK(works* w, int which);
