/*
 * Pushes a buffer through write() piece by piece; after a false return, part of it may already be
 * out.
 */
#include "core/write_all.h"

#include <unistd.h>

#include <cerrno>
#include <cstdint>

bool WriteAll(int fd, const void* data, size_t n) {
    const auto* p = static_cast<const uint8_t*>(data);
    while (n > 0) {
        const ssize_t k = write(fd, p, n);
        if (k < 0 && errno == EINTR) continue;
        if (k <= 0) return false;
        p += k;
        n -= size_t(k);
    }
    return true;
}
