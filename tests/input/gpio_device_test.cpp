// The GPIO seam: the simulated block's file and pins, the board's failures
// at start, and the thread serving the panel mailbox.

#include "input/gpio_device.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <thread>
#include <vector>

#include "core/log.h"
#include "core/panel_mailbox.h"
#include "core/works.h"
#include "input/gpio.h"
#include "input/gpio_pins.h"
#include "support/process.h"
#include "support/temp_root.h"

namespace {

// One bit per button, 22 to 27, giving 0x0FC00000. Button n sits at bit 21 + n and reads 0 while
// it is held.
constexpr uint32_t kReleased = 0x3Fu << 22;

// Another program's view of the register file: the level word, byte by byte.
class GpioFile {
public:
    // MAP_SHARED is what makes this a second program's view: bytes stored here reach the file and
    // its other mappings, where a private mapping would keep them to itself. A failed open leaves
    // mem_ null and a failed mmap leaves MAP_FAILED, so ok() and the destructor test for both.
    explicit GpioFile(const std::string& path) {
        fd_ = open(path.c_str(), O_RDWR | O_CLOEXEC);
        if (fd_ >= 0) mem_ = static_cast<uint8_t*>(mmap(nullptr, 4096, PROT_READ | PROT_WRITE, MAP_SHARED, fd_, 0));
    }
    ~GpioFile() {
        if (mem_ && mem_ != MAP_FAILED) munmap(mem_, 4096);
        if (fd_ >= 0) close(fd_);
    }
    bool ok() const { return mem_ && mem_ != MAP_FAILED; }
    // Bytes 52 to 55 are word 13 of the block, lowest byte first. Buttons 1 and 2 fall in the top
    // two bits of byte 54, buttons 3 to 6 in the low four of byte 55. Call it only after ok().
    uint32_t Level() const {
        return uint32_t(mem_[52]) | uint32_t(mem_[53]) << 8 | uint32_t(mem_[54]) << 16 | uint32_t(mem_[55]) << 24;
    }
    // Replaces the whole word, so a bit not set in `v` goes to 0, whatever pin it belongs to.
    void SetLevel(uint32_t v) {
        for (int i = 0; i < 4; i++) mem_[52 + i] = uint8_t(v >> (8 * i));
    }

private:
    int fd_ = -1;
    uint8_t* mem_ = nullptr;
};

TEST(SimGpio, TheFileCarriesTheButtonsAndTheControllerLeavesThemAlone) {
    TempRoot root;
    TestWorks w;
    auto dev = MakeSimGpio();
    ASSERT_EQ(dev->Open(), 0);
    ASSERT_EQ(std::filesystem::file_size(root.At("/dev/gpiomem")), 4096u);
    GpioFile file(root.At("/dev/gpiomem"));
    ASSERT_TRUE(file.ok());
    EXPECT_EQ(file.Level(), kReleased) << "made with all six released";

    GpioPins pins(*dev);
    pins.Init();
    ButtonState buttons;
    std::vector<std::pair<int, int>> keys;
    // Returning 0 means the key does not repeat.
    const KeyCall key = [&](int n, uint8_t held) {
        keys.push_back({n, held});
        return 0;
    };
    // Button 2 tapped by the other program, with the panel link busy meanwhile.
    w->StatoService = 1;
    // Bit 23 is button 2. Ten passes are more than the six sightings that the button logic needs
    // to accept a change.
    file.SetLevel(kReleased & ~(1u << 23));
    for (int i = 0; i < 10; i++) GpioPass(w.get(), pins, buttons, key);
    EXPECT_EQ(file.Level(), kReleased & ~(1u << 23)) << "the button bits are the other program's";
    // Levels() also shows the driven pins: the heartbeat bit reads 1 here although the file's own
    // word, checked just above, holds nothing but button bits.
    const uint32_t level = pins.Levels();
    EXPECT_EQ((level >> 23) & 1, 0u);
    EXPECT_EQ((level >> gpiopin::kUpdateLine) & 1, 0u) << "low while updating";
    EXPECT_EQ((level >> gpiopin::kHeartbeat) & 1, 1u);
    w->StatoService = 0;
    file.SetLevel(kReleased);
    // These passes let the release be accepted, and that is when the tap is delivered: a single
    // event for button 2 with held 0.
    for (int i = 0; i < 10; i++) GpioPass(w.get(), pins, buttons, key);
    EXPECT_EQ((pins.Levels() >> gpiopin::kUpdateLine) & 1, 1u);
    EXPECT_EQ(keys, (std::vector<std::pair<int, int>>{{2, 0}}));
    EXPECT_NE(root.Read("/sim/panel.log").find("B0\n"), std::string::npos) << "the first pass sent B0";
}

TEST(SimGpio, AnExistingFileKeepsItsButtonsAndAnUnusableOneIsRefused) {
    TempRoot root;
    {
        std::string block(4096, '\0');
        // Byte 55 holds bits 24 to 31, so 0x0F sets bits 24 to 27. Bits 22 and 23 are in byte 54
        // and stay 0, which reads as held.
        block[55] = 0x0F;  // buttons 3-6 released, 1 and 2 held down
        root.Write("/dev/gpiomem", block);
        auto dev = MakeSimGpio();
        ASSERT_EQ(dev->Open(), 0);
        // Had Open() reset a file that already exists, this would read 0x0FC00000 and the two held
        // buttons would be lost.
        EXPECT_EQ(dev->Read(gpio::kLev0) & kReleased, 0x0F000000u);
    }
    std::filesystem::remove(root.At("/dev/gpiomem"));
    std::filesystem::create_directories(root.At("/dev/gpiomem"));
    EXPECT_EQ(MakeSimGpio()->Open(), gpio::kExitNoOpen) << "a directory in its place";
}

// A register block that only records the words written to it.
class RecordingGpio final : public GpioDevice {
public:
    int Open() override { return 0; }
    // The function-select words read back what was last written, so a change to one pin's field
    // can keep its neighbours. Other words read 0, and the bound keeps the index inside the
    // three-word array.
    uint32_t Read(int word) override { return word <= gpio::kFsel2 ? fsel[word] : 0; }
    void Write(int word, uint32_t value) override {
        if (word <= gpio::kFsel2) fsel[word] = value;
        writes.push_back({word, value});
    }
    uint32_t fsel[3]{};
    std::vector<std::pair<int, uint32_t>> writes;
};

// Both output registers are written, set first, whenever a pin's level
// changes, and a level already held is not written again.
TEST(GpioPinsLevel, OnlyAChangedLevelIsWritten) {
    RecordingGpio dev;
    GpioPins pins(dev);
    constexpr uint32_t kA = 1u << 16, kB = 1u << 13;
    using W = std::vector<std::pair<int, uint32_t>>;
    const struct {
        int pin;
        bool high;
        W writes;
    } steps[] = {
        {16, true, {{gpio::kSet0, kA}, {gpio::kClr0, 0}}},  // never driven before
        {16, true, {}},
        {13, false, {{gpio::kSet0, kA}, {gpio::kClr0, kB}}},  // first level of another pin, low
        {13, false, {}},
        {16, false, {{gpio::kSet0, 0}, {gpio::kClr0, kA | kB}}},
        {16, false, {}},
        {16, true, {{gpio::kSet0, kA}, {gpio::kClr0, kB}}},
        {13, true, {{gpio::kSet0, kA | kB}, {gpio::kClr0, 0}}},
    };
    for (const auto& s : steps) {
        dev.writes.clear();
        pins.Level(s.pin, s.high);
        EXPECT_EQ(dev.writes, s.writes) << "pin " << s.pin << (s.high ? " high" : " low");
    }
    // A direction change leaves the level alone: the output latch keeps it.
    dev.writes.clear();
    pins.Direction(16, false);
    pins.Direction(16, true);
    pins.Level(16, true);
    EXPECT_EQ(dev.writes.size(), 2u) << "the two direction writes only";
}

// Open() hands back the status instead of exiting, so both failures can run inside the test
// process. The cases share one root: the first needs it without /dev/mem, so it must come before
// the one that creates it.
TEST(BoardGpio, NoRegisterBlockEndsTheProcessWithItsStatus) {
    TempRoot root;
    struct Case {
        const char* what;
        void (*make)(const TempRoot&);
        int status;
        const char* log;
    } cases[] = {
        {"no /dev/mem", [](const TempRoot&) {}, 8, "can't open /dev/mem"},
        {"a /dev/mem that cannot be mapped",
         [](const TempRoot& r) {
             std::filesystem::create_directories(r.At("/dev"));
             // A FIFO can be opened but has no memory to map, so mmap fails with ENODEV, which is
             // 19 on Linux.
             mkfifo(r.At("/dev/mem").c_str(), 0600);
         },
         -1, "mmap error 19"},
    };
    LogOpen(true);
    for (const Case& c : cases) {
        c.make(root);
        // Captured anew for each case, so a message from the first cannot satisfy the second.
        testing::internal::CaptureStderr();
        EXPECT_EQ(MakeBoardGpio()->Open(), c.status) << c.what;
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_NE(err.find(c.log), std::string::npos) << c.what << ": " << err;
    }
}

TEST(GpioThread, ServesThePanelMailboxInOrderUntilItEnds) {
    TempRoot root;
    TestWorks w;
    std::thread gpio(GPIO, w.get());
    // Once the thread runs, posts queue and go out one per command slot.
    ASSERT_TRUE(WaitUntil([&] { return root.Read("/sim/panel.log").find("B0") == 0; }, 5000));
    for (uint8_t cmd : {uint8_t(0xC5), uint8_t(0x95), uint8_t(0xA5)}) EXPECT_EQ(PostTinyCmd(w.get(), cmd), 1);
    EXPECT_TRUE(WaitUntil([&] { return root.Read("/sim/panel.log").find("A5") != std::string::npos; }, 5000));
    w->Run = 0;
    gpio.join();
    std::string log = root.Read("/sim/panel.log");
    std::string commands;
    for (size_t at = 0; at + 2 <= log.size(); at += 3)
        if (log[at] != 'D') commands += log.substr(at, 3);
    EXPECT_EQ(commands, "B0\nC5\n95\nA5\n") << log;
    EXPECT_EQ(PostTinyCmd(w.get(), 0xB5), 0) << "no server after the thread ended";
}

}  // namespace
