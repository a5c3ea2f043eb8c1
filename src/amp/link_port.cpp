#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "amp/link.h"
#include "core/log.h"
#include "core/paths.h"
#include "core/works.h"

namespace {
void SetFatal(works* w, const char* fmt, const char* port) {
    std::lock_guard<std::mutex> lock(w->textMut);
    snprintf(w->ErrFatalText, sizeof w->ErrFatalText, fmt, port);
    w->ErrFatal = 1;
}

bool ConfigureRaw115200(int fd) {
    termios tio{};
    tio.c_iflag = IGNPAR;
    tio.c_oflag = 0;
    tio.c_cflag = B115200 | CS8 | CLOCAL | CREAD | HUPCL;
    tio.c_lflag = 0;
    tio.c_cc[VMIN] = 1;
    tio.c_cc[VTIME] = 5;
    tcflush(fd, TCIFLUSH);
    if (cfsetispeed(&tio, B115200) != 0 || cfsetospeed(&tio, B115200) != 0) return false;
    return tcsetattr(fd, TCSANOW, &tio) == 0;
}
}  // namespace

void OpenLinear(works* w) {
    char port[sizeof w->setup->LinPort];
    {
        std::lock_guard<std::mutex> lock(w->setup->mut);
        snprintf(port, sizeof port, "%s", w->setup->LinPort);
    }
    LogInfo("Init Linear Port %s", port);
    const std::string real = RootPath(port);
    int fd = open(real.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        LogError("Unable to open device %s", port);
        Trace("Unable to open device %s\n", port);
        SetFatal(w, "Linear: Unable to open device %s", port);
        w->linFD = -1;
        return;
    }
    w->linFD = fd;
    if (!ConfigureRaw115200(fd)) {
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
    if (n >= sizeof frame) return false;
    CrcDigits(crc, false, frame);
    memcpy(frame + 2, text, n - 2);
    size_t done = 0;
    while (done < n) {
        ssize_t r = write(fd, frame + done, n - done);
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) return false;
        done += size_t(r);
    }
    return true;
}
