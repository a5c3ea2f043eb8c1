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
constexpr int kLevelWord = 13;                       // pin level register
constexpr int kLooksWord = int(kBlockSize / 4) - 1;  // the controller's looks at the levels
constexpr int kFirstButtonBit = 22;
// Six debounce passes make a change; a level is held until the controller
// has looked at it well over that many times. A key's own work (a save
// waiting for the disk) keeps the GPIO thread from looking, for as long as a
// busy machine makes it last, so time alone cannot tell. A panel
// transaction adds a few looks within one pass, hence the margin; it stays
// far from the 0.5 s of a long press.
constexpr uint32_t kLooks = 30;
// A controller that stops looking (ended, or not simulated) is waited for no longer.
constexpr int kLookTimeoutMs = 10000;
constexpr int kSettleMs = 20;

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

uint32_t SimButtons::Looks() const {
    return le32toh(std::atomic_ref<uint32_t>(static_cast<uint32_t*>(map_)[kLooksWord]).load());
}

void SimButtons::Seen(int timeoutMs) const {
    if (!map_) return;
    const uint32_t from = Looks();
    WaitUntil([&] { return Looks() - from >= kLooks; }, timeoutMs);
}

void SimButtons::Tap(int n) { Hold(n, 0); }

void SimButtons::Hold(int n, int ms) {
    Press(n);
    Seen(kLookTimeoutMs);
    Pause(ms);
    Release(n);
    Seen(kLookTimeoutMs);
    Pause(kSettleMs);
}

void SimButtons::TapWithin(int n, int ms) {
    Press(n);
    Seen(ms);
    Release(n);
    Seen(ms);
}
