/*
 * Opens a serial device and applies its termios settings, handing back either a configured
 * descriptor or a negative code.
 */
#include "core/serial_port.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

bool ApplySerialLine(int fd, const SerialLine& line) {
    termios tio{};
    if (line.fromCurrent) {
        if (tcgetattr(fd, &tio) != 0) return false;
        cfmakeraw(&tio);
    } else {
        tio.c_oflag = 0;
        tio.c_lflag = 0;
    }
    tio.c_iflag = IGNPAR;
    // Replaces the whole field, which on Linux also holds the speed bits, so the speeds must be
    // set after it.
    tio.c_cflag = CS8 | CLOCAL | CREAD | (line.twoStopBits ? CSTOPB : 0) | (line.hangUpOnClose ? HUPCL : 0);
    tio.c_cc[VMIN] = 1;
    tio.c_cc[VTIME] = line.interByteTenths;
    if (cfsetispeed(&tio, line.speed) != 0 || cfsetospeed(&tio, line.speed) != 0) return false;
    tcflush(fd, TCIFLUSH);
    return tcsetattr(fd, TCSANOW, &tio) == 0;
}

int OpenSerialPort(const std::string& path, const SerialLine& line) {
    const int fd = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return -1;
    const int flags = fcntl(fd, F_GETFL);
    if (!ApplySerialLine(fd, line) || flags < 0 || fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
        // close may overwrite errno, so the cause of the failed step is saved first and restored
        // for the caller.
        const int err = errno;
        close(fd);
        errno = err;
        return -2;
    }
    return fd;
}
