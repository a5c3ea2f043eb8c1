#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <thread>

#include "core/log.h"
#include "core/panel_mailbox.h"
#include "core/platform.h"
#include "core/works.h"
#include "input/gpio.h"
#include "input/gpio_device.h"
#include "input/gpio_pins.h"
#include "input/panel_link.h"
#include "ui/keys.h"
#include "ui/long_action.h"

namespace {
void TraceButtons(const ButtonState& b) {
    Trace(" t1 %d %d, t2 %d %d, t3 %d %d, t4 %d %d, t5 %d %d, t6 %d %d\n", b.stable[0], b.reported[0], b.stable[1],
          b.reported[1], b.stable[2], b.reported[2], b.stable[3], b.reported[3], b.stable[4], b.reported[4],
          b.stable[5], b.reported[5]);
}

// The GPIO block is the panel: without it the controller cannot be operated,
// so the process ends at once, as the board's start-up expects.
[[noreturn]] void EndProcess(works* w, int status) {
    DetachTinyServer(w);
    fflush(nullptr);
    _exit(status);
}
}  // namespace

void GpioPass(works* w, GpioPins& pins, ButtonState& buttons, const KeyCall& key) {
    pins.Level(gpiopin::kHeartbeat, true);
    pins.Level(gpiopin::kUpdateLine, (w->StatoService & kServiceFwArmed) == 0);
    TinyCommandSlot(w);
    TinyTransaction(w, pins);
    ButtonPass(w, buttons, pins.Levels(), ButtonClock::now, key);
}

void GPIO(works* w) {
    // Serve the mailbox before anything can fail or wait, so no post is lost.
    AttachTinyServer(w);
    LogInfo("GPIO operations start\n");
    auto dev = ThePlatform().makeGpio();
    if (const int status = dev->Open()) EndProcess(w, status);
    GpioPins pins(*dev);
    pins.Init();
    ButtonState buttons;
    LogInfo("GPIO loop start\n");
    TraceButtons(buttons);
    {
        // The buttons are read on every pass, also while a long key action
        // runs on its worker; the keys pressed meanwhile wait in `keys`.
        PanelKeys keys(w);
        const KeyCall key = [&keys](int n, uint8_t held) { return keys.Key(n, held); };
        while (w->Run) {
            keys.Pass();
            GpioPass(w, pins, buttons, key);
            std::this_thread::sleep_for(std::chrono::microseconds(2000));
        }
    }
    DetachTinyServer(w);
    LogInfo("GPIO operations end\n");
}
