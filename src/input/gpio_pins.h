#pragma once
// The pins of the front panel and the output masks the GPIO thread keeps.

#include <cstdint>

#include "input/gpio_device.h"

namespace gpiopin {
constexpr int kData = 4;         // panel link data: output, input while receiving
constexpr int kClock = 6;        // panel link clock
constexpr int kUpdateLine = 13;  // firmware-update line: low while updating
constexpr int kHeartbeat = 16;   // held high on every pass
constexpr int kButton1 = 22;     // buttons 1-6 on pins 22-27, pressed = low
constexpr int kButtons = 6;
}  // namespace gpiopin

// A pin that must be high is in the set mask and not in the clear mask, and
// the reverse; both registers are written after every change, set first. A
// level the masks already hold changes nothing and is not written again: the
// set and clear registers only act on the pins, and these pins are driven by
// nobody else.
class GpioPins {
public:
    explicit GpioPins(GpioDevice& dev) : dev_(dev) {}

    // Directions of the panel pins and the buttons' pull-ups.
    void Init();
    void Level(int pin, bool high);
    void Direction(int pin, bool output);
    bool Get(int pin) { return (dev_.Read(gpio::kLev0) >> pin) & 1; }
    uint32_t Levels() { return dev_.Read(gpio::kLev0); }

private:
    GpioDevice& dev_;
    uint32_t set_ = 0, clr_ = 0;
};
