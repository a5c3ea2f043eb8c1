#pragma once
// The one opener of the serial links: each link names its line settings in a
// small const record, and every port is opened and set up by the same code.

#include <termios.h>

#include <string>

struct SerialLine {
    speed_t speed;               // both ways
    bool twoStopBits = false;    // CSTOPB
    bool hangUpOnClose = false;  // HUPCL
    cc_t interByteTenths = 0;    // VTIME; a read returns once one byte is there (VMIN 1)
    // Start from the port's present settings made raw, keeping its control
    // characters, instead of from all fields zero.
    bool fromCurrent = false;
};

// 8 data bits, no parity, receiver on, modem lines and parity errors ignored,
// no output processing, raw input; pending input is discarded first.
bool ApplySerialLine(int fd, const SerialLine& line);

// Opens `path` (a path already under the root) read-write, as no controlling
// terminal, close-on-exec, and applies `line`. The open does not wait for a
// carrier; reads and writes block afterwards. Returns the descriptor; -1
// when the device cannot be opened, -2 when its settings cannot be applied
// (then it is closed). errno tells why either way.
int OpenSerialPort(const std::string& path, const SerialLine& line);
