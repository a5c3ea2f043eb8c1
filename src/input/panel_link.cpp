/*
 * Exchanges bytes with the panel in two steps that hand over through CmdTiny. TinyCommandSlot
 * fills it with a posted command or the next poll; TinyTransaction sends it, stores the answer and
 * sets it back to idle. While a command is waiting the slot returns at once, so its countdown
 * moves only in idle passes.
 */
#include "input/panel_link.h"

#include <chrono>
#include <thread>

#include "core/log.h"
#include "core/panel_mailbox.h"
#include "core/works.h"
#include "input/gpio_pins.h"

namespace {
constexpr uint8_t kPolls[4] = {0xD1, 0xD2, 0xD3, 0xD0};
constexpr int kAnswerBits = 12;

void Tick(int n = 1) { std::this_thread::sleep_for(std::chrono::microseconds(200 * n)); }

// Most significant bit first. The data level changes while the clock is high and rests one tick
// before the falling edge.
void SendByte(GpioPins& pins, uint8_t cmd) {
    for (int bit = 7; bit >= 0; bit--) {
        pins.Level(gpiopin::kClock, true);
        Tick();
        pins.Level(gpiopin::kData, (cmd >> bit) & 1);
        Tick();
        pins.Level(gpiopin::kClock, false);
        Tick();
    }
}

// The panel puts each bit on the line after a falling clock edge.
uint16_t ReceiveAnswer(GpioPins& pins) {
    pins.Direction(gpiopin::kData, false);
    pins.Level(gpiopin::kClock, true);
    Tick(3);
    uint16_t value = 0;
    for (int i = 0; i < kAnswerBits; i++) {
        pins.Level(gpiopin::kClock, false);
        Tick();
        value = uint16_t((value << 1) | (pins.Get(gpiopin::kData) ? 1 : 0));
        pins.Level(gpiopin::kClock, true);
        Tick();
    }
    // Back to output with both lines high, ready for the next SendByte.
    pins.Direction(gpiopin::kData, true);
    pins.Level(gpiopin::kData, true);
    pins.Level(gpiopin::kClock, true);
    return value;
}
}  // namespace

void TinyCommandSlot(works* w) {
    if (w->CmdTiny != kTinyIdle) return;
    if (w->TinyPollCount != 0) {
        w->TinyPollCount--;
        return;
    }
    w->TinyPollCount = kSlotPasses;
    // A posted command takes the slot but leaves TinyPollIdx alone, so the poll is delayed, not
    // skipped.
    if (const uint8_t cmd = TakeTinyCmd(w)) {
        Trace("CMD TINY %0x\n", unsigned(cmd));
        w->CmdTiny = cmd;
        return;
    }
    const int idx = w->TinyPollIdx;
    if (idx >= 4) {
        w->TinyPollIdx = 0;  // this slot of the cycle stays empty
        return;
    }
    w->CmdTiny = kPolls[idx];
    w->TinyPollIdx = uint8_t(idx + 1);
}

void TinyTransaction(works* w, GpioPins& pins) {
    const uint8_t cmd = w->CmdTiny;
    if (cmd == kTinyIdle) return;
    SendByte(pins, cmd);
    const uint8_t value = uint8_t(ReceiveAnswer(pins) & 0xFF);
    // 0xD1 AND 3 is 1, so that answer lands in TinyVal[1]; 0xD0 lands in TinyVal[0].
    w->TinyVal[cmd & 3] = value;
    if ((cmd & 3) == 3) w->VadcAmp = value;
    w->CmdTiny = kTinyIdle;
}
