/*
 * Reads one screen of raw pixels from a file and turns it into a PNG. Get reads first, then
 * returns the kept PNG if the pixels match the last encoded ones, or encodes anew. The result
 * points into a member, so a later call can change it.
 */
#include "screen.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "fbsnap_core.h"

bool ScreenPng::ReadPixels(std::string* error) {
    // Without O_NONBLOCK, opening a FIFO that has no writer would block before the file type is
    // checked.
    int fd = open(path_.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        *error = path_ + ": " + std::strerror(errno);
        return false;
    }
    struct stat st {};
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        *error = path_ + ": not a regular file";
        close(fd);
        return false;
    }
    pixels_.resize(kSnapBytes);
    size_t got = 0;
    while (got < kSnapBytes) {
        const ssize_t n = pread(fd, pixels_.data() + got, kSnapBytes - got, off_t(got));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        got += size_t(n);
    }
    close(fd);
    if (got < kSnapBytes) {
        *error = path_ + ": shorter than one 800x480 screen";
        return false;
    }
    return true;
}

const std::vector<uint8_t>* ScreenPng::Get(std::string* error) {
    if (!ReadPixels(error)) return nullptr;
    if (!png_.empty() && pixels_ == shown_) return &png_;
    if (!EncodeSnap(pixels_.data(), &png_, error)) {
        // An empty png_ makes the next call encode, whatever shown_ holds.
        png_.clear();
        return nullptr;
    }
    shown_.swap(pixels_);
    return &png_;
}
