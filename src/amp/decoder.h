#pragma once
// Turns each amplifier reply into state and chooses the link's next command.

#include <cstddef>

struct works;

// The link paces itself after each reply: 10 ms after a status reply, 20 ms
// after any other.
constexpr int kStatusPauseMs = 10;
constexpr int kReplyPauseMs = 20;

// `reply` is the text after the two CRC characters, ending with ';';
// `length` is the length of that text. Sets the link's next command and
// returns the pause in milliseconds the link keeps before writing it; the
// decoder itself never sleeps.
int DecodeCatCmd(works* w, const char* reply, size_t length);

// Calibration factor 0 = Kfwd, 1 = Krefl, 2 = Kpwin, 3 = Kdir for the current Frequenza.
float SearchK(works* w, int which);
