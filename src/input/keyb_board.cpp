#include <fcntl.h>
#include <linux/input.h>
#include <sys/ioctl.h>

#include <cerrno>
#include <cstring>

#include "core/log.h"
#include "core/platform.h"
#include "input/keyb_device.h"

namespace {
class BoardKeyb final : public KeybDevice {
public:
    int Open(const std::string& path) override {
        const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        // errno is still what open() left, as the interface promises its callers.
        if (fd < 0) return -1;
        // Without the grab the keys also reach the console; the service keys still work.
        if (ioctl(fd, EVIOCGRAB, 1) != 0)
            LogError("Cannot grab %s, error %d -%s", path.c_str(), errno, std::strerror(errno));
        return fd;
    }

    bool Screenshot(works*) override {
        const int status = Runner().Run("/usr/bin/fbgrab /tmp/screen.png >/dev/null 2>&1 </dev/null", kScreenshotLimit);
        if (status != 0) LogError("screenshot: fbgrab ended with status %d", status);
        return status == 0;
    }
};
}  // namespace

std::unique_ptr<KeybDevice> MakeBoardKeyb() { return std::make_unique<BoardKeyb>(); }
