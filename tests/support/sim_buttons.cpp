#include "support/sim_buttons.h"

#include <endian.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "support/process.h"

namespace {
constexpr size_t kBlockSize = 4096;
constexpr int kLevelWord = 13;  // pin level register
constexpr int kFirstButtonBit = 22;
// Six debounce passes of 2 ms each make a press. A tap is held well past
// that, because the GPIO thread sees no button while a key's own work runs
// (a save waits for the disk) and a busy machine can stretch that work; it
// stays well under the 0.5 s of a long press.
constexpr int kSettleMs = 250;

void Pause(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

uint32_t Bit(int n) { return htole32(uint32_t(1) << (kFirstButtonBit + n - 1)); }
}  // namespace

bool SimButtons::Open(const std::string& root, int timeoutMs) {
    const std::string path = root + "/dev/gpiomem";
    int fd = -1;
    WaitUntil(
        [&] {
            struct stat st {};
            if (stat(path.c_str(), &st) != 0 || st.st_size < off_t(kBlockSize)) return false;
            fd = open(path.c_str(), O_RDWR | O_CLOEXEC);
            return fd >= 0;
        },
        timeoutMs);
    if (fd < 0) return false;
    map_ = mmap(nullptr, kBlockSize, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    close(fd);
    if (map_ == MAP_FAILED) {
        map_ = nullptr;
        return false;
    }
    level_ = static_cast<uint32_t*>(map_) + kLevelWord;
    return true;
}

SimButtons::~SimButtons() {
    if (map_) munmap(map_, kBlockSize);
}

// The controller's panel stand-in changes other bits of the same word, so
// only the button's bit is touched, atomically.
void SimButtons::Press(int n) {
    if (level_) std::atomic_ref<uint32_t>(*level_).fetch_and(~Bit(n));
}

void SimButtons::Release(int n) {
    if (level_) std::atomic_ref<uint32_t>(*level_).fetch_or(Bit(n));
}

void SimButtons::Tap(int n) { Hold(n, kSettleMs); }

void SimButtons::Hold(int n, int ms) {
    Press(n);
    Pause(ms);
    Release(n);
    Pause(kSettleMs);
}
