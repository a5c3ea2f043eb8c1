#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "core/log.h"
#include "core/paths.h"
#include "input/gpio_device.h"

// The real register block: /dev/mem mapped once at the GPIO block's physical
// address. Registers are device memory, so every access is volatile.

namespace {
class BoardGpio final : public GpioDevice {
public:
    ~BoardGpio() override {
        if (regs_) munmap(const_cast<uint32_t*>(regs_), gpio::kBlockSize);
    }

    int Open() override {
        const std::string path = RootPath("/dev/mem");
        const int fd = open(path.c_str(), O_RDWR | O_SYNC | O_CLOEXEC);
        if (fd < 0) {
            LogError("can't open /dev/mem");
            return gpio::kExitNoOpen;
        }
        void* mem = mmap(nullptr, gpio::kBlockSize, PROT_READ | PROT_WRITE, MAP_SHARED, fd, gpio::kBoardBase);
        const int err = errno;
        // The mapping outlives the descriptor.
        close(fd);
        if (mem == MAP_FAILED) {
            LogError("mmap error %d\n", err);
            return gpio::kExitNoMap;
        }
        regs_ = static_cast<volatile uint32_t*>(mem);
        return 0;
    }

    uint32_t Read(int word) override { return regs_[word]; }
    void Write(int word, uint32_t value) override { regs_[word] = value; }

private:
    volatile uint32_t* regs_ = nullptr;
};
}  // namespace

std::unique_ptr<GpioDevice> MakeBoardGpio() { return std::make_unique<BoardGpio>(); }
