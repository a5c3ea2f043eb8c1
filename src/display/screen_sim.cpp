#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "core/log.h"
#include "core/paths.h"
#include "display/screen_device.h"

// The simulated screen is the file $KARVEL_ROOT/dev/fb0: 800 x 480 pixels of
// 4 bytes (blue, green, red, 0), mapped shared so that a viewer such as
// fbsnap sees the live picture.

namespace {
constexpr uint32_t kWidth = 800;
constexpr uint32_t kHeight = 480;
constexpr uint32_t kBits = 32;
constexpr off_t kFileSize = off_t(kWidth) * kHeight * (kBits / 8);

class SimScreenFile final : public ScreenDevice {
public:
    void Prepare() override {}  // nothing shows over a file
    bool Open(ScreenInfo* info) override;
    uint8_t* Map(ScreenInfo* info, uint32_t size) override;
    void Close(ScreenInfo* info) override;
    void Unmap(uint8_t* mem, uint32_t size) override { munmap(mem, size); }
};

// Only a regular file under a root of its own: the machine's real /dev is
// never opened, let alone written.
bool SimScreenFile::Open(ScreenInfo* info) {
    if (KarvelRoot() == "/") {
        LogError("The simulated screen needs KARVEL_ROOT");
        return false;
    }
    mkdir(RootPath("/dev").c_str(), 0755);
    const std::string path = RootPath("/dev/fb0");
    struct stat st {};
    if (stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
        LogError("Screen file %s is not a regular file", path.c_str());
        return false;
    }
    int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) {
        LogError("Unable to open screen file %s: %s", path.c_str(), strerror(errno));
        return false;
    }
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        LogError("Screen file %s is not a regular file", path.c_str());
        close(fd);
        return false;
    }
    // A shorter file would fault when the mapping past its end is touched.
    if (st.st_size < kFileSize && ftruncate(fd, kFileSize) != 0) {
        LogError("Unable to size screen file %s: %s", path.c_str(), strerror(errno));
        close(fd);
        return false;
    }
    info->fd = fd;
    info->width = kWidth;
    info->height = kHeight;
    info->bitsPerPixel = kBits;
    return true;
}

// The mapping outlives the descriptor, so the file is closed at once.
uint8_t* SimScreenFile::Map(ScreenInfo* info, uint32_t size) {
    void* mem = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, info->fd, 0);
    if (mem == MAP_FAILED) {
        LogError("Unable to map screen file: %s", strerror(errno));
        return nullptr;
    }
    close(info->fd);
    info->fd = -1;
    return static_cast<uint8_t*>(mem);
}

void SimScreenFile::Close(ScreenInfo* info) {
    if (info->fd >= 0) close(info->fd);
    info->fd = -1;
}
}  // namespace

ScreenDevice& SimScreen() {
    static SimScreenFile screen;
    return screen;
}
