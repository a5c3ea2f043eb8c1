#pragma once
// The GPIO seam: the processor's GPIO register block, reached as 32-bit
// register words. The board maps the real block through /dev/mem; the
// simulator maps a plain file that other programs can change (the buttons)
// and feeds the panel link pins to a stand-in of the panel microcontroller.

#include <cstdint>
#include <memory>

namespace gpio {
// Size of the mapped register block in bytes.
constexpr uint32_t kBlockSize = 4096;
// Physical address of the GPIO block of the board's processor.
constexpr uint32_t kBoardBase = 0x3F200000;

// Register words (index of a 32-bit word in the block).
constexpr int kFsel0 = 0;     // function select of pins 0-9, 3 bits a pin (000 input, 001 output)
constexpr int kFsel1 = 1;     // pins 10-19
constexpr int kFsel2 = 2;     // pins 20-29
constexpr int kSet0 = 7;      // output set: a 1 drives that pin high
constexpr int kClr0 = 10;     // output clear: a 1 drives that pin low
constexpr int kLev0 = 13;     // pin level, one bit a pin
constexpr int kPud = 37;      // pull-up/down control: 0 off, 1 down, 2 up
constexpr int kPudClk0 = 38;  // pull-up/down clock: applies kPud to the pins whose bit is 1

// Process exit statuses when the block cannot be reached at start.
constexpr int kExitNoOpen = 8;
constexpr int kExitNoMap = -1;
}  // namespace gpio

class GpioDevice {
public:
    virtual ~GpioDevice() = default;
    // Maps the register block. Returns 0, or the exit status the process must
    // end with (gpio::kExitNoOpen, gpio::kExitNoMap) after the failure is logged.
    virtual int Open() = 0;
    virtual uint32_t Read(int word) = 0;
    virtual void Write(int word, uint32_t value) = 0;
};

// The board library's and the simulation library's blocks.
std::unique_ptr<GpioDevice> MakeBoardGpio();
std::unique_ptr<GpioDevice> MakeSimGpio();
