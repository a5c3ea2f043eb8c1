#include "gpio_file.h"

#include <endian.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <vector>

namespace {
constexpr size_t kLevelOffset = kGpioLevelWord * 4;

std::string Reason(const std::string& path, const char* what) {
    return path + ": " + what + ": " + std::strerror(errno);
}

// The released level of every button, in a little-endian register word.
void ReleaseAll(uint8_t* level) {
    for (int pin = kGpioFirstButtonPin; pin < kGpioFirstButtonPin + kGpioButtons; ++pin)
        level[pin / 8] |= uint8_t(1u << (pin % 8));
}

// Creates the file whole under a temporary name and links it into place, so a
// reader never sees it half made and an existing file (made by the
// controller meanwhile) is left as it is.
bool CreateIfMissing(const std::string& path, std::string* error) {
    if (access(path.c_str(), F_OK) == 0) return true;
    const std::string tmp = path + ".vpanel" + std::to_string(getpid());
    int fd = open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) {
        *error = Reason(tmp, "cannot create");
        return false;
    }
    std::vector<uint8_t> block(kGpioFileSize, 0);
    ReleaseAll(block.data() + kLevelOffset);
    const bool written = write(fd, block.data(), block.size()) == ssize_t(block.size());
    close(fd);
    const bool linked = written && (link(tmp.c_str(), path.c_str()) == 0 || errno == EEXIST);
    if (!linked) *error = Reason(path, "cannot create");
    unlink(tmp.c_str());
    return linked;
}
}  // namespace

GpioFile::~GpioFile() {
    if (mem_) munmap(mem_, kGpioFileSize);
}

bool GpioFile::Open(const std::string& path, std::string* error) {
    struct stat st {};
    if (stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
        *error = path + ": not a regular file";
        return false;
    }
    if (!CreateIfMissing(path, error)) return false;
    int fd = open(path.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0) {
        *error = Reason(path, "cannot open");
        return false;
    }
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        *error = path + ": not a regular file";
        close(fd);
        return false;
    }
    // A file still being made by its other creator is grown, never cut; the
    // grown part gets the buttons' released level, as the creator would.
    if (st.st_size < off_t(kGpioFileSize)) {
        if (ftruncate(fd, kGpioFileSize) != 0) {
            *error = Reason(path, "cannot size");
            close(fd);
            return false;
        }
    }
    void* mem = mmap(nullptr, kGpioFileSize, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    close(fd);
    if (mem == MAP_FAILED) {
        *error = Reason(path, "cannot map");
        return false;
    }
    mem_ = static_cast<uint8_t*>(mem);
    if (st.st_size < off_t(kLevelOffset + 4))
        for (int n = 1; n <= kGpioButtons; ++n) Release(n);
    return true;
}

uint8_t* GpioFile::ByteOf(int n, uint8_t* mask) const {
    if (!mem_ || n < 1 || n > kGpioButtons) return nullptr;
    const int pin = kGpioFirstButtonPin + n - 1;
    *mask = uint8_t(1u << (pin % 8));
    return mem_ + kLevelOffset + pin / 8;
}

// One atomic operation on the byte that holds the bit: the other bits of the
// register belong to the controller, which may change them at the same time.
bool GpioFile::Set(int n, bool released) {
    uint8_t mask = 0;
    uint8_t* byte = ByteOf(n, &mask);
    if (!byte) return false;
    std::atomic_ref<uint8_t> ref(*byte);
    if (released)
        ref.fetch_or(mask);
    else
        ref.fetch_and(uint8_t(~mask));
    return true;
}

int GpioFile::Level(int n) const {
    uint8_t mask = 0;
    uint8_t* byte = ByteOf(n, &mask);
    if (!byte) return -1;
    return (std::atomic_ref<uint8_t>(*byte).load() & mask) ? 1 : 0;
}

uint32_t GpioFile::Looks() const {
    if (!mem_) return 0;
    auto* word = reinterpret_cast<uint32_t*>(mem_) + kGpioLooksWord;
    return le32toh(std::atomic_ref<uint32_t>(*word).load());
}
