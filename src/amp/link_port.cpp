/*
 * Opens the amplifier's serial port and writes command frames to it. OpenLinear leaves the
 * descriptor in linFD, or -1 together with a fatal error text, and writeLinearPort puts the two
 * CRC digits before the text and repeats the write until the whole frame is accepted.
 */
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "amp/link.h"
#include "core/log.h"
#include "core/paths.h"
#include "core/serial_port.h"
#include "core/works.h"

namespace {
// fmt must hold exactly one %s, for the port. The flag is raised after the text and under the same
// lock.
void SetFatal(works* w, const char* fmt, const char* port) {
    std::lock_guard<std::mutex> lock(w->textMut);
    snprintf(w->ErrFatalText, sizeof w->ErrFatalText, fmt, port);
    w->ErrFatal = 1;
}

// 115200 8N1, raw, the line hung up when the port closes.
constexpr SerialLine kAmplifierLine{B115200, false, true, 5};
}  // namespace

void OpenLinear(works* w) {
    char port[sizeof w->setup->LinPort];
    {
        // The name is copied so that the settings lock is not held while the port opens.
        std::lock_guard<std::mutex> lock(w->setup->mut);
        snprintf(port, sizeof port, "%s", w->setup->LinPort);
    }
    LogInfo("Init Linear Port %s", port);
    const int fd = OpenSerialPort(RootPath(port), kAmplifierLine);
    // linFD gets -1 for either failure; the local fd keeps -2 to tell the two messages apart.
    w->linFD = fd < 0 ? -1 : fd;
    if (fd == -1) {
        LogError("Unable to open device %s", port);
        Trace("Unable to open device %s\n", port);
        SetFatal(w, "Linear: Unable to open device %s", port);
        return;
    }
    if (fd == -2) {
        LogError("Unable to set comm port %s", port);
        Trace("Unable to set comm port %s\n", port);
        SetFatal(w, "Linear: Unable to set comm port %s", port);
        return;
    }
    Trace("OK works->linFD=%d (%s) stato:%d\n", fd, port, int(w->link.linearProcessStatus));
    LogInfo("OK works->linFD=%d (%s)", fd, port);
}

bool writeLinearPort(int fd, const char* text, size_t length, works* w) {
    // The CRC's digits, then the text up to `length` or a NUL.
    char frame[160];
    const uint8_t crc = Sys_Crc8Calculation(text, length);
    const size_t n = 2 + strnlen(text, length);
    w->link.counterrortimeout = 0;
    // Text beyond 157 characters is refused whole, before a byte is written.
    if (n >= sizeof frame) return false;
    CrcDigits(crc, false, frame);
    memcpy(frame + 2, text, n - 2);
    size_t done = 0;
    while (done < n) {
        ssize_t r = write(fd, frame + done, n - done);
        // An interrupted write is repeated from the same offset. Other failures return false,
        // possibly with part of the frame already sent.
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) return false;
        done += size_t(r);
    }
    return true;
}
