#include "input/gpio_pins.h"

#include <chrono>
#include <thread>

namespace {
constexpr uint32_t kPullUp = 2;
constexpr uint32_t kButtonMask = 0x3Fu << gpiopin::kButton1;  // 0x0FC00000

// The pull control needs some 150 processor cycles to settle before and
// after its clock.
void Settle() { std::this_thread::sleep_for(std::chrono::microseconds(5)); }
}  // namespace

void GpioPins::Init() {
    // The link pins start at the level every transaction ends with, set
    // before they drive: a clock that dropped from its idle high here would
    // be taken by the panel as the first bit of a command.
    Level(gpiopin::kData, true);
    Level(gpiopin::kClock, true);
    for (int pin : {gpiopin::kData, gpiopin::kClock, gpiopin::kHeartbeat, gpiopin::kUpdateLine}) Direction(pin, true);
    Level(gpiopin::kUpdateLine, true);
    for (int n = 0; n < gpiopin::kButtons; n++) Direction(gpiopin::kButton1 + n, false);
    dev_.Write(gpio::kPud, kPullUp);
    Settle();
    dev_.Write(gpio::kPudClk0, kButtonMask);
    Settle();
    dev_.Write(gpio::kPud, 0);
    dev_.Write(gpio::kPudClk0, 0);
}

void GpioPins::Level(int pin, bool high) {
    const uint32_t bit = 1u << pin;
    const uint32_t set = high ? set_ | bit : set_ & ~bit;
    const uint32_t clr = high ? clr_ & ~bit : clr_ | bit;
    if (set == set_ && clr == clr_) return;
    set_ = set;
    clr_ = clr;
    dev_.Write(gpio::kSet0, set_);
    dev_.Write(gpio::kClr0, clr_);
}

void GpioPins::Direction(int pin, bool output) {
    const int word = gpio::kFsel0 + pin / 10;
    const int shift = 3 * (pin % 10);
    uint32_t v = dev_.Read(word) & ~(7u << shift);
    if (output) v |= 1u << shift;
    dev_.Write(word, v);
}
