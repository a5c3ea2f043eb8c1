#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "core/paths.h"
#include "display/png_write.h"
#include "input/keyb_device.h"

namespace {
// Opened non-blocking, so that start-up does not wait for a writer; only a
// FIFO is taken, since a plain file would be read again from its start at
// every end of file.
class SimKeyb final : public KeybDevice {
public:
    int Open(const std::string& path) override {
        const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) return -1;
        struct stat st;
        if (fstat(fd, &st) != 0 || !S_ISFIFO(st.st_mode)) {
            close(fd);
            errno = ENODEV;
            return -1;
        }
        return fd;
    }

    bool Screenshot(works* w) override {
        mkdir(RootPath("/tmp").c_str(), 01777);
        return WriteScreenPng(w, RootPath("/tmp/screen.png"));
    }
};
}  // namespace

std::unique_ptr<KeybDevice> MakeSimKeyb() { return std::make_unique<SimKeyb>(); }
