#include <endian.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <string>

#include "core/log.h"
#include "core/paths.h"
#include "input/gpio_device.h"
#include "input/gpio_pins.h"
#include "panel_mcu.hpp"

// The simulated register block is the file $KARVEL_ROOT/dev/gpiomem, 4096
// bytes mapped shared. Its level word (13, little-endian) carries the
// buttons: bit 21 + n is button n, 0 pressed, 1 released. The controller
// makes the file with all six released and never writes those bits again;
// another program presses and releases buttons by clearing and setting them.
// Output writes go to the simulated pins and to the panel microcontroller
// stand-in; the register words written are kept in the file for viewers.
// The last word, outside the real register map, counts the reads of the
// level word at least 1 ms apart (one a pass of the GPIO loop, a few more
// while a panel transaction runs), so that a program pressing a button can
// tell that the controller has looked at it.

namespace {
constexpr uint32_t kButtonBits = 0x3Fu << (gpiopin::kButton1);
constexpr int kSightingsWord = int(gpio::kBlockSize / 4) - 1;
constexpr auto kSightingGap = std::chrono::milliseconds(1);

// Pins whose level the simulation makes; the rest of the level word is the file's.
constexpr uint32_t kSimulatedPins =
    (1u << gpiopin::kData) | (1u << gpiopin::kClock) | (1u << gpiopin::kUpdateLine) | (1u << gpiopin::kHeartbeat);

class SimGpio final : public GpioDevice {
public:
    ~SimGpio() override {
        if (regs_) munmap(regs_, gpio::kBlockSize);
    }

    int Open() override {
        const std::string path = RootPath("/dev/gpiomem");
        const int fd = OpenFile(path);
        if (fd < 0) return gpio::kExitNoOpen;
        void* mem = mmap(nullptr, gpio::kBlockSize, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
        const int err = errno;
        close(fd);
        if (mem == MAP_FAILED) {
            LogError("mmap error %d\n", err);
            return gpio::kExitNoMap;
        }
        regs_ = static_cast<uint32_t*>(mem);
        if (fresh_) Store(gpio::kLev0, kButtonBits);
        mkdir(RootPath("/sim").c_str(), 0755);
        panel_ = std::make_unique<panelsim::PanelMcu>(RootPath("/sim/panel.log"), RootPath("/sim/panel.txt"));
        return 0;
    }

    uint32_t Read(int word) override {
        if (!InBlock(word)) return 0;
        if (word <= gpio::kFsel2) return fsel_[word];
        if (word != gpio::kLev0) return Load(word);
        CountSighting();
        uint32_t level = Load(word) & ~kSimulatedPins;
        for (int pin : {gpiopin::kData, gpiopin::kClock, gpiopin::kUpdateLine, gpiopin::kHeartbeat})
            if (Line(pin)) level |= 1u << pin;
        return level;
    }

    void Write(int word, uint32_t value) override {
        if (!InBlock(word)) return;
        switch (word) {
        case gpio::kLev0:
            return;  // read-only, and the buttons belong to whoever presses them
        case gpio::kSet0:
            latch_ |= value;
            break;
        case gpio::kClr0:
            latch_ &= ~value;
            break;
        case gpio::kFsel0:
        case gpio::kFsel1:
        case gpio::kFsel2:
            fsel_[word] = value;
            break;
        default:
            break;
        }
        Store(word, value);
        panel_->Lines(Line(gpiopin::kClock), Line(gpiopin::kData));
    }

private:
    // Only a regular file under a root of its own: the machine's real /dev is
    // never opened, let alone written. Returns the descriptor or -1.
    int OpenFile(const std::string& path) {
        if (KarvelRoot() == "/") {
            LogError("The simulated GPIO block needs KARVEL_ROOT");
            return -1;
        }
        mkdir(RootPath("/dev").c_str(), 0755);
        struct stat st {};
        if (stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
            LogError("GPIO file %s is not a regular file", path.c_str());
            return -1;
        }
        const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
        if (fd < 0) {
            LogError("can't open %s: %s", path.c_str(), strerror(errno));
            return -1;
        }
        if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
            LogError("GPIO file %s is not a regular file", path.c_str());
            close(fd);
            return -1;
        }
        // A shorter file would fault when the mapping past its end is touched;
        // a new one starts with every button released.
        if (st.st_size < off_t(gpio::kBlockSize)) {
            if (ftruncate(fd, gpio::kBlockSize) != 0) {
                LogError("Unable to size GPIO file %s: %s", path.c_str(), strerror(errno));
                close(fd);
                return -1;
            }
            fresh_ = true;
        }
        return fd;
    }

    void CountSighting() {
        const auto now = std::chrono::steady_clock::now();
        if (now - lastSighting_ < kSightingGap) return;
        lastSighting_ = now;
        Store(kSightingsWord, Load(kSightingsWord) + 1);
    }

    static bool InBlock(int word) { return word >= 0 && word < int(gpio::kBlockSize / 4); }

    bool IsOutput(int pin) const { return ((fsel_[pin / 10] >> (3 * (pin % 10))) & 7) == 1; }

    // An output shows its latch; the data line, when the controller listens,
    // shows what the panel drives; an undriven line idles high.
    bool Line(int pin) const {
        if (IsOutput(pin)) return (latch_ >> pin) & 1;
        if (pin == gpiopin::kData && panel_ && panel_->DataOut() >= 0) return panel_->DataOut() != 0;
        return true;
    }

    // The file is shared with other processes: whole-word accesses only.
    uint32_t Load(int word) const { return le32toh(std::atomic_ref<uint32_t>(regs_[word]).load()); }
    void Store(int word, uint32_t value) { std::atomic_ref<uint32_t>(regs_[word]).store(htole32(value)); }

    uint32_t* regs_ = nullptr;
    bool fresh_ = false;
    uint32_t fsel_[3]{};
    uint32_t latch_ = 0;
    std::chrono::steady_clock::time_point lastSighting_{};
    std::unique_ptr<panelsim::PanelMcu> panel_;
};
}  // namespace

std::unique_ptr<GpioDevice> MakeSimGpio() { return std::make_unique<SimGpio>(); }
